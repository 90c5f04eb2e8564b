// The real files of the shared corpus, read as a host reads them: the file
// data, the full image, the thumbnail and every layer, each without a fault
// or a lost block; where the corpus gives a reference rendering of the
// full image, the delivered pixels and alpha agree with it within its
// tolerance; and every colour layer that reader A shows with pixels (raster
// layers and floating selections) is delivered as reader A has it: exactly
// at 8 bits per channel, within 1 for files of 16 bits per channel.
#include <sys/stat.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layers/layer_record.h"
#include "platform/winstub/winstub.h"
#include "plugin/exports.h"
#include "tests/support/corpus.h"
#include "tests/support/module_harness.h"
#include "tests/support/recording_host.h"

namespace k32psp::test {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

struct CorpusFile {
  const char* name;
  bool psp;
  // The reference rendering of the full image by reader B, compared within
  // kReferenceTolerance where its alpha is opaque.
  bool referenceB;
  // The image composite has a transparency channel: the full image comes
  // with a transparency mask.
  bool imageMask = false;
  // 16 bits per channel: the record says 24 bits and keeps 48 in
  // pspBitDepth; layers agree with reader A's within 1, and the visible
  // raster layers, flattened with the normal mode, with reader A's
  // flattening within 1.
  bool wide = false;
};

// From the corpus README: every PSP file there has a thumbnail and yields a
// full image (an image composite, the first layer of a version 3 file, or
// the only layer).
const CorpusFile kCorpus[] = {
    {"v3-uncompressed.psp", true, false},  {"v3-rle.psp", true, false},
    {"v3-lz77.psp", true, false},          {"v3-palette8.psp", true, false},
    {"v3-four-layers.psp", true, false},   {"v3-selection.psp", true, false},
    {"v4-seven-layers.psp", true, false},  {"v4-one-layer.psp", true, false},
    {"v5-palette8-vector.psp", true, false}, {"v5-palette4.psp", true, false},
    {"v5-title.psp", true, false},         {"v5-sphere.psp", true, false},
    {"v6-small.psp", true, false},         {"v6-vector.psp", true, false},
    {"v7-floating.psp", true, false},      {"v8-multi-colors.psp", true, true},
    {"v8-quadrants.psp", true, true},      {"v8-layered.psp", true, true},
    {"v8-ship.psp", true, true},           {"v8-hex-mask.psp", true, true},
    {"v8-fubar-red.psp", true, true},      {"v8-game-hex.psp", true, true},
    {"v8-rle.psp", true, false},           {"v8-adjustment-group.psp", true, false, true},
    {"v10-tiny.psp", true, false},         {"not-psp-json.psp", false, false},
    {"v7-group-mask.psp", true, false, true}, {"v7-empty-saved-rect.psp", true, false},
    {"v12-logo.psp", true, false},         {"v13-logo.psp", true, false, true},
    {"v14-icon.psp", true, false, true},   {"v8-48bit-icon.psp", true, false, true, true},
    {"v13-48bit-splash.psp", true, false, true, true},
};

// Largest difference of one channel or alpha between a delivered colour
// layer of a 16-bit file and reader A's, over every such layer.
constexpr int kWideTolerance = 1;

// "within 2 per channel on pixels where B's alpha is 255".
constexpr int kReferenceTolerance = 2;
constexpr uint8_t kOpaque = 255;
constexpr uint32_t kRgbaBytes = 4;

struct Rgba {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

bool ReadPng(const std::string& path, Rgba* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  out->width = image.width;
  out->height = image.height;
  out->pixels.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out->pixels.data(), 0, nullptr) != 0;
}

// Reader A's layers.tsv: one row a layer from the top of its stack, the
// columns by name.
struct ReaderALayer {
  int32_t x = 0, y = 0, width = 0, height = 0;
  double opacity = 0;
  bool visible = false;
};

std::vector<ReaderALayer> ReadLayersTsv(const std::string& path) {
  std::vector<ReaderALayer> out;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string field; std::getline(s, field, '\t');) f.push_back(field);
    if (f.size() < 11) continue;
    out.push_back({std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7]), std::stoi(f[8]),
                   std::stod(f[9]), f[10] == "1"});
  }
  return out;
}

