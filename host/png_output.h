// Delivered bitmaps and flattened pictures as PNG files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/output_file.h"
#include "host/png_deflate.h"
#include "host/read_session.h"

namespace fiohost {

// How the bytes of a delivered line are laid out.
enum class LineFormat {
  kRgb,     // red, green, blue per pixel
  kIndex8,  // one palette index per byte
  kGrey8,   // one grey value (or mask value) per byte
  kBits1,   // packed, most significant bit first
};

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  LineFormat format = LineFormat::kGrey8;
  const Bitmap* pixels = nullptr;
  std::vector<PALETTEENTRY> palette;  // kIndex8 and kBits1; grey when empty
  const Bitmap* alpha = nullptr;      // a transparency mask of the same size, or none
  uint32_t pixelsPerMetre = 0;        // the file's resolution; 0: none written
};

// A picture ready for the encoder: rows of packed samples, stride bytes
// apart, in its own bytes or in a buffer it borrows (which must outlive it).
struct Raster {
  enum Kind { kGrey, kGreyAlpha, kRgb, kRgba, kPalette };
  Kind kind = kRgb;
  int32_t width = 0;
  int32_t height = 0;
  int depth = 8;  // 1, 8 or 16 (kGrey and kPalette may be 1; 16: big-endian samples)
  uint32_t pixelsPerMetre = 0;  // written as the pHYs chunk when not 0
  std::vector<PALETTEENTRY> palette;  // kPalette: every index a row can hold
  size_t stride = 0;                  // bytes from one row to the next
  std::vector<uint8_t> bytes;         // the rows, when the raster owns them
  const uint8_t* borrowed = nullptr;  // the rows, when it does not
  size_t RowBytes() const;            // bytes of one row's samples
  size_t PixelBytes() const;          // of one pixel's samples; 1 below 8 bits
  const uint8_t* Row(int32_t y) const {
    return (borrowed ? borrowed : bytes.data()) + size_t(y) * stride;
  }
};

// How hard the encoder compresses: zlib's level and strategy, and the row
// filters to choose from (a PNG_FILTER_* mask).
using PngChoice = IdatSettings;
// Chosen by measurement (docs/speed-and-memory.md): the fastest, smaller
// than libpng's defaults on gradients and noise; one no larger than them on
// the other pictures; and the tightest zlib gives.
extern const PngChoice kPngFast;
extern const PngChoice kPngCompact;
extern const PngChoice kPngSmallest;

// kPngFast where it makes clearly fewer bytes than kPngCompact on a sample
// of a large raster's rows, else kPngCompact.
PngChoice FastChoiceFor(const Raster& raster);

// The red, green, blue and alpha of pixel x of a delivered line.
struct Rgba {
  uint8_t r, g, b, a;
};
Rgba PixelAt(const Picture& picture, std::span<const uint8_t> row, int32_t x);
inline Rgba PixelAt(const Picture& picture, const std::vector<uint8_t>* row, int32_t x) {
  return PixelAt(picture, row ? std::span<const uint8_t>(*row) : std::span<const uint8_t>(), x);
}

// The raster a picture is written as; rows that were not delivered are zero.
Raster ToRaster(const Picture& picture);

// An RGBA raster of width x height over 4 bytes per pixel, which it borrows.
Raster RgbaRaster(int32_t width, int32_t height, const std::vector<uint8_t>& rgba);

// A 16-bit RGBA raster of width x height from 4 samples per pixel, in its
// own big-endian bytes.
Raster Rgba16Raster(int32_t width, int32_t height, const std::vector<uint16_t>& rgba);

// Pixels per metre of a record's resolution (pixels per inch times 10000),
// rounded; 0 when it holds none.
uint32_t PixelsPerMetre(const FioImageInfo& info);

// The PNG file of a raster, its rows compressed in bands by up to `threads`
// threads (0: one a core; the file is the same for any number); false when
// the encoder fails.
bool EncodePng(const Raster& raster, std::vector<uint8_t>* png, const PngChoice& choice = kPngFast,
               unsigned threads = 0);

// Why a picture of this size cannot be a PNG file as libpng writes one
// (libpng's own limit on rows and columns); "" when it can.
std::string PngSizeLimit(int64_t width, int64_t height);

// Writes bytes to path, a name the user gave (output_file.h), or to
// standard output for "-". False when the file cannot be written whole,
// with the reason in errno.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Encodes and writes the picture. False when there is nothing to write or the
// file cannot be written.
bool WritePicture(const std::string& path, const Picture& picture,
                  const PngChoice& choice = kPngFast);
// The same at a place the host may have chosen: "" when written, else why
// not ("cannot write PATH: reason").
std::string WritePicture(const OutputPlace& place, const Picture& picture,
                         const PngChoice& choice = kPngFast);

}  // namespace fiohost
