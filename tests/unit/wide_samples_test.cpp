// Files of 16 bits per channel delivered as 24-bit files, floating
// selections delivered as raster layers, and the one rectangle of a layer's
// announcement and bitmaps; through the entry points, as a host reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/exports.h"
#include "tests/support/fixtures.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/module_harness.h"
#include "tests/support/psp_blocks.h"
#include "tests/support/recording_host.h"
#include "tests/support/resource_cases.h"
#include "tests/support/wide_samples.h"

namespace k32psp::test {
namespace {

using Bytes = std::vector<uint8_t>;

// kWideValues rounded to the nearest 8-bit value.
constexpr uint8_t kNarrowed[16] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 127, 128, 128, 254, 255, 255};

template <class T>
T V(T value) {
  return value;
}

// Row y (4 pixels) of the narrowed planes of these rotations, interleaved
// (three shifts) or alone (one).
Bytes Row(std::initializer_list<uint32_t> shifts, int32_t y) {
  Bytes row;
  for (uint32_t x = 0; x < 4; ++x)
    for (uint32_t shift : shifts) row.push_back(kNarrowed[(uint32_t(y) * 4 + x + shift) % 16]);
  return row;
}

Bytes Sample(const std::string& name) {
  for (const Fixture& f : AllFixtures())
    if (f.name == name) return f.build();
  ADD_FAILURE() << "no fixture " << name;
  return {};
}

class SixteenBitFiles : public LeakCheckedTest {
 protected:
  // kFioGetFileData, then kFioFileRead (fullImage or thumbnail) with the
  // lines copied at 24 bits; with depth, kFioAction 28 asks for it first.
  int32_t FileRead(const Bytes& bytes, RecordingHost& host, bool thumbnail,
                   uint32_t depth = 0) {
    TempFile file(bytes);
    HFILE handle = _lopen(file.path().c_str(), OF_READ);
    HGLOBAL record = kFioGetFileData(handle, file.path().c_str(), 0, 0);
    EXPECT_NE(record, FailedRecord());
    if (depth) depthResult = kFioAction(record, kActionSampleDepth, nullptr, depth, 0);
    data = ReadRecord(record);
    host.params.fullImage = thumbnail ? 0 : 1;
    host.params.thumbnail = thumbnail ? 1 : 0;
    host.lineBitDepth = 24;
    int32_t result = kFioFileRead(handle, 0, record, &host.params,
                                  &RecordingHost::LineCallback, 0);
    _lclose(handle);
    ReleaseRecord(record);
    return result;
  }

  int32_t Action(const Bytes& bytes, RecordingHost& host, int32_t selector = -1,
                 uint32_t depth = 0) {
    TempFile file(bytes);
    HGLOBAL record = GetFileDataAt(file.path());
    EXPECT_NE(record, FailedRecord());
    if (depth) depthResult = kFioAction(record, kActionSampleDepth, nullptr, depth, 0);
    int32_t result = kFioAction(record, kActionReadLayers,
                                &RecordingHost::LayerCallback,
                                host.context(), selector);
    ReleaseRecord(record);
    return result;
  }

