// The layers of a version 3 layer bank, in the delivering modes.
#include <cstring>

#include "layers/layer_bank_parts.h"

namespace k32psp {

Status ReadBankLayersV3(HFILE file, FioFileData* data, ReadMode mode, FioReadRequest* request,
                        LayerRecord* record) {
  Status result;
  for (uint32_t n = 1; n <= data->layerCount; ++n) {
    BlockHeader header;
    if (const Status refused = CheckBlockV3(file, kBlockLayer, &header); !refused)
      return Stop(request, refused);
    // The header's length covers the layer info and every channel block:
    // nothing of the layer is read past that end.
    const uint64_t layerEnd = uint64_t(FilePosition(file)) + header.dataLength;
    uint8_t info[layer_info_v3::kSize];
    if (!ReadWithin(file, info, sizeof info, layerEnd)) return Stop(request, StopReason::kShortRead);

    FillLayerFields(record, info + layer_info_v3::kLayerFields, data);
    record->channelCount = LoadU16(info + layer_info_v3::kChannelCount);
    record->channelsEnd = layerEnd;
    record->greyscale = IsGreyImage(data->image);
    // The field may lack a NUL: the name never reaches past it.
    record->name = CopyName(reinterpret_cast<const char*>(info + layer_info_v3::kName),
                           layer_info_v3::kNameSize);

    if (!Admitted(mode, request, n)) {
      SkipForward(file, int64_t(header.dataLength) - int64_t(layer_info_v3::kSize));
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
