// The working record of one bitmap: what the file says about a layer (or a
// composite or thumbnail), the parameters of the channel just read, and the
// decoded planes.
//
// Calling order for each bitmap: a channel block reader (channels.h) for each
// of its channels; then planeCount (1 or 3); PrepareBitmap; SetPlaneKind;
// DeliverBitmap (raster/deliver.h); FreePlanes; bitDepth set to 8.
#pragma once

#include <cstdint>

#include "abi/fio_records.h"
#include "abi/global_heap.h"
#include "abi/winapi.h"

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

// Rectangle of a bitmap whose channel holds no data.
inline constexpr Rect kEmptyBitmapRect = {0, 0, 1, 1};

struct LayerRecord {
  uint16_t producerVersion;
  int32_t left, top, width, height;  // the bitmap rectangle
  Rect imageRect;
  Rect maskRect;
  uint32_t maskDisabled;
  uint32_t opacity;
  char* name;  // owned, fixed global block; moved out by BuildLayerDesc
  uint16_t compression;
  uint16_t planeCount;
  uint32_t packedLength;
  uint32_t unpackedLength;
  uint16_t bitmapType;
  uint32_t channelType;
  uint32_t planeKind;
  uint32_t greyscale;
  uint16_t bitDepth;
  uint32_t stride;  // 0 when the row of width pixels does not fit 32 bits
  uint16_t channelCount;
  uint8_t layerType;
  uint32_t hidden;
  uint32_t maskPresent;
  // Owned plane buffers (fixed global blocks, or 0) with their lengths in
  // bytes. Every read of a plane is bounded by its length: bytes past the
  // end of a plane, and every byte of an empty slot, read as zero.
  // Whoever puts a buffer into a slot sets its length too (AttachPlane does).
  uint8_t* redPlane;
  uint8_t* greenPlane;
  uint8_t* bluePlane;
  uint8_t* indexPlane;
  uint32_t redLength;
  uint32_t greenLength;
  uint32_t blueLength;
  uint32_t indexLength;
};

// Sets the bitmap rectangle and stride of the bitmap about to be delivered
// from the channel just read (packedLength, bitmapType) and planeCount; for a
// channel without data, the rectangle becomes 1 x 1 at (0, 0) and zeroed
// placeholder planes are attached (one row of stride bytes at one plane,
// one byte each at three planes), replacing and freeing what the slots held.
// A placeholder that cannot be allocated leaves its slot empty, which reads
// as the same zero bytes.
void PrepareBitmap(LayerRecord* record);

// Sets planeKind from channelType and bitmapType and adds 1 to *maskCount
// for each mask kind.
void SetPlaneKind(LayerRecord* record, uint32_t* maskCount);

// Frees the four plane buffers and clears their slots and lengths.
void FreePlanes(LayerRecord* record);

// Frees the name the record still owns.
void ReleaseName(LayerRecord* record);

// Attaches a decoded plane to the slot of channelType (0 index, 1 red,
// 2 green, 3 blue), freeing what the slot held. For any other channel type
// the buffer is freed and nothing is attached.
void AttachPlane(LayerRecord* record, uint32_t channelType, uint8_t* buffer, uint32_t length);

// Row stride of a bitmap: packed rows rounded up to 4 bytes at 1 and 4 bits,
// planeCount x width bytes otherwise. 0 when width is negative or the stride
// does not fit 32 bits.
uint32_t BitmapStride(uint16_t bitDepth, uint16_t planeCount, int32_t width);

}  // namespace k32psp
