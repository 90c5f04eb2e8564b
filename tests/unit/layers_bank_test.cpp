// The layer banks of both forms in the delivering modes: selection, layer
// events, results, masks, every depth and compression, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "layers/layer_banks.h"
#include "platform/winstub/winstub.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/pipeline_helpers.h"
#include "tests/support/recording_host.h"

namespace k32psp {
namespace {

using Bytes = std::vector<uint8_t>;
using test::LayerCall;
using test::LayerChannel;
using test::LayerRect;
using test::LayerPlan;
using test::OpenFixture;
using test::PspWriter;
using test::RecordingHost;

class LayerBankTest : public ::k32psp::test::LeakCheckedTest {};

// The layer blocks alone (the file stands at layerBankPos), and the record
// the scan would have made.
struct Bank {
  Bytes bytes;
  FioFileData data{};
};

Bank MakeBank(uint16_t major, const std::vector<LayerPlan>& layers, uint16_t bitDepth = 24,
              uint16_t compression = test::kCompressionNone) {
  PspWriter w(PspWriter::NoHeader{}, major);
  for (const LayerPlan& l : layers) test::AddLayerBlock(w, l, compression);
  Bank bank;
  bank.bytes = w.bytes();
  bank.bytes.insert(bank.bytes.end(), 32, 0xEE);  // what follows the bank
  bank.data.majorVersion = major;
  bank.data.layerCount = uint16_t(layers.size());
  bank.data.pspBitDepth = bitDepth;
  bank.data.pspCompression = compression;
  bank.data.image.width = 64;
  bank.data.image.height = 64;
  bank.data.image.imageType = bitDepth == 24 ? kImageType24Bit : kImageType8Bit;
  return bank;
}

int32_t ReadBank(Bank& bank, FioReadRequest* request, VectorWalk walk = kVectorWalkV5) {
  OpenFixture f(bank.bytes);
  if (bank.data.majorVersion == 3)
    return ReadLayerBankV3(f.handle(), &bank.data, nullptr, request->mode, request).result();
  return ReadLayerBankV4(f.handle(), &bank.data, nullptr, request->mode, request, walk).result();
}

// A copy of a field of a packed record (never a reference to it).
template <class T>
T V(T value) {
  return value;
}

// Events as a short text: B<index> for LayerBegin, L for each line, E.
std::string Events(const RecordingHost& host) { return host.LayerEventText(); }

std::vector<LayerPlan> ThreeRasterLayers(uint16_t depth = 24) {
  return {test::RasterLayer("one", {0, 0, 2, 1}, depth, 1),
          test::RasterLayer("two", {1, 1, 2, 2}, depth, 2),
          test::RasterLayer("three", {0, 0, 1, 3}, depth, 3)};
}

TEST_F(LayerBankTest, SelectorsInBothForms) {
  // Lines per layer: 1, 2, 3 rows.
  const struct {
    int32_t selector;
    const char* events;
  } cases[] = {
      {-1, "B1LE B2LLE B3LLLE "}, {1, "B1LE "}, {2, "B2LLE "},
      {3, "B3LLLE "},             {0, ""},      {5, ""},
  };
  for (uint16_t major : {3, 5}) {
    for (const auto& c : cases) {
      Bank bank = MakeBank(major, ThreeRasterLayers());
      RecordingHost host;
      FioReadRequest request = host.Request(ModeLayers, c.selector);
      EXPECT_EQ(ReadBank(bank, &request), 1) << major << " selector " << c.selector;
      EXPECT_EQ(Events(host), c.events) << major << " selector " << c.selector;
      EXPECT_EQ(request.layerSelector, c.selector);
    }
  }
}

TEST_F(LayerBankTest, SelectedLayerEndsTheReadBeforeLaterLayers) {
  // Selector 2 never reads layer 3, which is damaged here.
  for (uint16_t major : {3, 5}) {
    Bank bank = MakeBank(major, ThreeRasterLayers());
    size_t third = bank.bytes.size() - 32;
    PspWriter w(PspWriter::NoHeader{}, major);
    test::AddLayerBlock(w, ThreeRasterLayers()[2], 0);
    third -= w.size();
    bank.bytes[third] = 0;  // magic of layer 3
    RecordingHost host;
    FioReadRequest request = host.Request(ModeLayers, 2);
    EXPECT_EQ(ReadBank(bank, &request), 1);
    EXPECT_EQ(Events(host), "B2LLE ");
  }
}

TEST_F(LayerBankTest, DescriptorOfARasterLayer) {
  LayerPlan l = test::RasterLayer("Hidden", {5, 6, 3, 2}, 24, 1);
  l.flags = 2;  // not visible, mask present
  l.opacity = 201;
  l.maskDisabled = 9;
  LayerPlan unnamed = test::RasterLayer("", {0, 0, 1, 1}, 24, 2);
  for (uint16_t major : {3, 4}) {
    Bank bank = MakeBank(major, {l, unnamed});
    RecordingHost host;
    FioReadRequest request = host.Request(ModeLayers);
    ASSERT_EQ(ReadBank(bank, &request), 1);
    auto begins = host.Events(LayerBegin);
    ASSERT_EQ(begins.size(), 2u);
    const LayerCall& b = *begins[0];
    EXPECT_EQ(V(b.desc.size), kLayerDescSize);
    EXPECT_EQ(V(b.desc.imageType), kImageType24Bit);
    EXPECT_EQ((std::vector<int32_t>{V(b.desc.left), V(b.desc.top), V(b.desc.width), V(b.desc.height)}),
              (std::vector<int32_t>{5, 6, 3, 2}));
    ASSERT_TRUE(b.hasExtra);
    EXPECT_EQ(V(b.extra.producerVersion), major == 3 ? 5 : 6);
    EXPECT_EQ(V(b.extra.layerType), 1u);
    EXPECT_EQ(b.name, "Hidden");
    EXPECT_EQ(V(b.extra.opacity), 201u);
    EXPECT_EQ(V(b.extra.hidden), 1u);
    EXPECT_EQ(V(b.extra.maskPresent), 2u);
    EXPECT_EQ(V(b.extra.maskDisabled), 1u);
    EXPECT_EQ(V(b.extra.hasRaster), 1u);
    EXPECT_FALSE(begins[1]->hasName);
    // The layer's rows, red, green, blue interleaved, at its own width.
    const LayerCall& line = host.layerEvents[1];
    EXPECT_EQ(V(line.line.width), 3);
    EXPECT_EQ(V(line.line.bytesPerPixel), 3u);
    Bytes red = test::PatternPlane(3, 2, 8, 2), green = test::PatternPlane(3, 2, 8, 3),
          blue = test::PatternPlane(3, 2, 8, 4);
    EXPECT_EQ(line.bytes, (Bytes{red[0], green[0], blue[0], red[1], green[1], blue[1], red[2],
                                 green[2], blue[2]}));
  }
}

// A 3 x 2 layer at every depth and compression: the planes as stored and
// the layer lines they must give.
TEST_F(LayerBankTest, EveryDepthAndCompressionDeliversThePlanes) {
  const struct {
    uint16_t depth;
    std::vector<LayerChannel> channels;
    Bytes rows[2];
  } cases[] = {
      // Packed rows are 4 bytes; a 1-bit line is the packed row.
      {1, {{0, 0, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}}}, {{0xA0, 0, 0, 0}, {0x40, 0, 0, 0}}},
      // A 4-bit line has one pixel a byte.
      {4, {{0, 0, {0x12, 0x30, 0, 0, 0xAB, 0xC0, 0, 0}}}, {{1, 2, 3}, {10, 11, 12}}},
      {8, {{0, 0, {1, 2, 3, 4, 5, 6}}}, {{1, 2, 3}, {4, 5, 6}}},
      // Red, green and blue interleaved.
      {24,
       {{0, 1, {1, 2, 3, 4, 5, 6}}, {0, 2, {11, 12, 13, 14, 15, 16}}, {0, 3, {21, 22, 23, 24, 25, 26}}},
       {{1, 11, 21, 2, 12, 22, 3, 13, 23}, {4, 14, 24, 5, 15, 25, 6, 16, 26}}},
  };
  for (uint16_t major : {3, 5}) {
    for (uint16_t compression : {0, 1, 2}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << major << "/" << compression << "/" << c.depth);
        LayerPlan layer = test::RasterLayer("x", {0, 0, 3, 2}, c.depth, 7);
        layer.channels = c.channels;
        Bank bank = MakeBank(major, {layer}, c.depth, compression);
        RecordingHost host;
        FioReadRequest request = host.Request(ModeLayers);
        ASSERT_EQ(ReadBank(bank, &request), 1);
        std::vector<const LayerCall*> lines;
        for (const LayerCall& call : host.layerEvents)
          if (call.event == LayerLine) lines.push_back(&call);
        ASSERT_EQ(lines.size(), 2u);
        for (size_t row = 0; row < 2; ++row) {
          EXPECT_EQ(lines[row]->bytes, c.rows[row]) << "row " << row;
          EXPECT_EQ(V(lines[row]->line.bytesPerPixel), uint32_t(c.depth / 8));
        }
      }
    }
  }
}

