// Delivered bitmaps as PNG files (Linux build only: libpng).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
};

// Writes the picture; rows that were not delivered are zero. False when the
// file cannot be written.
bool WritePicture(const std::string& path, const Picture& picture);

}  // namespace fiohost
