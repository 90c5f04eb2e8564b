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

#include "container/psp_format.h"
#include "layers/layer_bank_parts.h"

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
void ReadGroupExtension(HFILE file, uint64_t layerEnd, FioLayerProperties* props) {
  BlockHeader header;
  if (uint64_t(FilePosition(file)) + kBlockHeaderSizeV4 > layerEnd) return;
  if (!ReadBlockHeaderV4(file, &header) || header.magic != kBlockMagic ||
      header.blockId != kBlockGroupExtension)
    return;
  if (header.dataLength < group_extension::kSize ||
      uint64_t(FilePosition(file)) + header.dataLength > layerEnd)
    return;
  uint8_t chunk[group_extension::kSize];
  if (!ReadExact(file, chunk, sizeof chunk)) return;
  props->groupLayerCount = LoadU32(chunk + group_extension::kLayerCount);
  props->groupLinked = chunk[group_extension::kLinked];
}

}  // namespace

void FillLayerProperties(const uint8_t* fields, FioLayerProperties* props) {
  std::memset(props, 0, sizeof *props);
  props->size = kLayerPropertiesSize;
  Corners image = LoadCorners(fields + layer_fields::kImageRect);
  Corners saved = LoadCorners(fields + layer_fields::kSavedImageRect);
  Corners mask = LoadCorners(fields + layer_fields::kMaskRect);
  Corners savedMask = LoadCorners(fields + layer_fields::kSavedMaskRect);
  // The saved image rectangle lies inside the image rectangle: the stored
  // pixels start at the sum of the two offsets.
  props->imageLeft = WrapAdd(image.left, saved.left);
  props->imageTop = WrapAdd(image.top, saved.top);
  props->imageWidth = WrapSub(saved.right, saved.left);
  props->imageHeight = WrapSub(saved.bottom, saved.top);
  props->maskLeft = mask.left;
  props->maskTop = mask.top;
  props->maskWidth = WrapSub(mask.right, mask.left);
  props->maskHeight = WrapSub(mask.bottom, mask.top);
  props->savedMaskLeft = savedMask.left;
  props->savedMaskTop = savedMask.top;
  props->savedMaskWidth = WrapSub(savedMask.right, savedMask.left);
  props->savedMaskHeight = WrapSub(savedMask.bottom, savedMask.top);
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

// The walk both forms share: each layer block's header checked, its fields
// read by readFields (file after the header; its Status), the event raised,
// the next layer read at this block's declared end.
template <class ReadFields>
Status WalkLayers(HFILE file, const FioFileData* data, FioReadRequest* request,
                  Status (*checkLayer)(HFILE, uint16_t, BlockHeader*), ReadFields readFields) {
  for (uint32_t n = 1; n <= data->layerCount; ++n) {
    BlockHeader header;
    if (const Status refused = checkLayer(file, kBlockLayer, &header); !refused)
      return Stop(request, refused);
    const uint64_t layerEnd = uint64_t(FilePosition(file)) + header.dataLength;
    FioLayerProperties props;
    if (const Status failed = readFields(n, layerEnd, &props); !failed)
      return Stop(request, failed);
    K32PSP_TRY(Report(request, &props, n));
    SeekTo(file, layerEnd);
  }
  return {};
}

}  // namespace

Status ReadLayerPropertiesV3(HFILE file, const FioFileData* data, FioReadRequest* request) {
  return WalkLayers(file, data, request, CheckBlockV3,
                    [&](uint32_t, uint64_t, FioLayerProperties* props) -> Status {
                      uint8_t info[layer_info_v3::kSize];
                      K32PSP_TRY(ReadExact(file, info, sizeof info));
                      FillLayerProperties(info + layer_info_v3::kLayerFields, props);
                      return {};
                    });
}

Status ReadLayerPropertiesV4(HFILE file, const FioFileData* data, FioReadRequest* request) {
  GroupStack groups(data->layerCount);
  if (!groups) return Stop(request, StopReason::kNoMemory);
  return WalkLayers(
      file, data, request, CheckBlockV4,
      [&](uint32_t n, uint64_t layerEnd, FioLayerProperties* props) -> Status {
        uint8_t head[layer_info_v4::kHeadSize];
        K32PSP_TRY(ReadExact(file, head, sizeof head));
        const uint32_t infoLength = LoadU32(head + layer_info_v4::kChunkLength);
        const uint16_t nameLength = LoadU16(head + layer_info_v4::kNameLength);
        SkipForward(file, nameLength);
        uint8_t fields[layer_fields::kSize];
        K32PSP_TRY(ReadExact(file, fields, sizeof fields));
        SkipForward(file, int64_t(infoLength) - nameLength - layer_info_v4::kHeadSize -
                              layer_fields::kSize);
        FillLayerProperties(fields, props);
        props->groupIndex = groups.Enter();
        if (props->layerType == kLayerGroup) {
          ReadGroupExtension(file, layerEnd, props);
          groups.Open(int32_t(n), props->groupLayerCount);
        }
        return {};
      });
}

}  // namespace k32psp
