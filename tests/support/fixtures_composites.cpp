// Samples of composite image banks (channels and JPEG composites) and of
// version 3 thumbnail blocks, for the thumbnail and image reads.
#include "tests/support/fixtures.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/psp_blocks.h"

namespace k32psp::test {

namespace {

std::vector<uint8_t> Ramp(size_t size, uint8_t start, uint8_t step) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(start + i * step);
  return bytes;
}

// A composite stored as channels: three ramps at 24 bits, one at 8.
Composite Channels(int32_t w, int32_t h, uint16_t bitDepth, uint16_t type, uint8_t seed) {
  Composite c{.width = w, .height = h, .bitDepth = bitDepth, .type = type};
  const size_t n = size_t(w) * size_t(h);
  if (bitDepth == 24) {
    for (uint16_t ch = 1; ch <= 3; ++ch)
      c.channels.push_back(Channel{kBitmapComposite, ch, Ramp(n, uint8_t(seed * ch), ch)});
  } else {
    c.channels.push_back(Channel{kBitmapComposite, 0, Ramp(n, seed, 3)});
  }
  return c;
}

Composite Jpeg(int32_t w, int32_t h, uint16_t bitDepth, uint16_t type, bool progressive) {
  Composite c{.width = w, .height = h, .bitDepth = bitDepth, .type = type, .jpeg = true};
  c.jpegData = EncodeJpeg(GradientImage(uint32_t(w), uint32_t(h), bitDepth == 24 ? 3 : 1),
                          progressive);
  c.jpegBitmapType = type == kCompositeThumbnail ? kBitmapThumbnail : kBitmapComposite;
  return c;
}

std::vector<uint8_t> Bank(uint16_t major, int32_t w, int32_t h, uint16_t bitDepth,
                          uint16_t layerCount, const std::vector<Composite>& composites) {
  PspWriter f(major, 0);
  AddImageAttributes(f, ImageAttributes{w, h, 72.0, 1, 0, bitDepth, layerCount});
  AddCompositeBank(f, composites);
  return f.bytes();
}

}  // namespace

K32PSP_FIXTURE("v5_composites_jpeg24.psp",
               "version 5: image composite 64 x 48 as channels, JPEG thumbnail 40 x 30 at 24 bits") {
  return Bank(5, 64, 48, 24, 2, {Channels(64, 48, 24, kCompositeImage, 7), Jpeg(40, 30, 24, kCompositeThumbnail, false)});
}

K32PSP_FIXTURE("v5_jpeg_composite_no_layers.psp",
               "version 5, 24 bits: a JPEG image composite and no layer") {
  return Bank(5, 40, 30, 24, 0, {Jpeg(40, 30, 24, kCompositeImage, false)});
}

K32PSP_FIXTURE("v5_composites_jpeg8.psp",
               "version 5: grey JPEG image composite 50 x 20 (progressive), grey JPEG thumbnail") {
  return Bank(5, 50, 20, 8, 2, {Jpeg(50, 20, 8, kCompositeImage, true), Jpeg(25, 10, 8, kCompositeThumbnail, false)});
}

K32PSP_FIXTURE("v4_composites_jpeg_progressive.psp",
               "version 4: progressive colour JPEG image and thumbnail composites") {
  return Bank(4, 48, 40, 24, 3,
              {Jpeg(24, 20, 24, kCompositeThumbnail, true), Jpeg(48, 40, 24, kCompositeImage, true)});
}

K32PSP_FIXTURE("v5_composites_jpeg_many_scans.psp",
               "version 5: grey JPEG image composite of 127 scans (refused), thumbnail of 64") {
  Composite image = Jpeg(24, 16, 8, kCompositeImage, true);
  image.jpegData = EncodeJpegManyScans(GradientImage(24, 16, 1), 1);
  Composite thumbnail = Jpeg(24, 16, 8, kCompositeThumbnail, true);
  thumbnail.jpegData = EncodeJpegManyScans(GradientImage(24, 16, 1), 0);
  return Bank(5, 24, 16, 8, 2, {image, thumbnail});
}

K32PSP_FIXTURE("v5_composites_several.psp",
               "version 5: two thumbnails and two image composites of each kind; the last wins") {
  return Bank(5, 30, 20, 24, 2,
              {Channels(10, 8, 24, kCompositeThumbnail, 1), Jpeg(30, 20, 24, kCompositeImage, false),
               Jpeg(16, 12, 24, kCompositeThumbnail, false), Channels(30, 20, 24, 2, 9)});
}

K32PSP_FIXTURE("v5_composites_palette.psp",
               "version 5: paletted composites, the thumbnail with a palette block, the image "
               "without, and a composite transparency mask") {
  Composite thumb = Channels(20, 10, 8, kCompositeThumbnail, 4);
  thumb.palette = ColourPalette(256);
  Composite image = Channels(40, 20, 8, kCompositeImage, 2);
  image.channels.push_back(Channel{kBitmapCompositeMask, 0, Ramp(800, 0, 1)});
  return Bank(5, 40, 20, 8, 2, {thumb, image});
}

K32PSP_FIXTURE("v8_composite_alpha.psp",
               "version 8: 24-bit channel composites, each with its transparency channel "
               "(types 9 and 6)") {
  Composite image = Channels(6, 4, 24, kCompositeImage, 3);
  image.channels.push_back(Channel{kBitmapCompositeMask, 0, Ramp(24, 5, 10)});
  Composite thumb = Channels(3, 2, 24, kCompositeThumbnail, 8);
  thumb.channels.push_back(Channel{kBitmapThumbnailMask, 0, Ramp(6, 100, 20)});
  return Bank(8, 6, 4, 24, 2, {image, thumb});
}

K32PSP_FIXTURE("v5_composites_grey_palette.psp",
               "version 5: a channel thumbnail whose palette block is the grey ramp") {
  Composite thumb = Channels(12, 12, 8, kCompositeThumbnail, 5);
  thumb.palette = GreyRamp();
  return Bank(5, 12, 12, 8, 1, {thumb});
}

K32PSP_FIXTURE("v3_thumbnail_palette.psp",
               "version 3: an 8-bit thumbnail with its palette block, and one layer") {
  PspWriter f(3, 0);
  AddImageAttributes(f, ImageAttributes{16, 8, 72.0, 1, 0, 8, 1});
  ThumbnailV3 t;
  t.width = 12;
  t.height = 6;
  t.bitDepth = 8;
  t.palette = ColourPalette(256);
  t.channels.push_back(Channel{kBitmapThumbnail, 0, Ramp(72, 0, 3)});
  AddThumbnailV3(f, t);
  AddLayerBankOf(f, {StoredAsV3(SolidLayer("Background", 16, 8, 8, 3))});
  return f.bytes();
}

K32PSP_FIXTURE("v3_thumbnail_rgb.psp",
               "version 3: a 24-bit thumbnail without a palette block, and one layer") {
  PspWriter f(3, 0);
  AddImageAttributes(f, ImageAttributes{16, 8, 72.0, 1, 0, 24, 1});
  ThumbnailV3 t;
  t.width = 10;
  t.height = 5;
  t.bitDepth = 24;
  for (uint16_t ch = 1; ch <= 3; ++ch)
    t.channels.push_back(Channel{kBitmapThumbnail, ch, Ramp(50, uint8_t(ch * 40), ch)});
  AddThumbnailV3(f, t);
  AddLayerBankOf(f, {StoredAsV3(SolidLayer("Background", 16, 8, 24, 9))});
  return f.bytes();
}

}  // namespace k32psp::test