// One delivered layer: its announcement and its colour and transparency
// lines, in row order.
struct DeliveredLayer {
  FioLayerDesc desc{};
  FioLayerExtra extra{};
  std::vector<const LayerCall*> colour, transparency;
};

std::vector<DeliveredLayer> DeliveredLayers(const RecordingHost& host) {
  std::vector<DeliveredLayer> out;
  for (const LayerCall& c : host.layerEvents) {
    if (c.event == LayerBegin) out.push_back({c.desc, c.extra, {}, {}});
    if (c.event != LayerLine || out.empty()) continue;
    if (c.line.planeKind == kPlaneImage) out.back().colour.push_back(&c);
    if (c.line.planeKind == kPlaneTransparencyMask) out.back().transparency.push_back(&c);
  }
  return out;
}

// Pixel (x, y) of a delivered colour layer as RGBA: its transparency mask as
// alpha (255 without one).
void LayerPixel(const DeliveredLayer& l, int32_t x, int32_t y, uint8_t* rgba) {
  const std::vector<uint8_t>& line = l.colour[size_t(y)]->bytes;
  for (int c = 0; c < 3; ++c) rgba[c] = line[size_t(x) * 3 + size_t(c)];
  rgba[3] = l.transparency.empty() ? kOpaque : l.transparency[size_t(y)]->bytes[size_t(x)];
}

// Rows 0 to height - 1, each once, in order.
bool WholeRun(const std::vector<int32_t>& rows, int32_t height) {
  if (height <= 0 || rows.size() != size_t(height)) return false;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i] != int32_t(i)) return false;
  return true;
}

class CorpusConformance : public ::testing::TestWithParam<CorpusFile> {
 protected:
  void SetUp() override {
    if (!HaveCorpus())
      GTEST_SKIP() << "no corpus at " << CorpusDir() << ": the real files are not checked";
    ResetHostState();
    blocks_ = WinStubLiveBlocks();
    palettes_ = WinStubLivePalettes();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    EXPECT_EQ(WinStubLiveBlocks(), blocks_) << "a block was lost";
    EXPECT_EQ(WinStubLivePalettes(), palettes_) << "a palette was lost";
    EXPECT_EQ(WinStubBadHandleUses(), 0u);
  }

  // kFioFileRead of the image or the thumbnail into host.
  int32_t FileRead(const std::string& path, HGLOBAL record, bool thumbnail, uint16_t bits) {
    host.Clear();
    host.lineBitDepth = bits;
    host.params = FioReadParams{};
    if (thumbnail) host.params.thumbnail = 1;
    else host.params.fullImage = 1;
    HFILE file = _lopen(path.c_str(), OF_READ);
    EXPECT_NE(file, HFILE_ERROR);
    int32_t result = kFioFileRead(file, 0, record, &host.params,
                                  &RecordingHost::LineCallback, 0);
    _lclose(file);
    return result;
  }

  void CompareWithReaderA(const CorpusFile& c, const FioFileData& data);

  RecordingHost host;
  uint32_t blocks_ = 0, palettes_ = 0;
};

template <class T>
T V(T value) {
  return value;
}

