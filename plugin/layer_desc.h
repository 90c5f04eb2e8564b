// Building and releasing the layer descriptor announced with LayerBegin.
#pragma once

#include <cstdint>

#include "layers/layer_record.h"
#include "plugin/fio_records.h"

namespace k32psp {

// Fills desc from the record and allocates its extra record, moving the
// record's name into it. False when the extra record cannot be allocated
// (desc then holds no extra record and the record keeps its name).
bool BuildLayerDesc(LayerRecord* record, uint32_t hasRaster, FioLayerDesc* desc);
void ReleaseLayerDesc(FioLayerDesc* desc);

}  // namespace k32psp
