// The layer banks and their channel loops.
#pragma once

#include <cstdint>

#include "base/read_request.h"
#include "container/file_io.h"
#include "layers/layer_record.h"

namespace k32psp {

enum VectorWalk : uint32_t { kVectorWalkV4 = 4, kVectorWalkV5 = 5 };

int32_t ReadLayerBankV3(HFILE file, FioFileData* data, const BlockHeader* bankHeader,
                        ReadMode mode, FioReadRequest* request);
int32_t ReadLayerChannelsV3(HFILE file, FioFileData* data, LayerRecord* record,
                            FioReadRequest* request);

int32_t ReadLayerBankV4(HFILE file, FioFileData* data, const BlockHeader* bankHeader,
                        ReadMode mode, FioReadRequest* request, VectorWalk walk);
int32_t ReadLayerChannelsV4(HFILE file, FioFileData* data, LayerRecord* record,
                            FioReadRequest* request);

}  // namespace k32psp
