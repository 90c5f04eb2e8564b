// The JPEG library stand-in (libjpeg-turbo): output layout, bounds, and
// refusal of what it cannot decode.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/kjpglib/jpeg_scans.h"
#include "platform/kjpglib/kJpgLib.h"
#include "tests/support/jpeg_fixture.h"

namespace k32psp::test {
namespace {

// A pixel buffer with guard bytes after the length given to the library.
constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

struct Decode {
  JpegSource source{};
  JpegTarget target{};
  std::vector<uint8_t> buffer;
  int32_t result = -1;

  Decode(const std::vector<uint8_t>& jpeg, uint32_t pixelLength) {
    buffer.assign(pixelLength + kGuard, kGuardByte);
    std::memset(buffer.data(), 0, pixelLength);
    source.targetSize = kJpegTargetSize;
    source.compressedLength = uint32_t(jpeg.size());
    source.data = jpeg.data();
    target.pixelLength = pixelLength;
    target.pixels = buffer.data();
    result = kJpgDecompress(&source, kJpegNoOptions, &target);
  }
  bool GuardIntact() const {
    for (size_t i = target.pixelLength; i < buffer.size(); ++i)
      if (buffer[i] != kGuardByte) return false;
    return true;
  }
};

struct Case {
  const char* name;
  uint32_t width, height, components;
  bool progressive;
};

class KJpgLibFormats : public ::testing::TestWithParam<Case> {};

TEST_P(KJpgLibFormats, DecodesIntoTheGivenBufferAsPackedRows) {
  const Case& c = GetParam();
  const std::vector<uint8_t> jpeg =
      EncodeJpeg(GradientImage(c.width, c.height, c.components), c.progressive);
  const JpegImage reference = DecodeJpegReference(jpeg);
  const uint32_t length = c.width * c.height * c.components;

  Decode d(jpeg, length);
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.target.pixels, d.buffer.data());  // no buffer of its own
  EXPECT_EQ(d.target.stride, c.width * c.components);
  EXPECT_EQ(d.target.head.width, c.width);
  EXPECT_EQ(d.target.head.height, c.height);
  EXPECT_EQ(d.target.head.components, c.components);
  EXPECT_EQ(d.target.head.rowsWritten, c.height);
  EXPECT_TRUE(std::equal(reference.pixels.begin(), reference.pixels.end(), d.buffer.begin()));
  EXPECT_TRUE(d.GuardIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, KJpgLibFormats,
    ::testing::Values(Case{"grey_baseline", 37, 21, 1, false},
                      Case{"grey_progressive", 37, 21, 1, true},
                      Case{"colour_baseline", 150, 113, 3, false},
                      Case{"colour_progressive", 150, 113, 3, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(KJpgLib, ColourComesOutRedGreenBlue) {
  // A pure red picture: the first byte of each pixel is the high one.
  JpegImage red;
  red.width = red.height = 16;
  red.components = 3;
  for (uint32_t i = 0; i < 256; ++i) red.pixels.insert(red.pixels.end(), {250, 0, 0});
  Decode d(EncodeJpeg(red, false, 95), 16 * 16 * 3);
  ASSERT_EQ(d.result, 1);
  EXPECT_GT(d.buffer[0], 200);
  EXPECT_LT(d.buffer[2], 50);
}

TEST(KJpgLib, RefusesPicturesLargerThanTheBufferWithoutWritingIt) {
  // The decoder's work follows the picture, not the rows kept: a picture
  // whose pixels do not all fit is not decoded at all.
  const std::vector<uint8_t> jpeg = EncodeJpeg(GradientImage(40, 30, 3), true);
  const uint32_t stride = 40 * 3;
  for (uint32_t length : {1u, stride - 1, stride, stride * 10 + 7, stride * 30 - 1}) {
    SCOPED_TRACE(length);
    Decode d(jpeg, length);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.target.stride, 0u);
    EXPECT_EQ(d.target.head.rowsWritten, 0u);
    for (uint32_t i = 0; i < length; ++i) ASSERT_EQ(d.buffer[i], 0) << i;
    EXPECT_TRUE(d.GuardIntact());
  }
  Decode whole(jpeg, stride * 30);
  EXPECT_EQ(whole.result, 1);
  EXPECT_EQ(whole.target.head.rowsWritten, 30u);
}

TEST(KJpgLib, RefusesWhatItCannotDecodeWithStrideZero) {
  const std::vector<uint8_t> good = EncodeJpeg(GradientImage(16, 16, 3), false);
  std::vector<uint8_t> notJpeg(200, 0x42);
  std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 20);
  std::vector<uint8_t> badMarker = good;
  badMarker[1] = 0x00;  // SOI marker broken
  for (const std::vector<uint8_t>* bytes : {&notJpeg, &headerOnly, &badMarker}) {
    Decode d(*bytes, 16 * 16 * 3);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.target.stride, 0u);
    EXPECT_TRUE(d.GuardIntact());
  }
}

TEST(KJpgLib, TruncatedStreamDecodesWithoutReadingPastIt) {
  // The stream is copied into a block of exactly its length, so that a read
  // past it is caught.
  const std::vector<uint8_t> full = EncodeJpeg(GradientImage(64, 64, 3), true);
  for (size_t keep : {full.size() / 4, full.size() / 2, full.size() - 2}) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + keep);
    Decode d(cut, 64 * 64 * 3);
    EXPECT_TRUE(d.GuardIntact());
    EXPECT_TRUE(d.target.stride == 0 || d.target.stride == 64 * 3);
  }
}

