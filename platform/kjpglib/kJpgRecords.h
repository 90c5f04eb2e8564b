// The two records exchanged with the JPEG library's kJpgDecompress, at the
// offsets at which the library reads and writes them. Both are zero-filled
// by the module before the fields below are set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/fio_abi.h"

namespace k32psp {

#pragma pack(push, 1)

// What the module writes into the 32 head bytes of JpegTarget is zero; the
// library reports there what it found. The module never reads them back.
struct JpegTargetHead {
  uint32_t width;       // decoded width in pixels
  uint32_t height;      // decoded height in pixels
  uint32_t components;  // bytes per decoded pixel: 1 grey, 3 red-green-blue
  uint32_t rowsWritten; // whole rows written into the pixel buffer
  uint8_t reserved16[16];
};
static_assert(sizeof(JpegTargetHead) == 32);
static_assert(offsetof(JpegTargetHead, width) == 0);
static_assert(offsetof(JpegTargetHead, height) == 4);
static_assert(offsetof(JpegTargetHead, components) == 8);
static_assert(offsetof(JpegTargetHead, rowsWritten) == 12);
static_assert(offsetof(JpegTargetHead, reserved16) == 16);

struct JpegTarget {
  JpegTargetHead head;
  uint32_t stride;       // out: bytes from the start of one row to the next
  uint32_t pixelLength;  // in: length of the pixel buffer
  uint8_t* pixels;       // in, read back: the pixel buffer
};
static_assert(sizeof(JpegTarget) == 44);
static_assert(offsetof(JpegTarget, head) == 0);
static_assert(offsetof(JpegTarget, stride) == 32);
static_assert(offsetof(JpegTarget, pixelLength) == 36);
static_assert(offsetof(JpegTarget, pixels) == 40);

struct JpegSource {
  uint32_t targetSize;        // sizeof(JpegTarget), 44
  uint32_t compressedLength;  // bytes of JPEG data
  const uint8_t* data;        // the JPEG data
};
static_assert(sizeof(JpegSource) == 12);
static_assert(offsetof(JpegSource, targetSize) == 0);
static_assert(offsetof(JpegSource, compressedLength) == 4);
static_assert(offsetof(JpegSource, data) == 8);

#pragma pack(pop)

inline constexpr uint32_t kJpegTargetSize = sizeof(JpegTarget);
// The second argument of kJpgDecompress: no options.
inline constexpr uint32_t kJpegNoOptions = 0;
// Bytes per pixel of the decoder's output.
inline constexpr uint32_t kJpegGreyComponents = 1;
inline constexpr uint32_t kJpegColourComponents = 3;

}  // namespace k32psp
