// The layer properties walk (kFioAction 27): for every layer of a layer
// bank, what its info stores beyond what the layer events announce.
#pragma once

#include <cstdint>

#include "base/read_request.h"
#include "container/file_io.h"

namespace k32psp {

// Fills props from the layer fields (the 115 bytes both forms store from
// the layer type on): everything but layerIndex and the group fields.
void FillLayerProperties(const uint8_t* fields, FioLayerProperties* props);

// Walks the bank from its first layer block (the file at layerBankPos) and
// raises LayerProperties for each layer the request's selector admits.
// Success when every layer was walked; a stop when the file fails, or the
// host's answer when it was below 1 (the walk then ends).
Status ReadLayerPropertiesV3(HFILE file, const FioFileData* data, FioReadRequest* request);
Status ReadLayerPropertiesV4(HFILE file, const FioFileData* data, FioReadRequest* request);

}  // namespace k32psp