  FioFileData data{};
  int32_t depthResult = -1;
};

// Lines of one plane kind, in order.
std::vector<const LineCall*> LinesOf(const RecordingHost& host, uint32_t planeKind) {
  std::vector<const LineCall*> out;
  for (const LineCall& l : host.lines)
    if (l.planeKind == planeKind) out.push_back(&l);
  return out;
}

// Layer lines of one plane kind, in order.
std::vector<const LayerCall*> LayerLinesOf(const RecordingHost& host, uint32_t planeKind) {
  std::vector<const LayerCall*> out;
  for (const LayerCall* c : host.Events(LayerLine))
    if (c->line.planeKind == planeKind) out.push_back(c);
  return out;
}

std::string Events(const RecordingHost& host) { return host.LayerEventText(); }

// Row y (4 pixels) of the 16-bit planes of these rotations, as stored:
// little-endian samples, interleaved (three shifts) or alone (one).
Bytes WideRow(std::initializer_list<uint32_t> shifts, int32_t y) {
  Bytes row;
  for (uint32_t x = 0; x < 4; ++x)
    for (uint32_t shift : shifts) {
      const uint16_t v = kWideValues[(uint32_t(y) * 4 + x + shift) % 16];
      row.push_back(uint8_t(v));
      row.push_back(uint8_t(v >> 8));
    }
  return row;
}

// The layer of the wide samples as a host gets it: 4 colour lines and 4
// lines of its transparency mask, of 1-byte samples (narrowed) or 2.
void ExpectWideLayerLines(const RecordingHost& host, uint32_t sampleBytes) {
  auto row = [&](std::initializer_list<uint32_t> shifts, int32_t y) {
    return sampleBytes == 2 ? WideRow(shifts, y) : Row(shifts, y);
  };
  const auto colour = LayerLinesOf(host, kPlaneImage);
  const auto mask = LayerLinesOf(host, kPlaneTransparencyMask);
  ASSERT_EQ(colour.size(), 4u);
  ASSERT_EQ(mask.size(), 4u);
  for (int32_t y = 0; y < 4; ++y) {
    EXPECT_EQ(V(colour[y]->line.bytesPerPixel), 3 * sampleBytes);
    EXPECT_EQ(V(colour[y]->line.bytesPerLine), 12 * sampleBytes);
    EXPECT_EQ(colour[y]->bytes,
              row({kWideLayerShift[0], kWideLayerShift[1], kWideLayerShift[2]}, y));
    EXPECT_EQ(V(mask[y]->line.bytesPerPixel), sampleBytes);
    EXPECT_EQ(V(mask[y]->line.bytesPerLine), 4 * sampleBytes);
    EXPECT_EQ(mask[y]->bytes, row({kWideLayerShift[3]}, y));
  }
}

constexpr const char* kWideSamples[] = {"v8_48bit_none.psp", "v8_48bit_rle.psp",
                                        "v8_48bit_lz77.psp"};

// The record of a 48-bit file is the record of a 24-bit file, but for the
// file's own depth in pspBitDepth; the thumbnail composite's 48 bits too.
TEST_F(SixteenBitFiles, RecordSaysTwentyFourBitsAndKeepsTheFileDepth) {
  for (const char* name : kWideSamples) {
    SCOPED_TRACE(name);
    RecordingHost host;
    ASSERT_EQ(FileRead(Sample(name), host, /*thumbnail=*/true), 1);
    EXPECT_EQ(V(data.image.imageType), kImageType24Bit);
    EXPECT_EQ(V(data.image.bitsPerPixel), 24u);
    EXPECT_EQ(V(data.pspBitDepth), 48u);
    EXPECT_EQ(V(data.thumbnail.imageType), kImageType24Bit);
    EXPECT_EQ(V(data.thumbnail.bitsPerPixel), 24u);
    EXPECT_EQ(V(data.layerCount), 1u);
  }
}

// Every 16-bit sample reaches the host as its nearest 8-bit value, in the
// image composite, its transparency channel (a 16-bit mask) and the 48-bit
// thumbnail, at every compression.
TEST_F(SixteenBitFiles, CompositesArriveAsTwentyFourBitLines) {
  for (const char* name : kWideSamples) {
    SCOPED_TRACE(name);
    RecordingHost image;
    ASSERT_EQ(FileRead(Sample(name), image, /*thumbnail=*/false), 1);
    const auto colour = LinesOf(image, kPlaneImage);
    const auto alpha = LinesOf(image, kPlaneTransparencyMask);
    ASSERT_EQ(colour.size(), 4u);
    ASSERT_EQ(alpha.size(), 4u);
    ASSERT_EQ(image.lines.size(), 8u);
    for (int32_t y = 0; y < 4; ++y) {
      EXPECT_EQ(colour[y]->row, y);
      EXPECT_EQ(colour[y]->width, 4);
      EXPECT_EQ(colour[y]->bytes, Row({kWideImageShift[0], kWideImageShift[1], kWideImageShift[2]}, y));
      EXPECT_EQ(alpha[y]->row, y);
      EXPECT_EQ(Bytes(alpha[y]->bytes.begin(), alpha[y]->bytes.begin() + 4),
                Row({kWideImageShift[3]}, y));
    }
    EXPECT_EQ(V(colour[0]->flags), kRowFlagAny | kRowFlagFirst);
    EXPECT_EQ(V(colour[3]->flags), kRowFlagAny | kRowFlagLast);

    RecordingHost thumbnail;
    ASSERT_EQ(FileRead(Sample(name), thumbnail, /*thumbnail=*/true), 1);
    ASSERT_EQ(thumbnail.lines.size(), 4u);
    for (int32_t y = 0; y < 4; ++y)
      EXPECT_EQ(thumbnail.lines[y].bytes,
                Row({kWideThumbnailShift[0], kWideThumbnailShift[1], kWideThumbnailShift[2]}, y));
  }
}

// The layer is announced as a 24-bit raster layer; its colour lines are 3
// bytes a pixel and its transparency mask 1, each sample narrowed.
TEST_F(SixteenBitFiles, LayersArriveAsTwentyFourBitLayers) {
  for (const char* name : kWideSamples) {
    SCOPED_TRACE(name);
    RecordingHost host;
    ASSERT_EQ(Action(Sample(name), host), 1);
    EXPECT_EQ(Events(host), "B1LLLLLLLLE ");
    const LayerCall* begin = host.Events(LayerBegin)[0];
    EXPECT_EQ(V(begin->desc.imageType), kImageType24Bit);
    EXPECT_EQ(V(begin->desc.width), 4);
    EXPECT_EQ(V(begin->desc.height), 4);
    EXPECT_EQ(V(begin->extra.hasRaster), 1u);
    EXPECT_EQ(begin->name, "Wide");
    ExpectWideLayerLines(host, 1);
  }
}

// A host that asks for 16-bit samples (action 28) gets the stored samples,
// little-endian, in every line of the image composite, its transparency
// mask, the thumbnail and the layer, at every compression; the record is
// still that of a 24-bit file.
TEST_F(SixteenBitFiles, AskedForSixteenBitsGetsTheStoredSamples) {
  for (const char* name : kWideSamples) {
    SCOPED_TRACE(name);
    RecordingHost image;
    image.sampleBytes = 2;
    ASSERT_EQ(FileRead(Sample(name), image, /*thumbnail=*/false, kSampleDepth16), 1);
    EXPECT_EQ(depthResult, 1);
    EXPECT_EQ(V(data.sampleDepth), kSampleDepth16);
    EXPECT_EQ(V(data.image.bitsPerPixel), 24u);
    const auto colour = LinesOf(image, kPlaneImage);
    const auto alpha = LinesOf(image, kPlaneTransparencyMask);
    ASSERT_EQ(colour.size(), 4u);
    ASSERT_EQ(alpha.size(), 4u);
    for (int32_t y = 0; y < 4; ++y) {
      EXPECT_EQ(colour[y]->bytes,
                WideRow({kWideImageShift[0], kWideImageShift[1], kWideImageShift[2]}, y));
      EXPECT_EQ(alpha[y]->bytes, WideRow({kWideImageShift[3]}, y));
    }

    RecordingHost thumbnail;
    thumbnail.sampleBytes = 2;
    ASSERT_EQ(FileRead(Sample(name), thumbnail, /*thumbnail=*/true, kSampleDepth16), 1);
    ASSERT_EQ(thumbnail.lines.size(), 4u);
    for (int32_t y = 0; y < 4; ++y)
      EXPECT_EQ(thumbnail.lines[y].bytes,
                WideRow({kWideThumbnailShift[0], kWideThumbnailShift[1], kWideThumbnailShift[2]},
                        y));

    RecordingHost layers;
    ASSERT_EQ(Action(Sample(name), layers, -1, kSampleDepth16), 1);
    EXPECT_EQ(Events(layers), "B1LLLLLLLLE ");
    EXPECT_EQ(V(layers.Events(LayerBegin)[0]->desc.imageType), kImageType24Bit);
    ExpectWideLayerLines(layers, 2);
  }
}

// Action 28 takes 16 for 48-bit files only and 8 for any file; another
// depth, or 16 for a file of 8 bits per channel, changes nothing and gives 0.
TEST_F(SixteenBitFiles, SampleDepthRequestIsTakenOnlyWhereItApplies) {
  struct Case {
    const char* sample;
    uint32_t depth;
    int32_t result;
    uint16_t recorded;
  };
  const Case cases[] = {
      {"v8_48bit_lz77.psp", kSampleDepth16, 1, kSampleDepth16},
      {"v8_48bit_lz77.psp", kSampleDepth8, 1, 0},
      {"v8_48bit_lz77.psp", 24, 0, 0},
      {"v8_48bit_lz77.psp", 0xFFFFFFFFu, 0, 0},
      {"v8_composite_alpha.psp", kSampleDepth16, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sample) + " " + std::to_string(c.depth));
    TempFile file(Sample(c.sample));
    HGLOBAL record = GetFileDataAt(file.path());
    ASSERT_NE(record, FailedRecord());
    EXPECT_EQ(kFioAction(record, kActionSampleDepth, nullptr, c.depth, 0), c.result);
    EXPECT_EQ(V(ReadRecord(record).sampleDepth), c.recorded);
    ReleaseRecord(record);
  }
  // Asked for 16 and back to 8: the lines are those of a host that never asked.
  RecordingHost host;
  host.lineBitDepth = 24;
  TempFile file(Sample("v8_48bit_rle.psp"));
  HFILE handle = _lopen(file.path().c_str(), OF_READ);
  HGLOBAL record = kFioGetFileData(handle, file.path().c_str(), 0, 0);
  ASSERT_NE(record, FailedRecord());
  EXPECT_EQ(kFioAction(record, kActionSampleDepth, nullptr, kSampleDepth16, 0), 1);
  EXPECT_EQ(kFioAction(record, kActionSampleDepth, nullptr, kSampleDepth8, 0), 1);
  host.params.fullImage = 1;
  EXPECT_EQ(kFioFileRead(handle, 0, record, &host.params, &RecordingHost::LineCallback, 0), 1);
  _lclose(handle);
  ReleaseRecord(record);
  ASSERT_EQ(LinesOf(host, kPlaneImage).size(), 4u);
  EXPECT_EQ(LinesOf(host, kPlaneImage)[0]->bytes,
            Row({kWideImageShift[0], kWideImageShift[1], kWideImageShift[2]}, 0));
}

