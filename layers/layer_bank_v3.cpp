// The layers of a version 3 layer bank, in the delivering modes.
#include <cstring>

#include "layers/layer_bank_parts.h"

namespace k32psp {

namespace {

// LayerInfoV3: a 256-byte name field, then the layer fields, then the
// bitmap and channel counts.
constexpr uint32_t kLayerInfoSizeV3 = 375;
constexpr uint32_t kNameFieldSizeV3 = 256;
constexpr uint32_t kLayerFieldsAtV3 = 256;
constexpr uint32_t kChannelCountAtV3 = 373;

bool Admitted(ReadMode mode, const FioReadRequest* request, uint32_t n) {
  if (mode == ModeImage) return true;
  if (mode != ModeLayers) return false;
  return request->layerSelector == kSelectAllLayers || int64_t(request->layerSelector) == n;
}

}  // namespace

int32_t ReadBankLayersV3(HFILE file, FioFileData* data, ReadMode mode, FioReadRequest* request,
                         LayerRecord* record) {
  int32_t result = 1;
  for (uint32_t n = 1; n <= data->layerCount; ++n) {
    BlockHeader header;
    if (!ExpectBlockV3(file, kBlockLayer, &header)) return 0;
    uint8_t info[kLayerInfoSizeV3];
    if (!ReadExact(file, info, sizeof info)) return 0;

    FillLayerFields(record, info + kLayerFieldsAtV3, data);
    record->channelCount = LoadU16(info + kChannelCountAtV3);
    record->greyscale = data->image.imageType == kImageTypeGrey ? 1 : 0;
    // The field may lack a NUL: the name never reaches past it.
    record->name = CopyName(reinterpret_cast<const char*>(info), kNameFieldSizeV3);

    if (!Admitted(mode, request, n)) {
      ReleaseName(record);
      SkipRest(file, header.dataLength, kLayerInfoSizeV3);
      continue;
    }
    bool selectAll = request->layerSelector == kSelectAllLayers;
    if (selectAll) request->layerSelector = int32_t(n);
    result = ReadLayerChannelsV3(file, data, record, request);
    if (selectAll) request->layerSelector = kSelectAllLayers;
    if (result == 0) return 0;
    if (mode == ModeImage) break;
    if (int64_t(request->layerSelector) == n) break;  // the one selected layer
    // The next layer header is read where the channel loop stopped.
  }
  return result;
}

}  // namespace k32psp
