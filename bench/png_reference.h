// The PNG libpng writes of a raster when nothing is set: the size that the
// host's encoder is held to.
#pragma once

#include <cstdint>
#include <vector>

#include "host/png_output.h"

namespace bench {

// libpng's defaults: zlib level 6, the filtered strategy, every filter tried
// on each row, 8 KiB IDAT chunks, one core. 8-bit RGBA rasters only.
bool LibpngDefaultsPng(const fiohost::Raster& raster, std::vector<uint8_t>* png);

}  // namespace bench