// A composite stored at 8 bits in a file of 16 bits per channel (a JPEG
// composite): asked for 16-bit samples, its lines come widened (v * 257),
// so that every line of the read has one layout.
TEST_F(SixteenBitFiles, EightBitCompositeIsWidened) {
  const Bytes file =
      CompositeFile(ImageAttributes{.width = 16, .height = 8, .bitDepth = 48},
                    JpegComposite(16, 8, EncodeJpeg(GradientImage(16, 8, 3), false)));
  RecordingHost narrow;
  ASSERT_EQ(FileRead(file, narrow, /*thumbnail=*/false), 1);
  RecordingHost wide;
  wide.sampleBytes = 2;
  ASSERT_EQ(FileRead(file, wide, /*thumbnail=*/false, kSampleDepth16), 1);
  EXPECT_EQ(depthResult, 1);
  ASSERT_EQ(wide.lines.size(), 8u);
  ASSERT_EQ(narrow.lines.size(), 8u);
  for (size_t y = 0; y < 8; ++y) {
    Bytes widened;
    for (uint8_t v : narrow.lines[y].bytes) widened.insert(widened.end(), {v, v});
    EXPECT_EQ(wide.lines[y].bytes, widened);
  }
}

// A floating selection between two raster layers: its bitmap info and
// channels are read like a raster layer's, in every mode that reads one.
class FloatingSelections : public SixteenBitFiles {};

