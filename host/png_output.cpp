// Delivered bitmaps as PNG files, with libpng.
#ifdef FIOHOST_PNG
#include "host/png_output.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace fiohost {

namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

uint8_t ByteAt(const std::vector<uint8_t>* row, size_t i) {
  return row && i < row->size() ? (*row)[i] : 0;
}

// The value of pixel x as the line format stores it (an index, a grey value
// or a bit).
uint32_t SampleAt(LineFormat format, const std::vector<uint8_t>* row, int32_t x) {
  switch (format) {
    case LineFormat::kBits1:
      return (ByteAt(row, size_t(x) / 8) >> (7 - x % 8)) & 1;
    default:
      return ByteAt(row, size_t(x));
  }
}

Rgba ColourAt(const Picture& p, const std::vector<uint8_t>* row, int32_t x) {
  if (p.format == LineFormat::kRgb) {
    size_t at = size_t(x) * 3;
    return {ByteAt(row, at), ByteAt(row, at + 1), ByteAt(row, at + 2), 255};
  }
  uint32_t v = SampleAt(p.format, row, x);
  if (!p.palette.empty()) {
    if (v >= p.palette.size()) return {0, 0, 0, 255};
    const PALETTEENTRY& e = p.palette[v];
    return {e.peRed, e.peGreen, e.peBlue, 255};
  }
  uint8_t grey = p.format == LineFormat::kBits1 ? (v ? 255 : 0) : uint8_t(v);
  return {grey, grey, grey, 255};
}

}  // namespace

bool WritePicture(const std::string& path, const Picture& p) {
  if (p.width <= 0 || p.height <= 0) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);

  const bool grey = p.palette.empty() && p.format != LineFormat::kRgb;
  const bool indexed = !p.palette.empty() && !p.alpha;
  int colourType, depth = 8, channels;
  if (indexed) {
    colourType = PNG_COLOR_TYPE_PALETTE;
    channels = 1;
    if (p.format == LineFormat::kBits1) depth = 1;
  } else if (grey) {
    colourType = p.alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
    channels = p.alpha ? 2 : 1;
    if (p.format == LineFormat::kBits1 && !p.alpha) depth = 1;
  } else {
    colourType = p.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    channels = p.alpha ? 4 : 3;
  }
  png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), depth, colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (indexed) {
    std::vector<png_color> colours;
    for (const PALETTEENTRY& e : p.palette) colours.push_back({e.peRed, e.peGreen, e.peBlue});
    // Every index a line can hold names an entry.
    size_t room = size_t(1) << depth;
    colours.resize(room < 256 ? room : 256, png_color{0, 0, 0});
    png_set_PLTE(png, info, colours.data(), int(colours.size()));
  }
  png_write_info(png, info);

  std::vector<uint8_t> out(size_t(p.width) * size_t(channels) + 8);
  for (int32_t y = 0; y < p.height; ++y) {
    const std::vector<uint8_t>* row = p.pixels ? p.pixels->Row(y) : nullptr;
    const std::vector<uint8_t>* alphaRow = p.alpha ? p.alpha->Row(y) : nullptr;
    std::fill(out.begin(), out.end(), 0);
    if (depth == 1) {
      // Packed as delivered.
      for (int32_t x = 0; x < p.width; ++x)
        if (SampleAt(LineFormat::kBits1, row, x)) out[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    } else {
      for (int32_t x = 0; x < p.width; ++x) {
        uint8_t* px = &out[size_t(x) * size_t(channels)];
        if (indexed) {
          px[0] = uint8_t(SampleAt(p.format, row, x));
          continue;
        }
        Rgba c = ColourAt(p, row, x);
        uint8_t a = ByteAt(alphaRow, size_t(x));
        if (grey) {
          px[0] = c.r;
          if (p.alpha) px[1] = a;
        } else {
          px[0] = c.r;
          px[1] = c.g;
          px[2] = c.b;
          if (p.alpha) px[3] = a;
        }
      }
    }
    png_write_row(png, out.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace fiohost
#endif  // FIOHOST_PNG
