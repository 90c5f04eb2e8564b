// The layers of a version 3 layer bank, in the delivering modes.
#include <cstring>

#include "container/block_reader.h"
#include "layers/layer_bank_parts.h"

namespace k32psp {

Status DeliverLayersV3(HFILE file, FioFileData* data, ReadMode mode, FioReadRequest* request,
                       LayerRecord* record) {
  Status result;
  const BlockReader bank = BlockReader::ToFileEnd(file);
  for (uint32_t n = 1; n <= data->layerCount; ++n) {
    // The header's length covers the layer info and every channel block:
    // nothing of the layer is read past that end.
    const BlockReader layer = K32PSP_TRY_VALUE_STOP(request, bank.EnterBlockV3(kBlockLayer));
    const uint64_t layerEnd = layer.end();
    uint8_t info[layer_info_v3::kSize];
    K32PSP_TRY_STOP(request, layer.Read(info, sizeof info));

    FillLayerFields(record, info + layer_info_v3::kLayerFields, data);
    record->channelCount = LoadU16(info + layer_info_v3::kChannelCount);
    record->channelsEnd = layerEnd;
    record->greyscale = IsGreyImage(data->image);
    // The field may lack a NUL: the name never reaches past it.
    record->name = CopyName(reinterpret_cast<const char*>(info + layer_info_v3::kName),
                           layer_info_v3::kNameSize);

    if (!Admitted(mode, request, n)) {
      layer.LeaveAtEnd();
      continue;
    }
    {
      LayerSelection selection(request, n);
      result = ReadLayerChannelsV3(file, data, record, request);
    }
    // Only a result of 0 ends the bank; a host's negative answer reads on.
    if (result.result() == 0) return result;
    if (mode == ModeImage) break;
    if (int64_t(request->layerSelector) == n) break;  // the one selected layer
    // The next layer header is read where the channel loop stopped.
  }
  return result;
}

}  // namespace k32psp