TEST_F(LayerBankTest, MasksTakeTheirRectanglesAndComeAt8Bits) {
  LayerPlan l = test::RasterLayer("m", {2, 3, 4, 2}, 1, 1);
  l.mask = {10, 11, 3, 5};
  l.channels.push_back(test::MaskChannel(1, l.image, 5));  // transparency: imageRect
  l.channels.push_back(test::MaskChannel(2, l.mask, 6));   // user mask: maskRect
  for (uint16_t major : {3, 4}) {
    Bank bank = MakeBank(major, {l}, 1);
    RecordingHost host;
    FioReadRequest request = host.Request(ModeLayers);
    ASSERT_EQ(ReadBank(bank, &request), 1);
    std::vector<FioLineDesc> firsts;
    for (const LayerCall& c : host.layerEvents)
      if (c.event == LayerLine && c.line.row == 0) firsts.push_back(c.line);
    ASSERT_EQ(firsts.size(), 3u);
    EXPECT_EQ(firsts[0].planeKind, kPlaneImage);
    EXPECT_EQ(firsts[0].bytesPerLine, 4u);  // a packed 1-bit row
    EXPECT_EQ(firsts[1].planeKind, kPlaneTransparencyMask);
    EXPECT_EQ(firsts[1].width, 4);
    EXPECT_EQ(firsts[1].bytesPerPixel, 1u);
    EXPECT_EQ(firsts[2].planeKind, kPlaneUserMask);
    EXPECT_EQ(firsts[2].width, 3);
    EXPECT_EQ(host.Events(LayerLine).size(), 2u + 2 + 5);
    EXPECT_EQ(bank.data.maskCount, 2u);
  }
}

