// General image attributes, the code maps and the resolution conversion.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "container/readers.h"
#include "tests/support/psp_blocks.h"
#include "tests/support/scan_host.h"

namespace k32psp::test {
namespace {

TEST(ScanAttributes, Version3Example) {
  PspWriter w(3);
  ImageAttributes a;
  a.width = 640;
  a.height = 480;
  a.resolution = 72.0;
  a.metric = 1;
  a.compression = 1;
  a.bitDepth = 24;
  a.layerCount = 3;
  AddImageAttributes(w, a);
  ScannedFile file(w.bytes());
  ASSERT_TRUE(file.ok());
  const FioFileData& d = file.data();
  EXPECT_EQ(d.image.width, 640);
  EXPECT_EQ(d.image.height, 480);
  // Resolutions are stored as ten-thousandths of a dot per inch, so 72.0 with metric 1 becomes 72
  // * 10000 = 720000, and the one value read fills both axes.
  EXPECT_EQ(d.image.xResolution, 720000);
  EXPECT_EQ(d.image.yResolution, 720000);
  EXPECT_EQ(d.image.imageType, 2u);
  EXPECT_EQ(d.image.bitsPerPixel, 24u);
  // Reading the attributes block leaves this flag at 0 for the main image.
  EXPECT_EQ(d.image.present, 0u);
  EXPECT_EQ(d.compression, 2u);
  EXPECT_EQ(d.pspCompression, 1);
  EXPECT_EQ(d.pspBitDepth, 24);
  EXPECT_EQ(d.layerCount, 3);
}

// The writer here uses major version 5, whose attributes body takes 46 bytes against 38 in version
// 3.
TEST(ScanAttributes, Version4ReadsTheSameFieldsAfterTheChunkLength) {
  PspWriter w(5);
  ImageAttributes a;
  a.width = 320;
  a.height = 200;
  a.resolution = 28.346;
  a.metric = 2;
  a.compression = 2;
  a.bitDepth = 4;
  a.layerCount = 7;
  // dataLength 50: 46 read, 4 skipped, the next block follows.
  w.BeginBlock(0);
  ImageAttributesBody(w, a);
  w.Zeros(4);
  w.EndBlock();
  // The creator block shows where reading resumed: its position is right only if the 4 surplus
  // bytes were skipped.
  AddCreator(w, "next");
  DirectScan scan = ScanDirect(w.bytes());
  EXPECT_EQ(scan.result, 1);
  // A recorded position points past the block's own header: 36 for the file header, 10 + 50 for
  // the attributes block, 10 for the creator header, so 106.
  EXPECT_EQ(scan.data.creatorPos, 36u + 10 + 50 + 10);
  EXPECT_EQ(scan.data.image.width, 320);
  EXPECT_EQ(scan.data.image.height, 200);
  // Metric 2 is per centimetre: 28.346 * 2.54 * 10000 = 719988.4, truncated.
  EXPECT_EQ(scan.data.image.xResolution, 719988);
  EXPECT_EQ(scan.data.image.imageType, 8u);
  // Depth 4 is reported as 8 bits per pixel, while pspBitDepth keeps the depth as read.
  EXPECT_EQ(scan.data.image.bitsPerPixel, 8u);
  EXPECT_EQ(scan.data.compression, 10u);
  EXPECT_EQ(scan.data.layerCount, 7);
}

TEST(ScanAttributes, ABlockTooShortWritesNothing) {
  for (uint16_t major : {3, 5}) {
    PspWriter w(major);
    w.BeginBlock(0);
    ImageAttributesBody(w, ImageAttributes{640, 480, 72.0, 1, 1, 24, 3});
    w.EndBlock();
    std::vector<uint8_t> bytes = w.bytes();
    // Drops the last byte of the body after its length was written, so the header still claims the
    // full block but only 37 or 45 bytes remain.
    bytes.pop_back();
    DirectScan scan = ScanDirect(bytes);
    EXPECT_EQ(scan.result, 0);
    // The width bytes are all present, yet the width stays 0: no field is stored unless the whole
    // body could be read.
    EXPECT_EQ(scan.data.image.width, 0);
    EXPECT_EQ(scan.data.layerCount, 0);
  }
}

TEST(ScanAttributes, ResolutionConversion) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The product is truncated to a 64-bit integer and its low 32 bits are kept: 300000.0 gives
  // 3000000000, which reads as -1294967296. NaN, infinities and products outside the 64-bit range
  // give 0.
  struct Case {
    double resolution;
    uint8_t metric;
    int32_t expected;
  } cases[] = {
      {72.0, 1, 720000},
      {72.0, 0, 720000},
      {72.0, 7, 720000},         // every metric but 2 is per inch
      {28.346, 2, 719988},       // 719988.4 truncated
      {118.11, 2, 2999994},      // the product rounds to 2999994.0 as a double
      {-0.00005, 1, 0},          // truncated toward zero
      {-1.5, 1, -15000},
      {300000.0, 1, int32_t(3000000000u)},           // low 32 bits
      {1e15, 1, 0},                                   // 1e19 is beyond the 64-bit range
      {9.2e14, 1, int32_t(uint32_t(9200000000000000000ull))},  // below 2^63: low bits
      {nan, 1, 0},
      {inf, 1, 0},
      {-inf, 2, 0},
      {-1e300, 1, 0},
  };
  for (const Case& c : cases) {
    // The cast makes the metric print as a number, since a uint8_t would be streamed as a
    // character.
    SCOPED_TRACE(testing::Message() << c.resolution << " metric " << int(c.metric));
    EXPECT_EQ(ConvertResolution(c.resolution, c.metric), c.expected);
  }
}

TEST(ScanAttributes, BitDepthAndCompressionMaps) {
  // A depth outside 1, 4, 8 and 24 maps to ~0u in both fields.
  struct Depth {
    uint16_t depth;
    uint32_t imageType, bitsPerPixel;
  } depths[] = {{1, 64, 1},   {4, 8, 8},   {8, 4, 8},   {24, 2, 24},
                {16, ~0u, ~0u}, {0, ~0u, ~0u}, {32, ~0u, ~0u}};
  for (const Depth& d : depths) {
    BitDepthMapping m = MapBitDepth(d.depth);
    EXPECT_EQ(m.imageType, d.imageType) << d.depth;
    EXPECT_EQ(m.bitsPerPixel, d.bitsPerPixel) << d.depth;
  }
  // Indexed by the file's compression code. Codes from 4 up give 0, the same as code 0, so only
  // pspCompression tells them apart.
  const uint32_t hostCodes[] = {0, 2, 10, 5, 0, 0, 0, 0};
  for (uint16_t code = 0; code < 8; ++code) EXPECT_EQ(MapCompression(code), hostCodes[code]);
  EXPECT_EQ(MapCompression(0xFFFF), 0u);

  // Unknown codes are stored as read.
  PspWriter w(3);
  AddImageAttributes(w, ImageAttributes{1, 1, 72.0, 1, 7, 16, 0});
  DirectScan scan = ScanDirect(w.bytes());
  EXPECT_EQ(scan.data.pspCompression, 7);
  EXPECT_EQ(scan.data.compression, 0u);
  EXPECT_EQ(scan.data.pspBitDepth, 16);
  EXPECT_EQ(scan.data.image.imageType, ~0u);
  EXPECT_EQ(scan.data.image.bitsPerPixel, ~0u);
}

TEST(ScanAttributes, CreatorBlockOfLengthZero) {
  PspWriter w(5);
  w.BeginBlock(1);
  w.EndBlock();
  AddSelection(w);
  DirectScan scan = ScanDirect(w.bytes());
  EXPECT_EQ(scan.result, 1);
  // With no data, the creator position 36 + 10 = 46 is also where the selection header starts;
  // that header's 10 bytes lead to 56.
  EXPECT_EQ(scan.data.creatorPos, 46u);
  EXPECT_EQ(scan.data.selectionPos, 56u);
}

TEST(ScanAttributes, ALaterBlockOverwritesThePaletteVerdict) {
  // A grey top-level palette first, then the attributes: the mapped type wins.
  PspWriter w(5);
  AddPalette(w, GreyRamp());
  AddImageAttributes(w, ImageAttributes{1, 1, 72.0, 1, 0, 8, 0});
  DirectScan scan = ScanDirect(w.bytes());
  // 4 is what depth 8 maps to.
  EXPECT_EQ(scan.data.image.imageType, 4u);
}

}  // namespace
}  // namespace k32psp::test
