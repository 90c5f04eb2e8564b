/*
 * Turns the state left by a finished read into short texts and picture descriptions. The shortfall
 * functions compare what the callbacks captured with what the file data record promised, and
 * return an empty string when nothing is missing. The format functions choose how stored rows are
 * to be interpreted, and LayerPicture joins that choice with the rows and palette. Everything
 * works from the ReadSession or values passed in, except RefusalText, which fetches the last
 * error. Run the read first, since the session's result, record copy and palette are final only
 * then.
 */
#include "host/read_outcome.h"

#include <cstdio>

#include "host/commands.h"

namespace fiohost {

std::string CanvasShortfall(const ReadSession& s) {
  const Bitmap* image = FindBitmap(s.canvas, k32psp::kPlaneImage);
  return CanvasShortfall(s, image != nullptr, image ? int32_t(image->rows.size()) : 0);
}

std::string CanvasShortfall(const ReadSession& s, bool image, int32_t rows) {
  const bool thumbnail = s.kind == ReadKind::kThumbnail;
  const k32psp::FioImageInfo& target = thumbnail ? s.data.thumbnail : s.data.image;
  const char* what = thumbnail ? "thumbnail" : "image";
  // All three must hold: a good result with too few rows is still a shortfall, and so is a full
  // set of rows with a result below 1.
  if (s.result >= 1 && image && rows >= target.height) return "";
  std::string text = std::string(what) + ": ";
  if (!image && s.result == 0 && !thumbnail && s.data.majorVersion >= 4 &&
      s.data.layerCount > 1 && !s.data.hasImageComposite)
    return text + "nothing delivered: the file has " + std::to_string(s.data.layerCount) +
           " layers and no image composite (convert flattens the layers)";
  if (!image) return text + "nothing delivered (result " + std::to_string(s.result) + ")";
  return text + std::to_string(rows) + " of " + std::to_string(target.height) +
         " rows delivered (result " + std::to_string(s.result) + ")";
}

// The numbering depends on producerVersion: raster is 0 when it is 5 and 1 otherwise, so type 1
// reads "type 1" in the first case and "raster" in the second.
std::string LayerTypeName(const LayerCapture& l) {
  if (!l.hasExtra) return "unknown";
  const unsigned type = l.extra.layerType;
  if (l.extra.producerVersion == 5) {  // version 3 files
    if (type == 0) return "raster";
    return "type " + std::to_string(type);
  }
  switch (type) {
    case 1: return "raster";
    case 2: return "floating selection";
    case 3: return "vector";
    case 4: return "adjustment";
    case 5: return "group";
    case 6: return "mask";
    default: return "type " + std::to_string(type);
  }
}

std::string LayersShortfall(const ReadSession& s) {
  size_t announced = 0;
  // A capture created for lines that came without a LayerBegin has no extra and a zero desc.size,
  // so it is not counted.
  for (const LayerCapture& l : s.layers) announced += l.hasExtra || l.desc.size != 0;
  // A selector asks for one layer of the bank.
  size_t count = s.data.layerCount;
  // Selectors count from 1: with 5 layers, selector 3 expects one layer, while 0 or 9 expects
  // none.
  if (s.selector != k32psp::kSelectAllLayers)
    count = s.selector >= 1 && size_t(s.selector) <= count ? 1 : 0;
  if (s.result >= 1 && announced >= count) return "";
  std::string text = "layers: " + std::to_string(announced) + " of " + std::to_string(count) +
                     " delivered";
  // Only the last capture is checked, because that is where a read that broke off inside a layer
  // stopped.
  if (!s.layers.empty() && !s.layers.back().ended) {
    const LayerCapture& l = s.layers.back();
    return text + "; layer " + std::to_string(l.desc.layerIndex) + " (" + LayerTypeName(l) +
           ") ended early (result " + std::to_string(s.result) + ")";
  }
  if (announced < count) {
    std::string at = std::to_string(s.layers.empty() ? 1 : s.layers.back().desc.layerIndex + 1);
    return text + "; the read stopped at layer " + at + " (result " + std::to_string(s.result) +
           ")";
  }
  return text + " (result " + std::to_string(s.result) + ")";
}

std::string RefusalText(const std::string& path) {
  // Call this before the next RunRead, which begins by clearing the error.
  std::string why = LastErrorText();
  return path + ": the module refused the file" + (why.empty() ? "" : ": " + why);
}

LineFormat CanvasFormat(const k32psp::FioImageInfo& target,
                        const std::vector<PALETTEENTRY>& palette) {
  if (target.bitsPerPixel == 24) return LineFormat::kRgb;
  if (target.bitsPerPixel == 1) return LineFormat::kBits1;
  // An empty palette falls back to grey, so kIndex8 is never returned without colours to look up.
  if (target.imageType == k32psp::kImageTypeGrey || palette.empty()) return LineFormat::kGrey8;
  return LineFormat::kIndex8;
}

LineFormat LayerFormat(const Bitmap& b, uint32_t imageType, bool hasPalette) {
  if (b.bytesPerPixel == 3) return LineFormat::kRgb;
  // 1 bit: packed rows; 4 bits: one index per byte, like 8 bits.
  if (b.bytesPerPixel == 0 && b.bytesPerLine != uint32_t(b.width)) return LineFormat::kBits1;
  // Masks hold levels rather than indexes, so they stay grey even when the image has a palette.
  if (b.planeKind != k32psp::kPlaneImage || imageType == k32psp::kImageTypeGrey || !hasPalette)
    return LineFormat::kGrey8;
  return LineFormat::kIndex8;
}

Picture LayerPicture(const ReadSession& s, const LayerCapture& l, const Bitmap& b) {
  Picture p;
  p.width = b.width;
  p.height = b.Height();
  p.format = LayerFormat(b, l.desc.imageType, !s.palette.empty());
  // Only the address is stored: b must outlive the picture and keep its rows, which DropRows frees
  // after a layer sink returns.
  p.pixels = &b;
  if (p.format == LineFormat::kIndex8 ||
      (p.format == LineFormat::kBits1 && l.desc.imageType != k32psp::kImageTypeGrey))
    p.palette = s.palette;
  return p;
}

// A width of 0 switches off the height test too. The result points into the vector, so adding
// bitmaps can invalidate it.
const Bitmap* FindBitmap(const std::vector<Bitmap>& bitmaps, uint32_t planeKind, int32_t width,
                         int32_t height) {
  for (const Bitmap& b : bitmaps)
    if (b.planeKind == planeKind && (width == 0 || (b.width == width && b.Height() == height)))
      return &b;
  return nullptr;
}

std::string CompressionName(uint32_t code) {
  switch (code) {
    case 0: return "none";
    case 2: return "RLE";
    case 10: return "LZ77";
    case 5: return "JPEG";
    default: return "code " + std::to_string(code);
  }
}

std::string ImageTypeName(uint32_t imageType, uint32_t bits) {
  switch (imageType) {
    case k32psp::kImageType1Bit: return "1-bit indexed";
    case k32psp::kImageType4Bit: return "4-bit indexed";
    case k32psp::kImageType8Bit: return "8-bit indexed";
    case k32psp::kImageType24Bit: return "24-bit RGB";
    case k32psp::kImageTypeGrey: return "8-bit greyscale";
    default: return std::to_string(bits) + " bits per pixel";
  }
}

std::string ImageDepthName(const k32psp::FioFileData& d) {
  // Tested first because the image fields describe the delivered 24-bit form.
  if (d.pspBitDepth == 48) return "48-bit (16 bits per channel, delivered as 24-bit)";
  return ImageTypeName(d.image.imageType, d.image.bitsPerPixel);
}

// Pixels per inch from the record's value (pixels per inch times 10000).
std::string DpiText(int32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value / 10000.0);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  // The two fixed decimals guarantee a point that stops the zero stripping: 1000000 gives
  // "100.00", then "100.", then "100"; 725000 gives "72.5".
  if (s.back() == '.') s.pop_back();
  return s;
}

}  // namespace fiohost
