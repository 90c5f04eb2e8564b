// Scanline assembly: a prepared bitmap of the layer record becomes host lines.
#pragma once

#include <cstdint>

#include "layers/layer_record.h"
#include "plugin/fio_records.h"

namespace k32psp {

int32_t DeliverBitmap(const LayerRecord* record, FioReadRequest* request, const FioFileData* data);

// Builds row `row` of the bitmap as a layer line of lineLength bytes.
// 1 when a line was built, 0 when planeCount is neither 1 nor 3.
int32_t ExtractBitmapRow(const LayerRecord* record, uint8_t* line, uint32_t lineLength, int32_t row);

}  // namespace k32psp