TEST(KJpgLib, RefusesStreamsOfTooManyScans) {
  // 1 + 63 = 64 scans decode; 1 + 63 x 2 = 127 are refused, so that a
  // stream of thousands of scans cannot keep the host busy.
  const JpegImage grey = GradientImage(24, 16, 1);
  Decode few(EncodeJpegManyScans(grey, 0), 24 * 16);
  EXPECT_EQ(few.result, 1);
  EXPECT_EQ(few.target.stride, 24u);
  Decode many(EncodeJpegManyScans(grey, 1), 24 * 16);
  EXPECT_EQ(many.result, 0);
  EXPECT_EQ(many.target.stride, 0u);
}

TEST(KJpgLib, MarkerWalkReadsTheFrameAndCountsTheScans) {
  const std::vector<uint8_t> colour = EncodeJpeg(GradientImage(150, 113, 3), true);
  const kjpg::StreamLayout c = kjpg::ReadLayout(colour.data(), uint32_t(colour.size()), 64);
  EXPECT_TRUE(c.hasFrame);
  EXPECT_EQ(c.width, 150u);
  EXPECT_EQ(c.height, 113u);
  EXPECT_EQ(c.components, 3u);
  EXPECT_GT(c.scans, 1u);
  const std::vector<uint8_t> grey = EncodeJpegManyScans(GradientImage(24, 16, 1), 0);
  const kjpg::StreamLayout g = kjpg::ReadLayout(grey.data(), uint32_t(grey.size()), 64);
  EXPECT_EQ(g.components, 1u);
  EXPECT_EQ(g.scans, 64u);
  // Cut inside the frame header, or not a JPEG: no frame.
  EXPECT_FALSE(kjpg::ReadLayout(colour.data(), 24, 64).hasFrame);
  const std::vector<uint8_t> junk(300, 0x5A);
  EXPECT_FALSE(kjpg::ReadLayout(junk.data(), uint32_t(junk.size()), 64).hasFrame);
}

TEST(KJpgLib, DecodingEffortIsScansTimesPixels) {
  const struct {
    uint32_t scans, width, height;
    bool accepted;
  } cases[] = {
      {64, 4096, 4096, true},    // 2^30: the whole budget
      {65, 64, 64, false},       // the scan limit
      {16, 8192, 8192, true},
      {17, 8192, 8192, false},
      {1, 65535, 16384, true},   // one pass over the largest frames
      {1, 65535, 16385, false},
      {1, 0, 16, false},         // no pixels: nothing to decode
  };
  for (const auto& c : cases) {
    kjpg::StreamLayout layout{true, c.width, c.height, 3, c.scans, false};
    EXPECT_EQ(kjpg::WithinLimits(layout), c.accepted)
        << c.scans << " scans of " << c.width << " x " << c.height;
  }
}

TEST(KJpgLib, ChecksItsArguments) {
  const std::vector<uint8_t> jpeg = EncodeJpeg(GradientImage(8, 8, 1), false);
  std::vector<uint8_t> pixels(64);
  JpegSource source{kJpegTargetSize, uint32_t(jpeg.size()), jpeg.data()};
  JpegTarget target{};
  target.pixelLength = 64;
  target.pixels = pixels.data();

  EXPECT_EQ(kJpgDecompress(nullptr, 0, &target), 0);
  EXPECT_EQ(kJpgDecompress(&source, 0, nullptr), 0);
  JpegSource wrongSize = source;
  wrongSize.targetSize = 40;
  EXPECT_EQ(kJpgDecompress(&wrongSize, 0, &target), 0);
  JpegSource empty = source;
  empty.compressedLength = 0;
  EXPECT_EQ(kJpgDecompress(&empty, 0, &target), 0);
  JpegTarget noBuffer{};
  noBuffer.pixelLength = 64;
  EXPECT_EQ(kJpgDecompress(&source, 0, &noBuffer), 0);
  EXPECT_EQ(noBuffer.stride, 0u);

  EXPECT_EQ(kJpgDecompress(&source, 0, &target), 1);
  EXPECT_EQ(target.stride, 8u);
}

}  // namespace
}  // namespace k32psp::test