TEST_F(LayerBankTest, ImageModeDeliversTheFirstLayerWithItsMasks) {
  std::vector<LayerPlan> layers = ThreeRasterLayers(8);
  layers[0].channels.push_back(test::MaskChannel(1, layers[0].image, 4));
  for (uint16_t major : {3, 5}) {
    Bank bank = MakeBank(major, major == 3 ? layers : std::vector<LayerPlan>{layers[0]}, 8);
    RecordingHost host;
    FioReadRequest request = host.Request(ModeImage);
    EXPECT_EQ(ReadBank(bank, &request, kVectorWalkV4), 1);
    EXPECT_EQ(host.Rows(kPlaneImage).size(), 64u);
    EXPECT_EQ(host.Rows(kPlaneTransparencyMask).size(), 64u);
    EXPECT_EQ(host.lines.size(), 128u);
    EXPECT_TRUE(host.layerEvents.empty());
  }
}

TEST_F(LayerBankTest, LayerEndResultsInVersion3) {
  // Events of two layers of one line each: B L E B L E.
  std::vector<LayerPlan> layers = {test::RasterLayer("a", {0, 0, 1, 1}, 8, 1),
                                   test::RasterLayer("b", {0, 0, 1, 1}, 8, 2)};
  const struct {
    uint16_t major;
    int32_t endResult;
    int32_t result;
    const char* events;
  } cases[] = {
      {3, 0, 0, "B1LE "},        // 0 ends the read
      {3, -1, -1, "B1LE B2LE "},  // negative: the next layer follows
      {5, 0, 1, "B1LE B2LE "},   // later versions ignore it
  };
  for (const auto& c : cases) {
    Bank bank = MakeBank(c.major, layers, 8);
    RecordingHost host;
    host.onLayer = [&](const LayerCall& call, size_t) {
      return call.event == LayerEnd ? c.endResult : 1;
    };
    FioReadRequest request = host.Request(ModeLayers);
    EXPECT_EQ(ReadBank(bank, &request), c.result) << c.major << " " << c.endResult;
    EXPECT_EQ(Events(host), c.events);
  }
}

