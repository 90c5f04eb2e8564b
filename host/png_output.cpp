// Delivered bitmaps as rasters, and rasters as PNG files.
#include "host/png_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "host/output_paths.h"
#include "host/owners.h"

namespace fiohost {

namespace {

uint8_t ByteAt(std::span<const uint8_t> row, size_t i) { return i < row.size() ? row[i] : 0; }

// The value of pixel x as the line format stores it (an index, a grey value
// or a bit).
uint32_t SampleAt(LineFormat format, std::span<const uint8_t> row, int32_t x) {
  switch (format) {
    case LineFormat::kBits1:
      return (ByteAt(row, size_t(x) / 8) >> (7 - x % 8)) & 1;
    default:
      return ByteAt(row, size_t(x));
  }
}

}  // namespace

// Measured on the real files and on 4096 x 4096 pictures (docs/speed-and-
// memory.md, "PNG settings"), the rows compressed in bands on every core:
// zlib's run-length strategy (3) after the PAETH filter (0x80) at level 1 is
// the fastest and 9 % below libpng's defaults on large gradients and noise,
// but 13 to 170 % above them on smooth or few-coloured pictures (a JPEG's, a
// palette's, most real files), where level 7 with every filter (0xF8, libpng's
// choice row by row) and the filtered strategy (1) is 1 to 3 % below them.
const PngChoice kPngFast = {1, 3, 0x80};
const PngChoice kPngCompact = {7, 1, 0xF8};
const PngChoice kPngSmallest = {9, 1, 0xF8};

PngChoice FastChoiceFor(const Raster& r) {
  // Small pictures (the real files') are smaller at kPngCompact, and soon
  // encoded. Of a large one, bands of rows spread over it, each compressed
  // on its own core.
  constexpr int32_t kBands = 8, kBandRows = 4;
  constexpr size_t kLargePicture = size_t(4) << 20;
  const size_t rowBytes = r.RowBytes();
  if (uint64_t(rowBytes) * uint64_t(r.height > 0 ? r.height : 0) < kLargePicture ||
      r.height < kBands * kBandRows * 2)
    return kPngCompact;
  std::vector<uint8_t> sample(rowBytes * size_t(kBands * kBandRows));
  for (int32_t b = 0; b < kBands; ++b)
    for (int32_t k = 0; k < kBandRows; ++k) {
      const int32_t from = int32_t(int64_t(r.height - kBandRows) * b / (kBands - 1)) + k;
      std::memcpy(&sample[size_t(b * kBandRows + k) * rowBytes], r.Row(from), rowBytes);
    }
  const FilterRows rows = {sample.data(), rowBytes, rowBytes, r.PixelBytes(), kBands * kBandRows};
  std::vector<uint8_t> fast, compact;
  if (!AppendIdat(rows, kPngFast, &fast, 0, kBandRows) ||
      !AppendIdat(rows, kPngCompact, &compact, 0, kBandRows))
    return kPngCompact;
  // The fast setting where it is clearly the smaller too (a sample is only
  // an estimate of the whole). A picture that compresses to almost nothing
  // (a few colours in large areas) is as fast at level 9, where level 7's
  // bands would pay their starts beyond libpng's size.
  if (uint64_t(fast.size()) * 100 <= uint64_t(compact.size()) * 97) return kPngFast;
  return uint64_t(compact.size()) * 256 < sample.size() ? kPngSmallest : kPngCompact;
}

size_t Raster::PixelBytes() const {
  if (depth < 8 || width <= 0) return 1;
  return RowBytes() / size_t(width);
}

size_t Raster::RowBytes() const {
  if (width <= 0) return 0;
  if (depth == 1) return (size_t(width) + 7) / 8;
  const size_t sampleBytes = depth == 16 ? 2 : 1;
  switch (kind) {
    case kGreyAlpha: return size_t(width) * 2 * sampleBytes;
    case kRgb: return size_t(width) * 3 * sampleBytes;
    case kRgba: return size_t(width) * 4 * sampleBytes;
    default: return size_t(width) * sampleBytes;
  }
}

Rgba PixelAt(const Picture& p, std::span<const uint8_t> row, int32_t x) {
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
  r.pixelsPerMetre = p.pixelsPerMetre;
  r.stride = r.RowBytes();
  r.bytes.assign(r.stride * size_t(p.height > 0 ? p.height : 0), 0);
  for (int32_t y = 0; y < p.height; ++y) {
    const std::span<const uint8_t> row = p.pixels ? p.pixels->Row(y) : std::span<const uint8_t>();
    const std::span<const uint8_t> alphaRow =
        p.alpha ? p.alpha->Row(y) : std::span<const uint8_t>();
    uint8_t* out = r.bytes.data() + size_t(y) * r.stride;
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
  r.stride = size_t(width > 0 ? width : 0) * 4;
  r.borrowed = rgba.size() >= r.stride * size_t(height > 0 ? height : 0) ? rgba.data() : nullptr;
  if (!r.borrowed) r.width = r.height = 0;
  return r;
}

Raster Rgba16Raster(int32_t width, int32_t height, const std::vector<uint16_t>& rgba) {
  Raster r;
  r.kind = Raster::kRgba;
  r.depth = 16;
  const size_t samples = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0) * 4;
  if (rgba.size() < samples) return r;
  r.width = width;
  r.height = height;
  r.stride = r.RowBytes();
  r.bytes.resize(samples * 2);
  for (size_t i = 0; i < samples; ++i) {
    r.bytes[2 * i] = uint8_t(rgba[i] >> 8);
    r.bytes[2 * i + 1] = uint8_t(rgba[i]);
  }
  return r;
}

uint32_t PixelsPerMetre(const FioImageInfo& info) {
  // Pixels per inch times 10000; an inch is 0.0254 metres.
  if (info.xResolution <= 0) return 0;
  return uint32_t((uint64_t(uint32_t(info.xResolution)) + 127) / 254);
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (path == "-") {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    return std::fflush(stdout) == 0 && ok;
  }
  OutputFile out;
  if (!out.Open(Named(path))) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), out.stream());
  return out.Commit();
}

bool WritePicture(const std::string& path, const Picture& p, const PngChoice& choice) {
  return p.width > 0 && p.height > 0 && WritePicture(Named(path), p, choice).empty();
}

std::string WritePicture(const OutputPlace& place, const Picture& p, const PngChoice& choice) {
  std::vector<uint8_t> png;
  if (p.width <= 0 || p.height <= 0 || !EncodePng(ToRaster(p), &png, choice))
    return "cannot encode " + place.path + " as PNG";
  if (place.path != "-") return WriteOutput(place, png);
  return WriteWholeFile("-", png) ? "" : CannotWrite("-");
}

}  // namespace fiohost
