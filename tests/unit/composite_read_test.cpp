// Thumbnail and full-image reads of composites (version 4 and later) and of
// version 3 thumbnail blocks, through kFioGetFileData and kFioFileRead.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "container/psp_format.h"
#include "layers/layer_record.h"
#include "platform/winstub/winstub.h"
#include "plugin/exports.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/module_harness.h"
#include "tests/support/psp_blocks.h"
#include "tests/support/recording_host.h"

namespace k32psp::test {
namespace {

using Bytes = std::vector<uint8_t>;

class CompositeRead : public ::k32psp::test::LeakCheckedTest {
 protected:
  // Scans the file, reads it in mode as a host does, and releases the
  // record. The record as it stood after the read is kept in `data`.
  int32_t Read(const Bytes& bytes, ReadMode mode, uint16_t lineBitDepth) {
    TempFile file(bytes);
    HGLOBAL record = GetFileDataAt(file.path());
    EXPECT_NE(record, FailedRecord());
    host.Clear();
    host.lineBitDepth = lineBitDepth;
    host.params = FioReadParams{};
    if (mode == ModeImage) host.params.fullImage = 1;
    else host.params.thumbnail = 1;
    HFILE handle = _lopen(file.path().c_str(), OF_READ);
    int32_t result = kFioFileRead(handle, 0, record, &host.params,
                                  &RecordingHost::LineCallback, 0);
    _lclose(handle);
    data = ReadRecord(record);
    ReleaseRecord(record);
    return result;
  }

  RecordingHost host;
  FioFileData data{};
};

Channel Plane(uint16_t bitmapType, uint16_t channelType, size_t size, uint8_t value) {
  return Channel{bitmapType, channelType, Bytes(size, value)};
}

Composite ChannelComposite(int32_t w, int32_t h, uint16_t bitDepth, uint16_t type, uint8_t value) {
  Composite c{.width = w, .height = h, .bitDepth = bitDepth, .type = type};
  const size_t n = size_t(w) * size_t(h);
  if (bitDepth == 24) {
    for (uint16_t ch = 1; ch <= 3; ++ch)
      c.channels.push_back(Plane(kBitmapComposite, ch, n, uint8_t(value + ch)));
  } else {
    c.channels.push_back(Plane(kBitmapComposite, 0, n, value));
  }
  return c;
}

Composite JpegComposite(const Bytes& jpeg, int32_t w, int32_t h, uint16_t bitDepth, uint16_t type) {
  Composite c{.width = w, .height = h, .bitDepth = bitDepth, .type = type, .jpeg = true};
  c.jpegData = jpeg;
  c.jpegBitmapType = kBitmapThumbnail;
  return c;
}

Bytes FileWithBank(const std::vector<Composite>& composites, int32_t w, int32_t h,
                   uint16_t bitDepth = 24) {
  PspWriter f(5);
  AddImageAttributes(f, ImageAttributes{w, h, 72.0, 1, 0, bitDepth, 2});
  AddCompositeBank(f, composites);
  return f.bytes();
}

TEST_F(CompositeRead, ChannelImageAndJpegThumbnailEachReadAlone) {
  const Bytes jpeg = EncodeJpeg(GradientImage(150, 113, 3), false);
  const JpegImage thumb = DecodeJpegReference(jpeg);
  const Bytes file = FileWithBank(
      {ChannelComposite(640, 480, 24, 0, 10), JpegComposite(jpeg, 150, 113, 24, 1)}, 640, 480);

  // The thumbnail: the channel composite is skipped, the JPEG decoded.
  EXPECT_EQ(Read(file, ModeThumbnail, 24), 1);
  ASSERT_EQ(host.lines.size(), 113u);
  for (size_t y = 0; y < 113; ++y) {
    ASSERT_EQ(host.lines[y].planeKind, kPlaneImage);
    ASSERT_EQ(host.lines[y].width, 150);
    ASSERT_TRUE(std::equal(host.lines[y].bytes.begin(), host.lines[y].bytes.end(),
                           thumb.pixels.begin() + y * 450))
        << "row " << y;
  }

  // The image: 480 lines of 640 pixels, red 11, green 12, blue 13.
  host.AnswerLine(479, 4);
  EXPECT_EQ(Read(file, ModeImage, 24), 4);
  ASSERT_EQ(host.lines.size(), 480u);
  EXPECT_EQ(host.lines[0].bytes.size(), 1920u);
  EXPECT_EQ(host.lines[0].width, 640);
  EXPECT_EQ(host.lines[479].bytes[0], 11);
  EXPECT_EQ(host.lines[479].bytes[1], 12);
  EXPECT_EQ(host.lines[479].bytes[1919], 13);
}

TEST_F(CompositeRead, JpegImageCompositeIsNeverReadForTheThumbnail) {
  // The image composite's JPEG data is not a JPEG: reading it would fail.
  const Bytes file = FileWithBank(
      {ChannelComposite(12, 9, 8, 1, 77), JpegComposite(Bytes(40, 0x11), 640, 480, 24, 0)}, 640,
      480, 8);
  EXPECT_EQ(Read(file, ModeThumbnail, 8), 1);
  ASSERT_EQ(host.lines.size(), 9u);
  EXPECT_EQ(host.lines[0].bytes, Bytes(12, 77));
  EXPECT_EQ(Read(file, ModeImage, 24), 0);
  EXPECT_TRUE(host.lines.empty());
}

TEST_F(CompositeRead, ImageCompositeBeyondTheCanvasOrEmptyIsRefused) {
  // The host sizes its buffers from the record's canvas, here 20 x 10.
  struct Case {
    const char* what;
    int32_t width, height;
    int32_t result;
  } cases[] = {
      {"the canvas's size", 20, 10, 1},
      {"smaller than the canvas", 20, 9, 1},
      {"one pixel wider", 21, 10, 0},
      {"one row taller", 20, 11, 0},
      {"width 0", 0, 10, 0},
      {"height 0", 20, 0, 0},
      {"negative height", 20, -10, 0},
  };
  for (bool asJpeg : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (asJpeg ? ", JPEG" : ", channels"));
      // Pixels for the declared size where it has any.
      const uint32_t w = uint32_t(std::max(c.width, 1)), h = uint32_t(std::max(c.height, 1));
      Composite declared = asJpeg ? JpegComposite(EncodeJpeg(GradientImage(w, h, 3), false),
                                                  c.width, c.height, 24, 0)
                                  : ChannelComposite(int32_t(w), int32_t(h), 24, 0, 5);
      declared.width = c.width;
      declared.height = c.height;
      EXPECT_EQ(Read(FileWithBank({declared}, 20, 10), ModeImage, 24), c.result);
      // A delivered composite fills the canvas's 10 lines.
      EXPECT_EQ(host.lines.size(), c.result ? 10u : 0u);
    }
  }
}