TEST_F(LayerBankTest, RefusedLayerBegin) {
  for (uint16_t major : {3, 5}) {
    Bank bank = MakeBank(major, ThreeRasterLayers());
    RecordingHost host;
    host.AnswerLayerEvent(0, 0);
    FioReadRequest request = host.Request(ModeLayers);
    // Version 3 ends at once; later versions read on at the end of the
    // refused layer's block, and the last layer gives the result.
    if (major == 3) {
      EXPECT_EQ(ReadBank(bank, &request), 0);
      EXPECT_EQ(Events(host), "B1");
    } else {
      EXPECT_EQ(ReadBank(bank, &request), 1);
      EXPECT_EQ(Events(host), "B1B2LLE B3LLLE ");
    }
  }
}

TEST_F(LayerBankTest, LineResultsStopOneBitmapOnly) {
  LayerPlan l = test::RasterLayer("a", {0, 0, 2, 4}, 8, 1);
  l.channels.push_back(test::MaskChannel(1, l.image, 2));
  for (uint16_t major : {3, 5}) {
    Bank bank = MakeBank(major, {l, test::RasterLayer("b", {0, 0, 1, 1}, 8, 3)}, 8);
    RecordingHost host;
    host.AnswerLayerEvent(2, -3);  // the second line of the image
    FioReadRequest request = host.Request(ModeLayers);
    EXPECT_EQ(ReadBank(bank, &request), 1);
    EXPECT_EQ(Events(host), "B1LLLLLLE B2LE ");
  }
}

TEST_F(LayerBankTest, LayersWithoutLines) {
  LayerPlan vector5 = test::VectorLayer("vec", test::VectorExtensionV5({test::ShapePlan{}}));
  LayerPlan vector4 = test::VectorLayer("vec", test::VectorExtensionV4({test::ShapePlan{}}));
  LayerPlan adjustment = test::AdjustmentLayer("adj", 3);
  LayerPlan raster = test::RasterLayer("r", {0, 0, 1, 1}, 24, 1);
  const struct {
    LayerPlan vector;
    VectorWalk walk;
  } forms[] = {{vector5, kVectorWalkV5}, {vector4, kVectorWalkV4}};
  for (const auto& form : forms) {
    for (int32_t selector : {-1, 3, 2}) {
      Bank bank = MakeBank(5, {raster, form.vector, raster, adjustment, raster});
      RecordingHost host;
      FioReadRequest request = host.Request(ModeLayers, selector);
      EXPECT_EQ(ReadBank(bank, &request, form.walk), 1);
      const char* want = selector == -1  ? "B1LE B2E B3LE B4E B5LE "
                         : selector == 3 ? "B2E B3LE "
                                         : "B2E B4E ";
      EXPECT_EQ(Events(host), want) << selector;
      for (const LayerCall* b : host.Events(LayerBegin)) {
        if (b->extra.layerType == 1) continue;
        EXPECT_EQ(V(b->extra.hasRaster), 0u);
      }
    }
  }
  // Only a vector layer: nothing in image or thumbnail mode, result 1.
  for (ReadMode mode : {ModeImage, ModeThumbnail}) {
    Bank bank = MakeBank(5, {mode == ModeImage ? vector4 : raster});
    RecordingHost host;
    FioReadRequest request = host.Request(mode);
    EXPECT_EQ(ReadBank(bank, &request, kVectorWalkV4), 1);
    EXPECT_TRUE(host.lines.empty());
  }
}

