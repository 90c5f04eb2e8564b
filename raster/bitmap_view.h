// What the scanline assembly knows of a bitmap: its rectangle, depth,
// plane count, row stride, plane kind and its planes as bounded spans.
// Whoever holds the pixels (a layer record, a decoder's buffer) builds the
// view; the assembly reads through it and never owns anything.
#pragma once

#include <algorithm>
#include <cstdint>

namespace k32psp {

struct Rect {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
};

// Plane counts of a bitmap.
inline constexpr uint16_t kSinglePlane = 1;
inline constexpr uint16_t kColourPlanes = 3;

// Bit depths the assembly knows.
inline constexpr uint16_t kDepth1 = 1;
inline constexpr uint16_t kDepth4 = 4;
inline constexpr uint16_t kDepth8 = 8;
inline constexpr uint16_t kDepth24 = 24;

// Plane slots of a bitmap: the single plane (index, grey or mask) and the
// three colour planes.
enum PlaneSlot : uint32_t {
  kSlotIndex = 0,
  kSlotRed = 1,
  kSlotGreen = 2,
  kSlotBlue = 3,
};
inline constexpr uint32_t kPlaneSlots = 4;

// A plane with its length: every read is bounded by it, and what lies past
// it reads as zero.
struct PlaneSpan {
  const uint8_t* data = nullptr;
  uint32_t length = 0;

  // Bytes available from offset, at most count.
  uint32_t Available(uint64_t offset, uint32_t count) const {
    if (!data || offset >= length) return 0;
    return uint32_t(std::min<uint64_t>(length - offset, count));
  }
  uint8_t At(uint64_t offset) const { return data && offset < length ? data[offset] : 0; }
};

// How the pixels of a 24-bit bitmap lie: in three planes of width bytes a
// row, or interleaved red, green, blue in the index slot, stride bytes a row.
enum class PixelLayout : uint8_t {
  kPlanar,
  kInterleavedRgb,
};

struct BitmapView {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitDepth = 0;
  uint16_t planeCount = 0;
  uint32_t stride = 0;  // 0 when the row of width pixels does not fit 32 bits
  uint32_t planeKind = 0;
  PixelLayout layout = PixelLayout::kPlanar;
  // Bytes of one sample in the planes: 1, or 2 for 16-bit samples
  // (little-endian; planar 8- and 24-bit bitmaps only). stride counts bytes.
  uint8_t sampleBytes = 1;
  PlaneSpan planes[kPlaneSlots];
};

// Row stride of a bitmap: packed rows rounded up to 4 bytes at 1 and 4 bits,
// planeCount x width bytes otherwise. 0 when width is negative or the stride
// does not fit 32 bits.
uint32_t BitmapStride(uint16_t bitDepth, uint16_t planeCount, int32_t width);

}  // namespace k32psp