TEST_F(CompositeRead, LastCompositeOfAKindIsTheOneDelivered) {
  // Two thumbnails and two image composites, the last of each kind wins;
  // a composite type of 2 is an image composite.
  const Bytes file =
      FileWithBank({ChannelComposite(4, 3, 8, 1, 1), ChannelComposite(6, 5, 8, 2, 2),
                    ChannelComposite(7, 2, 8, 1, 3), ChannelComposite(6, 5, 8, 0, 4)},
                   6, 5, 8);
  EXPECT_EQ(Read(file, ModeThumbnail, 8), 1);
  ASSERT_EQ(host.lines.size(), 2u);
  EXPECT_EQ(host.lines[1].bytes, Bytes(7, 3));
  EXPECT_EQ(data.thumbnailCompositeIndex, 2);

  EXPECT_EQ(Read(file, ModeImage, 8), 1);
  ASSERT_EQ(host.lines.size(), 5u);
  EXPECT_EQ(host.lines[0].bytes, Bytes(6, 4));

  // With only the type 2 composite, the image read takes it.
  const Bytes typeTwo = FileWithBank({ChannelComposite(6, 5, 8, 2, 9)}, 6, 5, 8);
  EXPECT_EQ(Read(typeTwo, ModeImage, 8), 1);
  ASSERT_EQ(host.lines.size(), 5u);
  EXPECT_EQ(host.lines[4].bytes, Bytes(6, 9));
}

TEST_F(CompositeRead, PaletteBlockOfTheDeliveredCompositeIsReadAgain) {
  Composite paletted = ChannelComposite(5, 4, 8, 1, 3);
  paletted.palette = ColourPalette(256);
  const Bytes withPalette = FileWithBank({paletted}, 5, 4, 8);
  EXPECT_EQ(Read(withPalette, ModeThumbnail, 8), 1);
  EXPECT_EQ(host.lines.size(), 4u);
  EXPECT_NE(data.thumbnail.palette, nullptr);
  EXPECT_EQ(host.lines[3].bytes, Bytes(5, 3));

  // A grey ramp makes the thumbnail greyscale; its lines come all the same.
  Composite grey = ChannelComposite(5, 4, 8, 1, 6);
  grey.palette = GreyRamp();
  EXPECT_EQ(Read(FileWithBank({grey}, 5, 4, 8), ModeThumbnail, 8), 1);
  EXPECT_EQ(data.thumbnail.imageType, kImageTypeGrey);
  EXPECT_EQ(host.lines.size(), 4u);
}

TEST_F(CompositeRead, JpegCompositeAtEightBitsIsGrey) {
  const Bytes jpeg = EncodeJpeg(GradientImage(33, 17, 1), true);
  const JpegImage expected = DecodeJpegReference(jpeg);
  const Bytes file = FileWithBank({JpegComposite(jpeg, 33, 17, 8, 1)}, 33, 17);
  EXPECT_EQ(Read(file, ModeThumbnail, 8), 1);
  ASSERT_EQ(host.lines.size(), 17u);
  for (size_t y = 0; y < 17; ++y)
    ASSERT_TRUE(std::equal(host.lines[y].bytes.begin(), host.lines[y].bytes.end(),
                           expected.pixels.begin() + y * 33));
}