TEST_F(LayerBankTest, InfoChunksOfLaterVersionsAndLongNames) {
  LayerPlan l = test::RasterLayer(std::string(300, 'L'), {0, 0, 2, 1}, 8, 1);
  l.infoChunkExtra = 12;
  l.bitmapInfoExtra = 6;
  Bank bank = MakeBank(6, {l, test::RasterLayer("next", {0, 0, 1, 1}, 8, 2)}, 8);
  RecordingHost host;
  FioReadRequest request = host.Request(ModeLayers);
  EXPECT_EQ(ReadBank(bank, &request), 1);
  EXPECT_EQ(Events(host), "B1LE B2LE ");
  auto begins = host.Events(LayerBegin);
  EXPECT_EQ(begins[0]->name, std::string(255, 'L'));
  EXPECT_EQ(begins[1]->name, "next");

  // A version 3 name field without a NUL keeps all 256 bytes and no more.
  Bank v3 = MakeBank(3, {test::RasterLayer(std::string(256, 'N'), {0, 0, 1, 1}, 8, 1)}, 8);
  RecordingHost host3;
  FioReadRequest request3 = host3.Request(ModeLayers);
  EXPECT_EQ(ReadBank(v3, &request3), 1);
  EXPECT_EQ(host3.Events(LayerBegin)[0]->name, std::string(256, 'N'));
}

// The 24-bit rows of a layer made by RasterLayer, red, green and blue
// interleaved.
Bytes RasterRow(LayerRect rect, uint32_t seed, int32_t row) {
  Bytes out;
  for (int32_t x = 0; x < rect.width; ++x)
    for (uint32_t t = 1; t <= 3; ++t)
      out.push_back(test::PatternPlane(rect.width, rect.height, 8, seed + t)[size_t(row * rect.width + x)]);
  return out;
}