TEST_P(CorpusConformance, ReadsEveryRouteWithoutFaultOrLoss) {
  const CorpusFile& c = GetParam();
  const std::string path = CorpusDir() + "/files/" + c.name;
  ASSERT_TRUE(Exists(path)) << path;

  HGLOBAL record = GetFileDataAt(path);
  if (!c.psp) {
    EXPECT_EQ(record, FailedRecord());
    EXPECT_EQ(LastError(), (ReportedError{kEntryGetFileData, kSpotSignature, kErrNotPsp}));
    return;
  }
  ASSERT_NE(record, FailedRecord());
  const FioFileData data = ReadRecord(record);

  // The thumbnail: every row of it, as an image plane, and nothing else.
  const uint16_t thumbBits = uint16_t(data.thumbnail.bitsPerPixel);
  EXPECT_GE(FileRead(path, record, true, thumbBits), 1);
  EXPECT_TRUE(WholeRun(host.Rows(kPlaneImage), data.thumbnail.height))
      << "thumbnail " << data.thumbnail.width << " x " << data.thumbnail.height;

  // The full image, with its transparency mask where the composite has one.
  const uint16_t imageBits = uint16_t(data.image.bitsPerPixel);
  EXPECT_GE(FileRead(path, record, false, imageBits), 1);
  EXPECT_TRUE(WholeRun(host.Rows(kPlaneImage), data.image.height))
      << "image " << data.image.width << " x " << data.image.height;
  const std::vector<int32_t> maskRows = host.Rows(kPlaneTransparencyMask);
  if (c.imageMask)
    EXPECT_TRUE(WholeRun(maskRows, data.image.height));
  else
    EXPECT_TRUE(maskRows.empty());
  for (const LineCall& line : host.lines)
    EXPECT_TRUE(line.planeKind == kPlaneImage || line.planeKind == kPlaneTransparencyMask);

  if (c.referenceB) {
    Rgba ref;
    std::string name(c.name);
    name.resize(name.size() - 4);  // without ".psp"
    ASSERT_TRUE(ReadPng(CorpusDir() + "/reference/" + name + ".psp_scan.png", &ref));
    ASSERT_EQ(imageBits, 24);
    ASSERT_EQ(ref.width, uint32_t(data.image.width));
    ASSERT_EQ(ref.height, uint32_t(data.image.height));
    size_t compared = 0;
    for (const LineCall& line : host.lines) {
      for (uint32_t x = 0; x < ref.width; ++x) {
        const uint8_t* r = &ref.pixels[(size_t(line.row) * ref.width + x) * kRgbaBytes];
        if (line.planeKind == kPlaneTransparencyMask) {
          ASSERT_LE(std::abs(int(line.bytes[x]) - int(r[3])), kReferenceTolerance)
              << "alpha at row " << line.row << " x " << x;
          continue;
        }
        if (r[3] != kOpaque) continue;
        for (int ch = 0; ch < 3; ++ch) {
          const int got = line.bytes[size_t(x) * 3 + ch];
          ASSERT_LE(std::abs(got - int(r[ch])), kReferenceTolerance)
              << "row " << line.row << " x " << x << " channel " << ch;
        }
        ++compared;
      }
    }
    EXPECT_GT(compared, 0u);
  }

  // The layers: every layer of layerCount announced in order, each with its
  // LayerEnd, and the read ends with 1. (Their pixels are compared with
  // reader A's by the layers end-to-end check.)
  host.Clear();
  EXPECT_EQ(kFioAction(record, kActionReadLayers,
                       &RecordingHost::LayerCallback, host.context(),
                       kSelectAllLayers),
            1);
  std::vector<int32_t> indexes;
  for (const LayerCall* begin : host.Events(LayerBegin)) indexes.push_back(begin->desc.layerIndex);
  std::vector<int32_t> want;
  for (uint32_t n = 1; n <= data.layerCount; ++n) want.push_back(int32_t(n));
  EXPECT_EQ(indexes, want) << data.layerCount << " layers";
  EXPECT_EQ(host.Events(LayerEnd).size(), want.size());
  ReleaseRecord(record);

  if (c.wide) {
    EXPECT_EQ(V(data.pspBitDepth), 48u);
    EXPECT_EQ(V(data.image.imageType), kImageType24Bit);
    EXPECT_EQ(imageBits, 24);
  }
  CompareWithReaderA(c, data);
}