TEST_F(CompositeRead, CompositeMaskFollowsAsASecondRunOfLines) {
  Composite c = ChannelComposite(3, 2, 8, 0, 5);
  c.channels.push_back(Plane(kBitmapTransparencyMask, 0, 6, 200));
  EXPECT_EQ(Read(FileWithBank({c}, 3, 2, 8), ModeImage, 8), 1);
  EXPECT_EQ(host.Rows(kPlaneImage), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(host.Rows(kPlaneTransparencyMask), (std::vector<int32_t>{0, 1}));
}

// The transparency channel of a channel composite (bitmap type 9 for the
// image, 6 for the thumbnail) is that composite's transparency mask: one
// run of image lines, then one of 8-bit mask lines, counted as a mask.
TEST_F(CompositeRead, CompositeTransparencyChannelsAreMasks) {
  const struct {
    ReadMode mode;
    uint16_t compositeType;
    uint16_t bitmapType;
  } cases[] = {{ModeImage, 0, kBitmapCompositeTransparencyMask},
               {ModeThumbnail, 1, kBitmapThumbnailTransparencyMask}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bitmapType);
    Composite rgb = ChannelComposite(4, 3, 24, c.compositeType, 40);
    Bytes alpha(12);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(i * 20);
    rgb.channels.push_back(Channel{c.bitmapType, 0, alpha});
    EXPECT_EQ(Read(FileWithBank({rgb}, 4, 3, 24), c.mode, 24), 1);
    EXPECT_EQ(host.Rows(kPlaneImage), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(host.Rows(kPlaneTransparencyMask), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(host.lines.size(), 6u);
    EXPECT_EQ(host.lines[0].bytes, (Bytes{41, 42, 43, 41, 42, 43, 41, 42, 43, 41, 42, 43}));
    for (size_t row = 0; row < 3; ++row)
      EXPECT_EQ(host.lines[3 + row].bytes,
                Bytes(alpha.begin() + long(row * 4), alpha.begin() + long(row * 4 + 4)));
    EXPECT_EQ(data.maskCount, 1u);
  }
}

TEST_F(CompositeRead, HostStopEndsTheReadWithItsResult) {
  const Bytes jpeg = EncodeJpeg(GradientImage(16, 16, 3), false);
  host.AnswerLine(5, -2);
  EXPECT_EQ(Read(FileWithBank({JpegComposite(jpeg, 16, 16, 24, 1)}, 16, 16), ModeThumbnail, 24),
            -2);
  EXPECT_EQ(host.lines.size(), 6u);
}

TEST_F(CompositeRead, WithoutABankOrAThumbnailNothingIsDelivered) {
  // A later version with two layers and an image composite only: no
  // thumbnail composite, and no single layer to fall back on.
  const Bytes imageOnly = FileWithBank({ChannelComposite(2, 2, 8, 0, 1)}, 2, 2, 8);
  EXPECT_EQ(Read(imageOnly, ModeThumbnail, 8), 0);
  EXPECT_TRUE(host.lines.empty());
}

// Version 3 thumbnail blocks.

Bytes V3FileWithThumbnail(const ThumbnailV3& t, uint16_t fileCompression = 0) {
  PspWriter f(3);
  AddImageAttributes(f, ImageAttributes{10, 10, 72.0, 1, fileCompression, 24, 1});
  AddThumbnailV3(f, t);
  return f.bytes();
}

TEST_F(CompositeRead, VersionThreeThumbnailWithAndWithoutPalette) {
  ThumbnailV3 t;
  t.width = 6;
  t.height = 4;
  t.bitDepth = 8;
  t.palette = ColourPalette(256);
  t.channels.push_back(Plane(kBitmapThumbnail, 0, 24, 42));
  // The file says RLE; the thumbnail's own code (none) is the one used.
  EXPECT_EQ(Read(V3FileWithThumbnail(t, 1), ModeThumbnail, 8), 1);
  ASSERT_EQ(host.lines.size(), 4u);
  EXPECT_EQ(host.lines[0].planeKind, kPlaneImage);
  EXPECT_EQ(host.lines[3].bytes, Bytes(6, 42));
  EXPECT_NE(data.thumbnail.palette, nullptr);

  t.palette.clear();
  t.bitDepth = 24;
  t.channels = {Plane(kBitmapThumbnail, 1, 24, 1), Plane(kBitmapThumbnail, 2, 24, 2),
                Plane(kBitmapThumbnail, 3, 24, 3)};
  EXPECT_EQ(Read(V3FileWithThumbnail(t), ModeThumbnail, 24), 1);
  ASSERT_EQ(host.lines.size(), 4u);
  EXPECT_EQ(host.lines[2].bytes, (Bytes{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}));
}

TEST_F(CompositeRead, VersionThreeFileWithoutThumbnailDeliversNothing) {
  PspWriter f(3);
  AddImageAttributes(f, ImageAttributes{10, 10, 72.0, 1, 0, 24, 1});
  EXPECT_EQ(Read(f.bytes(), ModeThumbnail, 24), 0);
  EXPECT_TRUE(host.lines.empty());
}

}  // namespace
}  // namespace k32psp::test