// Layer blocks as real files of later versions store them: each layer
// declares its length, and the next layer is read where that length says,
// whatever the module made of the layer's data.
TEST_F(LayerBankTest, EveryLayerOfRealFileLayoutsIsAnnounced) {
  test::ShapePlan longText;  // text element longer than its fixed layout
  longText.type = 1;
  longText.elements = {2};
  longText.textExtra = 60;
  test::ShapePlan shortStroke;  // flag bit 1 part of 16 bytes, then 0xFF bytes
  shortStroke.styleFlags = 2;
  shortStroke.shortStroke = true;
  shortStroke.styleExtra = 24;
  test::ShapePlan typeSix;  // a type whose body the walk does not know
  typeSix.type = 6;
  typeSix.bodyBytes = 730;
  auto other = [](uint8_t type) {
    LayerPlan l;
    l.name = "other";
    l.layerType = type;
    l.image = {0, 0, 0, 0};
    l.otherData = test::OpaqueBlock(kBlockLayer, 20);  // no layer of this bank
    return l;
  };
  LayerPlan v10 = test::RasterLayer("ten", {0, 0, 2, 2}, 24, 5);
  v10.beforeBitmapInfo = test::OpaqueBlock(33, 253);
  Bytes twoBlocks = test::OpaqueBlock(33, 253);
  Bytes second = test::OpaqueBlock(34, 7);
  twoBlocks.insert(twoBlocks.end(), second.begin(), second.end());
  LayerPlan v10two = v10;
  v10two.beforeBitmapInfo = twoBlocks;

  const struct {
    const char* what;
    uint16_t major;
    LayerPlan middle;
    const char* events;
  } cases[] = {
      {"group layer", 8, other(5), "B1LE B2E B3LLLE "},
      {"layer type 0", 8, other(0), "B1LE B2E B3LLLE "},
      {"layer type 6", 8, other(6), "B1LE B2E B3LLLE "},
      {"layer type 200", 8, other(200), "B1LE B2E B3LLLE "},
      {"long text element", 6, test::VectorLayer("v", test::VectorExtensionV5({longText, {}})),
       "B1LE B2E B3LLLE "},
      {"short paint style part", 8,
       test::VectorLayer("v", test::VectorExtensionV5({shortStroke, {}})), "B1LE B2E B3LLLE "},
      {"shape type 6 with a body", 8,
       test::VectorLayer("v", test::VectorExtensionV5({typeSix, {}})), "B1LE B2E B3LLLE "},
      {"block 33 before the bitmap info", 10, v10, "B1LE B2LLE B3LLLE "},
      {"two blocks before the bitmap info", 10, v10two, "B1LE B2LLE B3LLLE "},
  };
  const LayerRect lastRect{0, 0, 1, 3};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<LayerPlan> layers = ThreeRasterLayers();
    layers[1] = c.middle;
    Bank bank = MakeBank(c.major, layers);
    RecordingHost host;
    FioReadRequest request = host.Request(ModeLayers);
    EXPECT_EQ(ReadBank(bank, &request), 1);
    EXPECT_EQ(Events(host), c.events);
    auto begins = host.Events(LayerBegin);
    ASSERT_EQ(begins.size(), 3u);
    EXPECT_EQ(V(begins[1]->extra.layerType), c.middle.layerType);
    EXPECT_EQ(V(begins[1]->extra.hasRaster), c.middle.layerType == 1 ? 1u : 0u);
    // The last layer's pixels (and the middle one's, when it is raster).
    std::vector<const LayerCall*> lines;
    for (const LayerCall& e : host.layerEvents)
      if (e.event == LayerLine) lines.push_back(&e);
    ASSERT_GE(lines.size(), 3u);
    for (int32_t row = 0; row < 3; ++row)
      EXPECT_EQ(lines[lines.size() - 3 + size_t(row)]->bytes, RasterRow(lastRect, 3, row));
    if (c.middle.layerType == 1) {
      EXPECT_EQ(lines[1]->bytes, RasterRow(c.middle.image, 5, 0));
      EXPECT_EQ(lines[2]->bytes, RasterRow(c.middle.image, 5, 1));
    }
    // The other modes raise nothing for such a layer, and a full image of
    // the bank still finds its first raster layer.
    RecordingHost image;
    image.lineBitDepth = 24;
    FioReadRequest imageRequest = image.Request(ModeImage);
    Bank again = MakeBank(c.major, {c.middle, ThreeRasterLayers()[2]});
    EXPECT_EQ(ReadBank(again, &imageRequest), 1);
    EXPECT_TRUE(image.layerEvents.empty());
    ASSERT_EQ(image.lines.size(), 64u);  // the canvas height
    const Bytes first = c.middle.layerType == 1 ? RasterRow(c.middle.image, 5, 0)
                                                : RasterRow(lastRect, 3, 0);
    EXPECT_EQ(Bytes(image.lines[0].bytes.begin(), image.lines[0].bytes.begin() + 3),
              Bytes(first.begin(), first.begin() + 3));
  }
}

TEST_F(LayerBankTest, DeclaredLayerLengthsDecideWhereTheNextLayerIs) {
  // A layer block longer than its contents: the bytes after them are passed
  // over. A declared end beyond the file ends the bank like a short read.
  LayerPlan padded = test::VectorLayer("v", test::VectorExtensionV5({{}}));
  padded.extension.insert(padded.extension.end(), 40, 0x7E);  // "~~~": looks like nothing
  std::vector<LayerPlan> layers = ThreeRasterLayers();
  layers[1] = padded;
  Bank bank = MakeBank(5, layers);
  RecordingHost host;
  FioReadRequest request = host.Request(ModeLayers);
  EXPECT_EQ(ReadBank(bank, &request), 1);
  EXPECT_EQ(Events(host), "B1LE B2E B3LLLE ");

  // The first layer's length is raised past the end of the file: it is
  // delivered, and the bank then ends with 0.
  Bank beyond = MakeBank(5, ThreeRasterLayers());
  beyond.bytes[6] = 0xFF;
  beyond.bytes[9] = 0x7F;
  RecordingHost host2;
  FioReadRequest request2 = host2.Request(ModeLayers);
  EXPECT_EQ(ReadBank(beyond, &request2), 0);
  EXPECT_EQ(Events(host2), "B1LE ");

  // A length of 0 does not hold the layer's info: nothing of a layer is
  // read past its end, so the bank ends with 0 before announcing it.
  Bank zero = MakeBank(5, ThreeRasterLayers());
  for (int i = 6; i < 10; ++i) zero.bytes[size_t(i)] = 0;
  RecordingHost host3;
  FioReadRequest request3 = host3.Request(ModeLayers);
  EXPECT_EQ(ReadBank(zero, &request3), 0);
  EXPECT_EQ(Events(host3), "");
}

