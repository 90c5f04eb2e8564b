// What a composite's attributes and the version 3 thumbnail info both give:
// a bitmap that covers its canvas, with its size, depth and compression.
#pragma once

#include <cstdint>

#include "abi/fio_records.h"
#include "layers/layer_record.h"

namespace k32psp {

struct WholeBitmap {
  int32_t width;
  int32_t height;
  uint16_t bitDepth;
  uint16_t compression;
};

// The scan's record of a thumbnail of this size and depth, at the image's
// resolution.
void RecordThumbnail(FioFileData* data, const WholeBitmap& bitmap);

// The record's bitmap for the delivering modes: the whole bitmap at (0, 0).
void SetWholeBitmap(LayerRecord* record, const WholeBitmap& bitmap, const FioFileData* data);

}  // namespace k32psp
