// Samples of 16 bits per channel (48-bit files) and of floating selections,
// with the sample values their tests look for.
#pragma once

#include <cstdint>
#include <vector>

namespace k32psp::test {

// 16 sample values: both ends, 127, 128 and the values on both sides of the
// first rounding steps (128 | 129, 385 | 386), of the middle one
// (32767 | 32768) and of the last (65406 | 65407), and 384 and 32769, whose
// bytes are each other's swapped (0x0180, 0x8001): only the little-endian
// reading gives 1 and 128.
inline constexpr uint16_t kWideValues[16] = {0,     1,     127,   128,   129,   255,
                                             257,   384,   385,   386,   32767, 32768,
                                             32769, 65406, 65407, 65535};

// The 4 x 4 plane of the samples rotated by `shift` (sample i of the plane
// is kWideValues[(i + shift) % 16]), as little-endian bytes.
std::vector<uint8_t> WidePlane(uint32_t shift);

// Rotations of the planes in WideFile.
inline constexpr uint32_t kWideLayerShift[4] = {0, 3, 7, 11};      // red, green, blue, mask
inline constexpr uint32_t kWideImageShift[4] = {1, 5, 9, 13};      // image composite
inline constexpr uint32_t kWideThumbnailShift[3] = {2, 6, 10};     // thumbnail composite

// Version 8, 4 x 4 at 48 bits, in `compression` (0 none, 1 RLE, 2 LZ77):
// a thumbnail composite of 48 bits, an image composite with its
// transparency channel, a block of id 20 (a table of colour stops, which
// the module steps over) and one raster layer "Wide" with a transparency
// mask, every channel of 16-bit samples.
std::vector<uint8_t> WideFile(uint16_t compression);

}  // namespace k32psp::test