// Offsets of the channel block headers in a bank (the same 6 leading bytes
// in both header forms); the packed length sits 14 bytes into each block.
std::vector<size_t> ChannelBlocks(const Bytes& bytes) {
  const uint8_t head[] = {0x7E, 0x42, 0x4B, 0x00, 0x05, 0x00};
  std::vector<size_t> at;
  for (auto it = bytes.begin(); (it = std::search(it, bytes.end(), head, head + 6)) != bytes.end();
       ++it)
    at.push_back(size_t(it - bytes.begin()));
  return at;
}

TEST_F(LayerBankTest, NothingOfALayerIsReadPastItsBlock) {
  // Layer 1's channels may not reach into the layers after it: a bitmap
  // info chunk that claims the bytes up to layer 2's channels, or a packed
  // length that runs into layer 2. The layer's channels end as on a short
  // read (LayerBegin without LayerEnd); version 4 and later go on at the
  // layer's declared end, version 3 ends the bank as after any failed layer.
  enum Patch { kBitmapInfoReachesLayer2, kPackedLengthReachesLayer2 };
  const struct {
    uint16_t major;
    Patch patch;
    int32_t result;
    const char* events;
  } cases[] = {
      {5, kBitmapInfoReachesLayer2, 1, "B1B2LLE B3LLLE "},
      {5, kPackedLengthReachesLayer2, 1, "B1B2LLE B3LLLE "},
      {3, kPackedLengthReachesLayer2, 0, "B1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.major << ", patch " << c.patch);
    Bank bank = MakeBank(c.major, ThreeRasterLayers());
    const std::vector<size_t> channels = ChannelBlocks(bank.bytes);
    ASSERT_EQ(channels.size(), 9u);  // three colour channels a layer
    if (c.patch == kBitmapInfoReachesLayer2)
      test::PatchU32(bank.bytes, channels[0] - test::kBitmapInfoBytes,
                     uint32_t(test::kBitmapInfoBytes + channels[3] - channels[0]));
    else
      test::PatchU32(bank.bytes, channels[0] + test::kPackedLengthAt,
                     uint32_t(channels[4] - channels[0]));
    RecordingHost host;
    FioReadRequest request = host.Request(ModeLayers);
    EXPECT_EQ(ReadBank(bank, &request), c.result);
    EXPECT_EQ(Events(host), c.events);
    EXPECT_EQ(request.stopReason, StopReason::kShortRead);
  }
}

TEST_F(LayerBankTest, BadInputEndsTheBankWithZero) {
  // Cut at every byte: 0 or a complete first layer, never a crash or a leak.
  for (uint16_t major : {3, 5}) {
    std::vector<LayerPlan> layers = ThreeRasterLayers();
    layers[1] = test::VectorLayer("v", test::VectorExtensionV5({test::ShapePlan{}}));
    if (major == 3) layers[1] = ThreeRasterLayers()[1];
    Bank whole = MakeBank(major, layers);
    for (size_t cut = 0; cut + 32 < whole.bytes.size(); cut += 3) {
      Bank bank = whole;
      bank.bytes.resize(cut);
      RecordingHost host;
      FioReadRequest request = host.Request(ModeLayers);
      EXPECT_EQ(ReadBank(bank, &request), 0) << major << " cut " << cut;
    }
  }
}

// Why a damaged bank's read stops, in both forms.
TEST_F(LayerBankTest, StopReasonSaysWhyTheReadEnded) {
  enum Damage { kCutInHeader, kWrongLayerId, kCutInChannelData, kUnknownChannelType, kHostSaysStop };
  const struct {
    Damage damage;
    StopReason why;
  } cases[] = {{kCutInHeader, StopReason::kShortRead},
               {kWrongLayerId, StopReason::kBadBlockHeader},
               {kCutInChannelData, StopReason::kShortRead},
               {kUnknownChannelType, StopReason::kUnknownBlock},
               {kHostSaysStop, StopReason::kHostStopped}};
  for (uint16_t major : {3, 5}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "version " << major << ", damage " << c.damage);
      LayerPlan layer = test::RasterLayer("x", {0, 0, 3, 2}, 8, 7);
      if (c.damage == kUnknownChannelType) layer.channels[0].channelType = 7;
      Bank bank = MakeBank(major, {layer}, 8);
      if (c.damage == kCutInHeader) bank.bytes.resize(8);
      if (c.damage == kWrongLayerId) bank.bytes[4] = 99;  // the block id of the layer header
      if (c.damage == kCutInChannelData) bank.bytes.resize(bank.bytes.size() - 32 - 3);
      RecordingHost host;
      // From the first line on (version 3 takes LayerEnd's answer as the result).
      if (c.damage == kHostSaysStop)
        host.onLayer = [](const LayerCall&, size_t n) { return n >= 1 ? 0 : 1; };
      FioReadRequest request = host.Request(ModeLayers);
      EXPECT_EQ(ReadBank(bank, &request), 0);
      EXPECT_EQ(request.stopReason, c.why);
    }
  }
}

