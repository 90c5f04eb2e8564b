#include "raster/bitmap_view.h"

namespace k32psp {

namespace {

// Rows of packed pixels are rounded up to whole 32-bit words.
constexpr uint64_t kPackedRowRound = 31;
constexpr uint64_t kPackedRowAlignMask = ~uint64_t(3);

}  // namespace

uint32_t BitmapStride(uint16_t bitDepth, uint16_t planeCount, int32_t width) {
  if (width < 0) return 0;
  uint64_t stride;
  if (bitDepth == kDepth1 || bitDepth == kDepth4)
    stride = ((uint64_t(bitDepth) * uint64_t(width) + kPackedRowRound) >> 3) & kPackedRowAlignMask;
  else
    stride = uint64_t(planeCount) * uint64_t(width);
  return stride > UINT32_MAX ? 0 : uint32_t(stride);
}

}  // namespace k32psp
