// The working record of one bitmap: what the file says about a layer (or a
// composite or thumbnail), the parameters of the channel just read, and the
// decoded planes.
#pragma once

#include <cstdint>

#include "plugin/winapi.h"

namespace k32psp {

struct Rect {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
};

// Plane kinds handed to the host with every line.
inline constexpr uint32_t kPlaneImage = 7;
inline constexpr uint32_t kPlaneTransparencyMask = 0x80000000u;
inline constexpr uint32_t kPlaneSelection = 0x40000000u;
inline constexpr uint32_t kPlaneUserMask = 0x20000000u;
inline constexpr uint32_t kPlaneAlphaMask = 0x10000000u;
inline constexpr uint32_t kPlaneAdjustment = 0x08000000u;

struct LayerRecord {
  uint16_t producerVersion;
  int32_t left, top, width, height;  // the bitmap rectangle
  Rect imageRect;
  Rect maskRect;
  uint32_t maskDisabled;
  uint32_t opacity;
  char* name;  // owned, fixed global block
  uint16_t compression;
  uint16_t planeCount;
  uint32_t packedLength;
  uint32_t unpackedLength;
  uint16_t bitmapType;
  uint32_t channelType;
  uint32_t planeKind;
  uint32_t greyscale;
  uint16_t bitDepth;
  uint32_t stride;
  uint16_t channelCount;
  uint8_t layerType;
  uint32_t hidden;
  uint32_t maskPresent;
  // Owned plane buffers (fixed global blocks) with their lengths in bytes,
  // so that every read of a plane can be bounded.
  uint8_t* redPlane;
  uint8_t* greenPlane;
  uint8_t* bluePlane;
  uint8_t* indexPlane;
  uint32_t redLength;
  uint32_t greenLength;
  uint32_t blueLength;
  uint32_t indexLength;
};

void PrepareBitmap(LayerRecord* record);
void SetPlaneKind(LayerRecord* record, uint32_t* maskCount);
void FreePlanes(LayerRecord* record);
// Frees the name the record still owns.
void ReleaseName(LayerRecord* record);

// Attaches a decoded plane to the slot of channelType (0 index, 1 red,
// 2 green, 3 blue), freeing what the slot held. For any other channel type
// the buffer is freed and nothing is attached.
void AttachPlane(LayerRecord* record, uint32_t channelType, uint8_t* buffer, uint32_t length);

}  // namespace k32psp