// Each allocation of the read failing in turn, counted by what it costs: a
// name that cannot be copied is left out and the read ends with 1 and no
// stop; a failure in a layer before the last stops that layer for memory
// and the version 4 bank reads on to 1; a failure in the last layer ends the
// read with 0 for memory. Every run frees what it allocated.
TEST_F(LayerBankTest, EveryAllocationFailureReturnsCleanly) {
  std::vector<LayerPlan> layers = ThreeRasterLayers();
  layers[0].channels.push_back(test::MaskChannel(1, layers[0].image, 4));
  layers.insert(layers.begin() + 1, test::AdjustmentLayer("adj", 1));
  // Four names; the layers' planes (raw: band buffers) and line buffers
  // (a compressed first layer's mask reuses a colour plane's buffer of its
  // size; compressed channels allocate more to inflate).
  const struct {
    uint16_t compression;
    std::map<std::string, int> kinds;
  } cases[] = {
      {0, {{"name left out", 4}, {"layer stopped", 12}, {"read ends", 6}}},
      {2, {{"name left out", 4}, {"layer stopped", 18}, {"read ends", 9}}},
  };
  for (const auto& c : cases) {
    std::map<std::string, int> kinds;
    for (uint32_t n = 1;; ++n) {
      Bank bank = MakeBank(5, layers, 24, c.compression);
      RecordingHost host;
      FioReadRequest request = host.Request(ModeLayers);
      WinStubResetControls();
      WinStubFailAllocationAt(n);
      int32_t result = ReadBank(bank, &request);
      bool failed = WinStubAllocationCalls() >= n;
      WinStubFailAllocationAt(0);
      EXPECT_EQ(WinStubLiveBlocks(), liveBlocks_) << "allocation " << n;
      if (!failed) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(request.stopReason, StopReason::kNone);
        break;
      }
      if (result == 1 && request.stopReason == StopReason::kNone)
        ++kinds["name left out"];
      else if (request.stopReason == StopReason::kNoMemory)
        ++kinds[result == 1 ? "layer stopped" : "read ends"];
      else
        ++kinds["result " + std::to_string(result) + ", another stop"];
    }
    EXPECT_EQ(kinds, c.kinds) << "compression " << c.compression;
  }
}

}  // namespace
}  // namespace k32psp
