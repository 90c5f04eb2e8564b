// The channel loops of both forms, and the layer fields they share.
//
// One loop reads the channel blocks of one layer (or composite, or version 3
// thumbnail) and delivers each bitmap as soon as its last channel is in:
// a single channel (index, grey or mask) or the blue channel after red and
// green. In ModeLayers the layer is announced first and closed afterwards.
#include <cstring>

#include "container/readers.h"
#include "layers/channels.h"
#include "layers/layer_bank_parts.h"
#include "layers/layer_desc.h"
#include "raster/deliver.h"

namespace k32psp {

namespace {

// What differs between the two forms of the loop.
struct ChannelForm {
  StopReason (*checkChannel)(HFILE, uint16_t, BlockHeader*);
  int32_t (*readChannel)(HFILE, LayerRecord*);
  bool layerEndIsResult;  // version 3: LayerEnd's result is the loop's
};

constexpr ChannelForm kFormV3 = {CheckBlockV3, ReadChannelBlockV3, true};
constexpr ChannelForm kFormV4 = {CheckBlockV4, ReadChannelBlockV4, false};

int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t Sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

struct Corners {
  int32_t left, top, right, bottom;
};

Corners LoadCorners(const uint8_t* p) {
  return {LoadI32(p + rect_fields::kLeft), LoadI32(p + rect_fields::kTop),
          LoadI32(p + rect_fields::kRight), LoadI32(p + rect_fields::kBottom)};
}

int32_t ReadLayerChannels(HFILE file, FioFileData* data, LayerRecord* record,
                          FioReadRequest* request, const ChannelForm& form) {
  const bool layers = request && request->mode == ModeLayers;
  int32_t result = 1;
  UseBitmapRects(record);
  LayerDescHold desc;
  if (layers) {
    // A layer that cannot be described cannot be announced: the read ends.
    if (!BuildLayerDesc(record, 1, desc.get())) return Stop(request, StopReason::kNoMemory);
    desc->layerIndex = request->layerSelector;
    result = RaiseLayerEvent(request, LayerBegin, desc.get());
    if (result < 1) return Stop(request, StopReason::kHostStopped);
  }
  // Colour planes that no blue channel completed are freed on every path.
  struct PlanesGuard {
    LayerRecord* record;
    ~PlanesGuard() { FreePlanes(record); }
  } planes{record};

  for (uint32_t k = 0; k < record->channelCount; ++k) {
    BlockHeader header;
    const StopReason refused = form.checkChannel(file, kBlockChannel, &header);
    if (refused != StopReason::kNone) return Stop(request, refused);
    if (!form.readChannel(file, record)) return Stop(request, record->channelFailure);
    {
      switch (record->channelType) {
        case kChannelRed:
        case kChannelGreen:
          continue;  // the plane waits for the rest of its bitmap
        case kChannelComposite:
          record->planeCount = kSinglePlane;
          break;
        case kChannelBlue:
          record->planeCount = kColourPlanes;
          break;
        default:
          return Stop(request, StopReason::kUnknownBlock);
      }
    }
    PrepareBitmap(record);
    SetPlaneKind(record, &data->maskCount);
    result = DeliverBitmap(record, request, data);
    // The next bitmap's planes of the same lengths reuse these buffers.
    RecyclePlanes(record);
    record->bitDepth = kDepth8;
  }

  if (layers) {
    int32_t end = RaiseLayerEvent(request, LayerEnd, nullptr);
    if (form.layerEndIsResult) result = HostAnswer(request, end);
  }
  return result;
}

}  // namespace

void FillLayerFields(LayerRecord* record, const uint8_t* fields, const FioFileData* data) {
  Corners image = LoadCorners(fields + layer_fields::kImageRect);
  Corners saved = LoadCorners(fields + layer_fields::kSavedImageRect);
  Corners mask = LoadCorners(fields + layer_fields::kMaskRect);
  Corners savedMask = LoadCorners(fields + layer_fields::kSavedMaskRect);

  record->imageRect = Rect{Add(image.left, saved.left), Add(image.top, saved.top),
                           Sub(saved.right, saved.left), Sub(saved.bottom, saved.top)};
  // The saved mask rectangle gives the size only, not an offset.
  record->maskRect = Rect{mask.left, mask.top, Sub(savedMask.right, savedMask.left),
                          Sub(savedMask.bottom, savedMask.top)};
  record->left = record->imageRect.left;
  record->top = record->imageRect.top;
  record->width = record->imageRect.width;
  record->height = record->imageRect.height;

  uint8_t flags = fields[layer_fields::kFlags];
  record->layerType = fields[layer_fields::kType];
  record->opacity = fields[layer_fields::kOpacity];
  record->maskDisabled = fields[layer_fields::kMaskDisabled] != 0 ? 1 : 0;
  record->hidden = (flags & kLayerFlagVisible) ? 0 : 1;
  record->maskPresent = flags & kLayerFlagMaskPresent;
  SetBitmapDepth(record, data->pspBitDepth);
  record->compression = data->pspCompression;
}

WorkBuffer CopyName(const char* text, uint32_t length) {
  uint32_t n = uint32_t(strnlen(text, length));
  if (n == 0) return WorkBuffer();
  WorkBuffer name(n + 1);
  if (name) std::memcpy(name.data(), text, n);  // the zeroed block ends with the NUL
  return name;
}

bool Admitted(ReadMode mode, const FioReadRequest* request, uint32_t n) {
  if (mode == ModeImage) return true;
  if (mode != ModeLayers) return false;
  return request->layerSelector == kSelectAllLayers || int64_t(request->layerSelector) == n;
}

int32_t RaiseLayerEvent(FioReadRequest* request, uint32_t event, void* eventData) {
  if (!request->layerCallback) return 0;
  return request->layerCallback(event, eventData, request->context, kLayerArgZero);
}

int32_t ReadLayerChannelsV3(HFILE file, FioFileData* data, LayerRecord* record,
                            FioReadRequest* request) {
  return ReadLayerChannels(file, data, record, request, kFormV3);
}

int32_t ReadLayerChannelsV4(HFILE file, FioFileData* data, LayerRecord* record,
                            FioReadRequest* request) {
  return ReadLayerChannels(file, data, record, request, kFormV4);
}

}  // namespace k32psp
