#include "host/flatten.h"

#include <cmath>

#include "host/png_output.h"
#include "host/read_outcome.h"

namespace fiohost {

namespace {

uint8_t MaskAt(const Bitmap* mask, int32_t x, int32_t y) {
  if (!mask) return 255;
  const std::vector<uint8_t>* row = mask->Row(y);
  return row && size_t(x) < row->size() ? (*row)[size_t(x)] : 0;
}

// The picture's pixels as RGBA with alpha from the mask bitmaps (each 255
// where absent).
RgbaImage ToRgba(const Picture& p, const Bitmap* alpha, const Bitmap* alpha2) {
  RgbaImage out;
  if (p.width <= 0 || p.height <= 0) return out;
  out.width = p.width;
  out.height = p.height;
  out.pixels.assign(size_t(p.width) * size_t(p.height) * 4, 0);
  for (int32_t y = 0; y < p.height; ++y) {
    const std::vector<uint8_t>* row = p.pixels ? p.pixels->Row(y) : nullptr;
    uint8_t* px = &out.pixels[size_t(y) * size_t(p.width) * 4];
    for (int32_t x = 0; x < p.width; ++x, px += 4) {
      Rgba c = PixelAt(p, row, x);
      unsigned a = unsigned(MaskAt(alpha, x, y)) * MaskAt(alpha2, x, y);
      px[0] = c.r;
      px[1] = c.g;
      px[2] = c.b;
      px[3] = uint8_t((a + 127) / 255);
    }
  }
  return out;
}

}  // namespace

RgbaImage LayerRgba(const ReadSession& s, const LayerCapture& l) {
  const Bitmap* image = FindBitmap(l.bitmaps, k32psp::kPlaneImage);
  if (!image) return {};
  Picture p = LayerPicture(s, l, *image);
  const Bitmap* transparency =
      FindBitmap(l.bitmaps, k32psp::kPlaneTransparencyMask, p.width, p.height);
  const Bitmap* user = nullptr;
  if (l.hasExtra && l.extra.maskPresent && !l.extra.maskDisabled)
    user = FindBitmap(l.bitmaps, k32psp::kPlaneUserMask, p.width, p.height);
  return ToRgba(p, transparency, user);
}

RgbaImage FlattenLayers(const ReadSession& s) {
  RgbaImage canvas;
  canvas.width = s.data.image.width > 0 ? s.data.image.width : 0;
  canvas.height = s.data.image.height > 0 ? s.data.image.height : 0;
  const size_t count = size_t(canvas.width) * size_t(canvas.height);
  // Straight colour and alpha, in [0, 1], composited with "over".
  std::vector<double> colour(count * 3, 0.0), alpha(count, 0.0);
  for (const LayerCapture& l : s.layers) {
    if (!l.hasExtra || l.extra.hidden || !l.extra.hasRaster) continue;
    RgbaImage layer = LayerRgba(s, l);
    // A bitmap without data arrives as a 1 x 1 placeholder: nothing to paint.
    if (layer.width == 0 || (layer.width == 1 && layer.height == 1 &&
                             (l.desc.width != 1 || l.desc.height != 1)))
      continue;
    const double opacity = (l.extra.opacity > 255 ? 255 : l.extra.opacity) / 255.0;
    for (int32_t y = 0; y < layer.height; ++y) {
      const int64_t cy = int64_t(l.desc.top) + y;
      if (cy < 0 || cy >= canvas.height) continue;
      for (int32_t x = 0; x < layer.width; ++x) {
        const int64_t cx = int64_t(l.desc.left) + x;
        if (cx < 0 || cx >= canvas.width) continue;
        const uint8_t* px = &layer.pixels[(size_t(y) * size_t(layer.width) + size_t(x)) * 4];
        const double a = px[3] / 255.0 * opacity;
        if (a <= 0) continue;
        const size_t at = size_t(cy) * size_t(canvas.width) + size_t(cx);
        const double below = alpha[at] * (1 - a);
        const double out = a + below;
        for (int c = 0; c < 3; ++c)
          colour[at * 3 + c] = (px[c] / 255.0 * a + colour[at * 3 + c] * below) / out;
        alpha[at] = out;
      }
    }
  }
  canvas.pixels.assign(count * 4, 0);
  for (size_t i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c)
      canvas.pixels[i * 4 + c] = uint8_t(std::lround(colour[i * 3 + c] * 255));
    canvas.pixels[i * 4 + 3] = uint8_t(std::lround(alpha[i] * 255));
  }
  return canvas;
}

RgbaImage CanvasRgba(const ReadSession& s) {
  const Bitmap* image = FindBitmap(s.canvas, k32psp::kPlaneImage);
  const k32psp::FioImageInfo& target = s.data.image;
  Picture p;
  p.width = target.width;
  p.height = target.height;
  p.format = CanvasFormat(target, s.palette);
  p.pixels = image;
  if (p.format != LineFormat::kGrey8 && target.imageType != k32psp::kImageTypeGrey)
    p.palette = s.palette;
  const Bitmap* transparency =
      FindBitmap(s.canvas, k32psp::kPlaneTransparencyMask, p.width, p.height);
  return ToRgba(p, transparency, nullptr);
}

}  // namespace fiohost