TEST_F(FloatingSelections, DeliveredLikeRasterLayers) {
  const Bytes file = Sample("v7_floating_selection.psp");
  const LayerPlan floating = FloatingSelection("Floating Selection", {1, 1, 3, 2}, 5);
  RecordingHost all;
  ASSERT_EQ(Action(file, all), 1);
  EXPECT_EQ(Events(all), "B1LLLLLE B2LLLLE B3LLE ");
  const LayerCall* begin = all.Events(LayerBegin)[1];
  EXPECT_EQ(V(begin->extra.layerType), 2u);
  EXPECT_EQ(V(begin->extra.hasRaster), 1u);
  EXPECT_EQ(V(begin->desc.imageType), kImageType24Bit);
  EXPECT_EQ(V(begin->desc.left), 1);
  EXPECT_EQ(V(begin->desc.top), 1);
  EXPECT_EQ(V(begin->desc.width), 3);
  EXPECT_EQ(V(begin->desc.height), 2);
  EXPECT_EQ(begin->name, "Floating Selection");
  // Its pixels: red, green, blue interleaved, then the transparency mask.
  const auto lines = all.Events(LayerLine);
  for (int32_t y = 0; y < 2; ++y) {
    const LayerCall* colour = lines[5 + size_t(y)];
    const LayerCall* mask = lines[7 + size_t(y)];
    ASSERT_EQ(V(colour->line.planeKind), kPlaneImage);
    ASSERT_EQ(V(mask->line.planeKind), kPlaneTransparencyMask);
    for (int32_t x = 0; x < 3; ++x) {
      const size_t at = size_t(y) * 3 + size_t(x);
      for (int32_t c = 0; c < 3; ++c)
        EXPECT_EQ(colour->bytes[size_t(x) * 3 + size_t(c)], floating.channels[size_t(c)].data[at]);
      EXPECT_EQ(mask->bytes[size_t(x)], floating.channels[3].data[at]);
    }
  }
  // The selector names it as any layer; the layer count is unchanged.
  RecordingHost one;
  ASSERT_EQ(Action(file, one, 2), 1);
  EXPECT_EQ(Events(one), "B2LLLLE ");
  EXPECT_EQ(one.Events(LayerLine)[0]->bytes, lines[5]->bytes);

  // The full image of a file whose only layer is a floating selection.
  PspWriter w(7, 0);
  AddImageAttributes(w, ImageAttributes{.width = 4, .height = 3, .layerCount = 1});
  AddLayerBankOf(w, {FloatingSelection("Only", {1, 1, 2, 1}, 7)});
  RecordingHost image;
  ASSERT_EQ(FileRead(w.bytes(), image, /*thumbnail=*/false), 1);
  const auto colour = LinesOf(image, kPlaneImage);
  ASSERT_EQ(colour.size(), 3u);
  const LayerPlan only = FloatingSelection("Only", {1, 1, 2, 1}, 7);
  const Bytes row1 = {0xFF, 0xFF, 0xFF, only.channels[0].data[0], only.channels[1].data[0],
                      only.channels[2].data[0], only.channels[0].data[1], only.channels[1].data[1],
                      only.channels[2].data[1], 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(colour[1]->bytes, row1);
  EXPECT_EQ(LinesOf(image, kPlaneTransparencyMask).size(), 3u);
}

// A layer whose stored rectangle holds no pixel (a side of 0, or a
// negative one in a damaged record) while its channels hold nothing is a
// 1 x 1 layer at (0, 0): the announcement and every bitmap agree, in both
// bank forms. A channel without data under a larger
// rectangle still gives the 1 x 1 bitmap, which lies inside it.
TEST_F(FloatingSelections, AnnouncedRectangleAndBitmapsAgree) {
  for (uint16_t major : {3, 7}) {
    SCOPED_TRACE(major);
    LayerPlan empty;
    empty.name = "Empty";
    empty.layerType = major == 3 ? 0 : 1;
    empty.image = {0, 0, 0, 0};
    empty.mask = {0, 0, 0, 0};
    for (uint16_t ch = 1; ch <= 3; ++ch) empty.channels.push_back({0, ch, {}});
    empty.channels.push_back({1, 0, {}});
    LayerPlan wide = empty;
    wide.name = "Wide";
    wide.image = {2, 1, 5, 3};
    LayerPlan negative = empty;
    negative.name = "Negative";
    negative.image = {1, 0, -1, 0};
    PspWriter w(major, 0);
    AddImageAttributes(w, ImageAttributes{.width = 8, .height = 4, .layerCount = 3});
    AddLayerBankOf(w, {empty, wide, negative});
    RecordingHost host;
    ASSERT_EQ(Action(w.bytes(), host), 1);
    EXPECT_EQ(Events(host), "B1LLE B2LLE B3LLE ");
    const LayerCall* third = host.Events(LayerBegin)[2];
    EXPECT_EQ(V(third->desc.left), 0);
    EXPECT_EQ(V(third->desc.width), 1);
    EXPECT_EQ(V(third->desc.height), 1);
    const LayerCall* first = host.Events(LayerBegin)[0];
    EXPECT_EQ(V(first->desc.left), 0);
    EXPECT_EQ(V(first->desc.top), 0);
    EXPECT_EQ(V(first->desc.width), 1);
    EXPECT_EQ(V(first->desc.height), 1);
    const LayerCall* second = host.Events(LayerBegin)[1];
    EXPECT_EQ(V(second->desc.width), 5);
    EXPECT_EQ(V(second->desc.height), 3);
    for (const LayerCall* line : host.Events(LayerLine)) {
      EXPECT_EQ(V(line->line.width), 1);
      EXPECT_EQ(line->bytes, Bytes(line->line.bytesPerLine, 0));
    }
  }
}

}  // namespace
}  // namespace k32psp::test
