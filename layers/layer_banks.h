// The layer banks and their channel loops.
#pragma once

#include <cstdint>

#include "base/read_request.h"
#include "container/file_io.h"
#include "layers/layer_record.h"

namespace k32psp {

// Chooses how a vector layer's extension is walked: kVectorWalkV4 takes WalkVectorExtensionV4, any
// other value WalkVectorExtensionV5.
enum VectorWalk : uint32_t { kVectorWalkV4 = 4, kVectorWalkV5 = 5 };

// ModeScan or a layerCount of 0 reads no layer; a non-null bankHeader then moves the file on by
// its dataLength.
Status ReadLayerBankV3(HFILE file, FioFileData* data, const BlockHeader* bankHeader,
                       ReadMode mode, FioReadRequest* request);
Status ReadLayerChannelsV3(HFILE file, FioFileData* data, LayerRecord* record,
                           FioReadRequest* request);

Status ReadLayerBankV4(HFILE file, FioFileData* data, const BlockHeader* bankHeader,
                       ReadMode mode, FioReadRequest* request, VectorWalk walk);
// In ModeLayers the last delivery's result stands, where version 3 returns LayerEnd's answer.
Status ReadLayerChannelsV4(HFILE file, FioFileData* data, LayerRecord* record,
                           FioReadRequest* request);

}  // namespace k32psp
