// Delivered bitmaps as rasters, and rasters as PNG files.
#include "host/png_output.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace fiohost {

namespace {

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

}  // namespace

Rgba PixelAt(const Picture& p, const std::vector<uint8_t>* row, int32_t x) {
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

Raster ToRaster(const Picture& p) {
  Raster r;
  r.width = p.width;
  r.height = p.height;
  const bool grey = p.palette.empty() && p.format != LineFormat::kRgb;
  const bool indexed = !p.palette.empty() && !p.alpha;
  int channels;
  if (indexed) {
    r.kind = Raster::kPalette;
    channels = 1;
    if (p.format == LineFormat::kBits1) r.depth = 1;
    r.palette = p.palette;
    // Every index a line can hold names an entry.
    size_t room = size_t(1) << r.depth;
    r.palette.resize(room < 256 ? room : 256, PALETTEENTRY{0, 0, 0, 0});
  } else if (grey) {
    r.kind = p.alpha ? Raster::kGreyAlpha : Raster::kGrey;
    channels = p.alpha ? 2 : 1;
    if (p.format == LineFormat::kBits1 && !p.alpha) r.depth = 1;
  } else {
    r.kind = p.alpha ? Raster::kRgba : Raster::kRgb;
    channels = p.alpha ? 4 : 3;
  }
  const size_t rowBytes =
      r.depth == 1 ? (size_t(p.width) + 7) / 8 : size_t(p.width) * size_t(channels);
  r.rows.assign(size_t(p.height), std::vector<uint8_t>(rowBytes, 0));
  for (int32_t y = 0; y < p.height; ++y) {
    const std::vector<uint8_t>* row = p.pixels ? p.pixels->Row(y) : nullptr;
    const std::vector<uint8_t>* alphaRow = p.alpha ? p.alpha->Row(y) : nullptr;
    std::vector<uint8_t>& out = r.rows[size_t(y)];
    if (r.depth == 1) {
      // Packed as delivered.
      for (int32_t x = 0; x < p.width; ++x)
        if (SampleAt(LineFormat::kBits1, row, x)) out[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
      continue;
    }
    for (int32_t x = 0; x < p.width; ++x) {
      uint8_t* px = &out[size_t(x) * size_t(channels)];
      if (indexed) {
        px[0] = uint8_t(SampleAt(p.format, row, x));
        continue;
      }
      Rgba c = PixelAt(p, row, x);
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
  return r;
}

Raster RgbaRaster(int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
  Raster r;
  r.kind = Raster::kRgba;
  r.width = width;
  r.height = height;
  const size_t rowBytes = size_t(width) * 4;
  for (int32_t y = 0; y < height; ++y) {
    auto from = rgba.begin() + ptrdiff_t(size_t(y) * rowBytes);
    r.rows.emplace_back(from, from + ptrdiff_t(rowBytes));
  }
  return r;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (path == "-") {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    return std::fflush(stdout) == 0 && ok;
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::remove(path.c_str());
  return ok;
}

bool WritePicture(const std::string& path, const Picture& p) {
  if (p.width <= 0 || p.height <= 0) return false;
  std::vector<uint8_t> png;
  return EncodePng(ToRaster(p), &png) && WriteWholeFile(path, png);
}

}  // namespace fiohost
