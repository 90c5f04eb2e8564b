#include "host/bitmap_pictures.h"

#include "include/k32psp_fio.h"

namespace fiohost {

LineFormat CanvasFormat(const FioImageInfo& target,
                        const std::vector<PALETTEENTRY>& palette) {
  if (target.bitsPerPixel == 24) return LineFormat::kRgb;
  if (target.bitsPerPixel == 1) return LineFormat::kBits1;
  if (target.imageType == FIO_IMAGE_TYPE_GREY || palette.empty()) return LineFormat::kGrey8;
  return LineFormat::kIndex8;
}

LineFormat LayerFormat(const Bitmap& b, uint32_t imageType, bool hasPalette) {
  if (b.bytesPerPixel == 3) return LineFormat::kRgb;
  // 1 bit: packed rows; 4 bits: one index per byte, like 8 bits.
  if (b.bytesPerPixel == 0 && b.bytesPerLine != uint32_t(b.width)) return LineFormat::kBits1;
  if (b.planeKind != FIO_PLANE_IMAGE || imageType == FIO_IMAGE_TYPE_GREY || !hasPalette)
    return LineFormat::kGrey8;
  return LineFormat::kIndex8;
}

Picture LayerPicture(const ReadSession& s, const LayerCapture& l, const Bitmap& b) {
  Picture p;
  p.width = b.width;
  p.height = b.Height();
  p.format = LayerFormat(b, l.desc.imageType, !s.palette.empty());
  p.pixels = &b;
  p.pixelsPerMetre = PixelsPerMetre(s.data.image);
  if (p.format == LineFormat::kIndex8 ||
      (p.format == LineFormat::kBits1 && l.desc.imageType != FIO_IMAGE_TYPE_GREY))
    p.palette = s.palette;
  return p;
}

const Bitmap* FindBitmap(const std::vector<Bitmap>& bitmaps, uint32_t planeKind, int32_t width,
                         int32_t height) {
  for (const Bitmap& b : bitmaps)
    if (b.planeKind == planeKind && (width == 0 || (b.width == width && b.Height() == height)))
      return &b;
  return nullptr;
}

}  // namespace fiohost