// Every delivered colour layer (3 bytes a pixel) against reader A's: its
// place and size, its alpha, and its colour where reader A's alpha is above
// 0. Paletted layers are compared by the layers end-to-end check, which
// applies the palette. For 16-bit files the visible layers are then
// flattened (normal mode, transparency times opacity) and compared with
// reader A's flattening.
void CorpusConformance::CompareWithReaderA(const CorpusFile& c, const FioFileData& data) {
  std::string stem(c.name);
  stem.resize(stem.size() - 4);
  const std::string ref = CorpusDir() + "/reference/" + stem + ".gimp";
  const std::vector<ReaderALayer> tsv = ReadLayersTsv(ref + "/layers.tsv");
  if (tsv.empty()) return;
  const std::vector<DeliveredLayer> layers = DeliveredLayers(host);
  ASSERT_EQ(layers.size(), tsv.size());
  const int tolerance = c.wide ? kWideTolerance : 0;
  int largest = 0;
  size_t compared = 0;
  std::vector<double> colour(size_t(data.image.width) * size_t(data.image.height) * 3, 0.0);
  std::vector<double> alpha(size_t(data.image.width) * size_t(data.image.height), 0.0);
  for (size_t i = 0; i < layers.size(); ++i) {
    const DeliveredLayer& l = layers[i];
    const ReaderALayer& a = tsv[tsv.size() - 1 - i];
    if (!l.extra.hasRaster || l.colour.empty()) continue;  // reader A: a placeholder
    if (l.colour[0]->line.bytesPerPixel != 3) continue;
    SCOPED_TRACE(testing::Message() << stem << " layer " << i + 1);
    Rgba theirs;
    char file[32];
    std::snprintf(file, sizeof file, "/layer_%03zu.png", tsv.size() - 1 - i);
    ASSERT_TRUE(ReadPng(ref + file, &theirs));
    ASSERT_EQ(V(l.desc.left), a.x);
    ASSERT_EQ(V(l.desc.top), a.y);
    ASSERT_EQ(uint32_t(l.desc.width), theirs.width);
    ASSERT_EQ(uint32_t(l.desc.height), theirs.height);
    ASSERT_EQ(l.colour.size(), size_t(theirs.height));
    ASSERT_TRUE(l.transparency.empty() || l.transparency.size() == size_t(theirs.height));
    for (int32_t y = 0; y < l.desc.height; ++y) {
      for (int32_t x = 0; x < l.desc.width; ++x) {
        uint8_t ours[4];
        LayerPixel(l, x, y, ours);
        const uint8_t* r = &theirs.pixels[(size_t(y) * theirs.width + size_t(x)) * kRgbaBytes];
        int d = std::abs(int(ours[3]) - int(r[3]));
        if (r[3] > 0)
          for (int ch = 0; ch < 3; ++ch) d = std::max(d, std::abs(int(ours[ch]) - int(r[ch])));
        largest = std::max(largest, d);
        ASSERT_LE(d, tolerance) << "x " << x << " y " << y;
      }
    }
    ++compared;
    if (!c.wide || l.extra.hidden) continue;
    const double opacity = std::min<uint32_t>(l.extra.opacity, 255) / 255.0;
    for (int32_t y = 0; y < l.desc.height; ++y) {
      const int64_t cy = int64_t(l.desc.top) + y;
      if (cy < 0 || cy >= data.image.height) continue;
      for (int32_t x = 0; x < l.desc.width; ++x) {
        const int64_t cx = int64_t(l.desc.left) + x;
        if (cx < 0 || cx >= data.image.width) continue;
        uint8_t px[4];
        LayerPixel(l, x, y, px);
        const double a = px[3] / 255.0 * opacity;
        if (a <= 0) continue;
        const size_t at = size_t(cy) * size_t(data.image.width) + size_t(cx);
        const double below = alpha[at] * (1 - a);
        const double out = a + below;
        for (int ch = 0; ch < 3; ++ch)
          colour[at * 3 + ch] = (px[ch] / 255.0 * a + colour[at * 3 + ch] * below) / out;
        alpha[at] = out;
      }
    }
  }
  if (c.wide) {
    EXPECT_GT(compared, 0u);
    std::printf("%s: largest difference of a layer from reader A's: %d\n", stem.c_str(), largest);
    Rgba flat;
    ASSERT_TRUE(ReadPng(ref + "/flattened.png", &flat));
    ASSERT_EQ(flat.width, uint32_t(data.image.width));
    ASSERT_EQ(flat.height, uint32_t(data.image.height));
    int flatLargest = 0;
    for (size_t at = 0; at < alpha.size(); ++at) {
      const uint8_t* r = &flat.pixels[at * kRgbaBytes];
      int d = std::abs(int(std::lround(alpha[at] * 255)) - int(r[3]));
      if (r[3] > 0)
        for (int ch = 0; ch < 3; ++ch)
          d = std::max(d, std::abs(int(std::lround(colour[at * 3 + ch] * 255)) - int(r[ch])));
      flatLargest = std::max(flatLargest, d);
    }
    std::printf("%s: largest difference of the flattened layers from reader A's: %d\n",
                stem.c_str(), flatLargest);
    EXPECT_LE(flatLargest, kWideTolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusConformance, ::testing::ValuesIn(kCorpus),
                         [](const ::testing::TestParamInfo<CorpusFile>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p && *p != '.'; ++p)
                             name += (*p == '-') ? '_' : *p;
                           return name;
                         });

}  // namespace
}  // namespace k32psp::test
