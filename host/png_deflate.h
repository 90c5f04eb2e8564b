// The IDAT chunks of a PNG file: rows filtered and compressed in bands of
// rows on several cores, joined into one zlib stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fiohost {

// Rows of filtered samples to compress: `height` rows of `rowBytes` bytes,
// `stride` bytes apart from `first`, `pixelBytes` bytes per pixel (at least
// 1) for the filters that look at the pixel to the left.
struct FilterRows {
  const uint8_t* first = nullptr;
  size_t stride = 0;
  size_t rowBytes = 0;
  size_t pixelBytes = 1;
  int32_t height = 0;
};

// How the rows are compressed: zlib's level and strategy, and the row filters
// to choose from (a mask of PNG_FILTER_* bits, 0x08 NONE to 0x80 PAETH); with
// more than one, each row takes the one whose bytes sum the least as signed
// values, as libpng chooses.
struct IdatSettings {
  int zlibLevel;
  int zlibStrategy;
  int filters;
};

// The rows in each band of a picture: bands of about 1 MiB of filtered bytes,
// so that the stream is the same on every machine whatever its cores.
int32_t IdatBandRows(size_t rowBytes);

// Appends the IDAT chunks of the rows to png: one zlib stream, each band a
// raw deflate stream primed with the 32 KiB before it and ended with a sync
// flush (the last with the stream's end), the adler32 of the whole combined
// from the bands'. Bands of IdatBandRows (or of bandRows rows, for a trial)
// are compressed by up to `threads` threads (0: one a core). False when zlib
// fails or a size does not fit.
bool AppendIdat(const FilterRows& rows, const IdatSettings& settings, std::vector<uint8_t>* png,
                unsigned threads = 0, int32_t bandRows = 0);

}  // namespace fiohost
