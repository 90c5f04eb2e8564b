// What each layer's info stores and the layer events do not pass on: blend
// mode, mask placement, link and protection flags, blend ranges, and the
// group a layer belongs to. Only the layer headers are read: every layer
// block is stepped over by its declared length.
//
// A group layer is followed by an extension chunk that counts the layers
// of the group: that many of the layers after it (a nested group counts as
// one, its own layers counted by its own chunk) belong to it.
#include "layers/layer_properties.h"

#include <cstring>

#include "container/block_reader.h"
#include "container/psp_format.h"
#include "layers/layer_bank_parts.h"
#include "layers/layer_info.h"

namespace k32psp {

namespace {

// A blend range of 0, 0, 255, 255 lets every value through; only the
// ranges the count names are looked at.
bool BlendRangesSet(const uint8_t* ranges, uint16_t count) {
  static constexpr uint8_t kPassAll[4] = {0, 0, 255, 255};
  const uint32_t bytes = uint32_t(count) * 4 < layer_fields::kBlendRangesSize
                             ? uint32_t(count) * 4
                             : layer_fields::kBlendRangesSize;
  for (uint32_t i = 0; i < bytes; i += 4)
    if (std::memcmp(ranges + i, kPassAll, 4) != 0) return true;
  return false;
}

// The open groups of the walk: each with the layers it still takes.
class GroupStack {
 public:
  explicit GroupStack(uint32_t layerCount)
      : entries_(layerCount ? layerCount * uint32_t(sizeof(Entry)) : 1) {}
  explicit operator bool() const { return bool(entries_); }

  // The group layer n belongs to (0: none); n is counted in it.
  int32_t Enter() {
    while (depth_ && Top()->remaining == 0) --depth_;
    if (!depth_) return 0;
    --Top()->remaining;
    return Top()->index;
  }
  void Open(int32_t index, uint32_t layers) {
    if (layers == 0 || (depth_ + 1) * sizeof(Entry) > entries_.length()) return;
    ++depth_;
    *Top() = Entry{index, layers};
  }

 private:
  struct Entry {
    int32_t index;
    uint32_t remaining;
  };
  Entry* Top() { return reinterpret_cast<Entry*>(entries_.data()) + (depth_ - 1); }
  WorkBuffer entries_;
  uint32_t depth_ = 0;
};

bool Selected(const FioReadRequest* request, uint32_t n) {
  return request->layerSelector == kSelectAllLayers || int64_t(request->layerSelector) == n;
}

// Raises the event; the host's answer, or success when the layer is not
// selected.
Status Report(FioReadRequest* request, FioLayerProperties* props, uint32_t n) {
  if (!Selected(request, n)) return {};
  props->layerIndex = int32_t(n);
  if (!request->layerCallback) return Stop(request, StopReason::kNoCallback);
  return HostAnswer(request, request->layerCallback(LayerProperties, props, request->context,
                                                    kLayerArgZero));
}

// Reads the group extension that follows a group layer's info chunk, when
// it lies inside the layer block. Leaves the count 0 otherwise.
void ReadGroupExtension(const BlockReader& layer, FioLayerProperties* props) {
  const Expected<BlockHeader> header = layer.ReadHeaderV4();
  if (!header.ok() || !RequireBlock(*header, kBlockGroupExtension)) return;
  if (header->dataLength < group_extension::kSize || header->dataLength > layer.Left()) return;
  uint8_t chunk[group_extension::kSize];
  if (!layer.Read(chunk, sizeof chunk)) return;
  props->groupLayerCount = LoadU32(chunk + group_extension::kLayerCount);
  props->groupLinked = chunk[group_extension::kLinked];
}

}  // namespace

void FillLayerProperties(const uint8_t* fields, FioLayerProperties* props) {
  std::memset(props, 0, sizeof *props);
  props->size = kLayerPropertiesSize;
  const StoredRects rects = LoadStoredRects(fields);
  props->imageLeft = rects.image.left;
  props->imageTop = rects.image.top;
  props->imageWidth = rects.image.width;
  props->imageHeight = rects.image.height;
  props->maskLeft = rects.mask.left;
  props->maskTop = rects.mask.top;
  props->maskWidth = rects.mask.width;
  props->maskHeight = rects.mask.height;
  props->savedMaskLeft = rects.savedMask.left;
  props->savedMaskTop = rects.savedMask.top;
  props->savedMaskWidth = rects.savedMask.width;
  props->savedMaskHeight = rects.savedMask.height;
  props->layerType = fields[layer_fields::kType];
  props->blendMode = fields[layer_fields::kBlendMode];
  props->opacity = fields[layer_fields::kOpacity];
  props->flags = fields[layer_fields::kFlags];
  props->transparencyProtected = fields[layer_fields::kTransparencyProtected];
  props->linkGroup = fields[layer_fields::kLinkGroup];
  props->maskLinked = fields[layer_fields::kMaskLinked];
  props->maskDisabled = fields[layer_fields::kMaskDisabled];
  props->invertMaskOnBlend = fields[layer_fields::kInvertMaskOnBlend];
  props->blendRangeCount = LoadU16(fields + layer_fields::kBlendRangeCount);
  props->blendRangesSet =
      BlendRangesSet(fields + layer_fields::kBlendRanges, props->blendRangeCount) ? 1 : 0;
}

namespace {

// The walk both forms share: each layer block entered (its header
// checked), its fields read by readFields (the layer's reader after the
// header; its Status), the event raised, the next layer read at this
// block's declared end.
template <class ReadFields>
Status WalkLayers(HFILE file, const FioFileData* data, FioReadRequest* request,
                  Expected<BlockReader> (BlockReader::*enterLayer)(uint16_t, uint32_t) const,
                  ReadFields readFields) {
  const BlockReader bank = BlockReader::ToFileEnd(file);
  for (uint32_t n = 1; n <= data->layerCount; ++n) {
    const BlockReader layer = K32PSP_TRY_VALUE_STOP(request, (bank.*enterLayer)(kBlockLayer, 0));
    FioLayerProperties props;
    K32PSP_TRY_STOP(request, readFields(n, layer, &props));
    K32PSP_TRY(Report(request, &props, n));
    SeekTo(file, layer.end());
  }
  return {};
}

}  // namespace

Status ReadLayerPropertiesV3(HFILE file, const FioFileData* data, FioReadRequest* request) {
  return WalkLayers(file, data, request, &BlockReader::EnterBlockV3,
                    [](uint32_t, const BlockReader& layer, FioLayerProperties* props) -> Status {
                      uint8_t info[layer_info_v3::kSize];
                      K32PSP_TRY(layer.Read(info, sizeof info));
                      FillLayerProperties(info + layer_info_v3::kLayerFields, props);
                      return {};
                    });
}

Status ReadLayerPropertiesV4(HFILE file, const FioFileData* data, FioReadRequest* request) {
  GroupStack groups(data->layerCount);
  if (!groups) return Stop(request, StopReason::kNoMemory);
  return WalkLayers(
      file, data, request, &BlockReader::EnterBlockV4,
      [&](uint32_t n, const BlockReader& layer, FioLayerProperties* props) -> Status {
        const LayerInfoV4 info = K32PSP_TRY_VALUE(ReadLayerInfoV4(layer));
        FillLayerProperties(info.fields, props);
        props->groupIndex = groups.Enter();
        if (props->layerType == kLayerGroup) {
          ReadGroupExtension(layer, props);
          groups.Open(int32_t(n), props->groupLayerCount);
        }
        return {};
      });
}

}  // namespace k32psp
