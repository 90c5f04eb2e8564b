// The layer descriptor of a LayerBegin event and its extra record.
#include "layers/layer_desc.h"

#include <cstring>

#include "container/readers.h"

namespace k32psp {

Status BuildLayerDesc(LayerRecord* record, uint32_t hasRaster, FioLayerDesc* desc) {
  std::memset(desc, 0, sizeof *desc);
  desc->size = kLayerDescSize;
  desc->imageType = record->greyscale ? kImageTypeGrey : MapBitDepth(record->bitDepth).imageType;
  // For a layer without lines these are still the image rectangle values that FillLayerFields set.
  desc->left = record->left;
  desc->top = record->top;
  desc->width = record->width;
  desc->height = record->height;

  auto* extra = static_cast<FioLayerExtra*>(GlobalAlloc(kWorkBufferFlags, sizeof(FioLayerExtra)));
  // The memset has already cleared desc->extra, so releasing this descriptor does nothing.
  if (!extra) return StopReason::kNoMemory;
  extra->size = kLayerExtraSize;
  extra->producerVersion = record->producerVersion;
  extra->layerType = record->layerType;
  extra->opacity = record->opacity;
  extra->maskDisabled = record->maskDisabled;
  extra->hidden = record->hidden;
  extra->maskPresent = record->maskPresent;
  extra->hasRaster = hasRaster;
  // Moved only once the allocation has succeeded; from here ReleaseLayerDesc frees the name, not
  // the record.
  extra->name = reinterpret_cast<char*>(record->name.Release());
  desc->extra = extra;
  return {};
}

void ReleaseLayerDesc(FioLayerDesc* desc) {
  if (!desc->extra) return;
  // The name goes first, since its pointer is stored in the block freed next.
  if (desc->extra->name) GlobalFree(desc->extra->name);
  GlobalFree(desc->extra);
  // LayerDescHold releases again in its destructor after Reset; the null makes that call return
  // early.
  desc->extra = nullptr;
}

}  // namespace k32psp
