// The layer banks of version 3 and of version 4 and later.
//
// Every mode starts the same way (a zeroed layer record) and ends the same
// way (a bank header given by the scan is stepped over whole). In between,
// the delivering modes walk the layers; the scan reads none.
#include "layers/layer_banks.h"

#include <cstring>

#include "layers/layer_bank_parts.h"

namespace k32psp {

namespace {

// The scan's bank header, when given, covers the whole bank.
void StepOverBank(HFILE file, const BlockHeader* bankHeader) {
  if (bankHeader) SkipForward(file, bankHeader->dataLength);
}

}  // namespace

Status ReadLayerBankV3(HFILE file, FioFileData* data, const BlockHeader* bankHeader,
                       ReadMode mode, FioReadRequest* request) {
  LayerRecord record{};
  record.producerVersion = kProducerVersion3;
  Status result;
  if (mode != ModeScan && data->layerCount != 0)
    result = DeliverLayersV3(file, data, mode, request, &record);
  StepOverBank(file, bankHeader);
  return result;
}

Status ReadLayerBankV4(HFILE file, FioFileData* data, const BlockHeader* bankHeader,
                       ReadMode mode, FioReadRequest* request, VectorWalk walk) {
  LayerRecord record{};
  record.producerVersion = kProducerVersion4;
  Status result;
  if (mode != ModeScan && data->layerCount != 0)
    result = DeliverLayersV4(file, data, mode, request, &record, walk);
  StepOverBank(file, bankHeader);
  return result;
}

}  // namespace k32psp
