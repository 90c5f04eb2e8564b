// The layer record's operations: bitmap geometry, placeholder planes, plane
// kinds and the release of plane buffers.
#include "layers/layer_record.h"

#include "abi/fio_records.h"
#include "container/psp_format.h"

namespace k32psp {

namespace {

// Rows of packed pixels are rounded up to whole 32-bit words.
constexpr uint64_t kPackedRowRound = 31;
constexpr uint64_t kPackedRowAlignMask = ~uint64_t(3);
// Length of each colour placeholder plane.
constexpr uint32_t kColourPlaceholderLength = 1;

uint8_t** SlotOf(LayerRecord* record, uint32_t channelType, uint32_t** length) {
  switch (channelType) {
    case kChannelComposite:
      *length = &record->indexLength;
      return &record->indexPlane;
    case kChannelRed:
      *length = &record->redLength;
      return &record->redPlane;
    case kChannelGreen:
      *length = &record->greenLength;
      return &record->greenPlane;
    case kChannelBlue:
      *length = &record->blueLength;
      return &record->bluePlane;
    default:
      return nullptr;
  }
}

void SetRect(LayerRecord* record, const Rect& rect) {
  record->left = rect.left;
  record->top = rect.top;
  record->width = rect.width;
  record->height = rect.height;
}

void AttachPlaceholder(LayerRecord* record, uint32_t channelType, uint32_t length) {
  uint8_t* buffer = AllocWorkBuffer(length);
  // Without a buffer the slot stays empty, which reads as the same zeros.
  AttachPlane(record, channelType, buffer, buffer ? length : 0);
}

}  // namespace

uint32_t BitmapStride(uint16_t bitDepth, uint16_t planeCount, int32_t width) {
  if (width < 0) return 0;
  uint64_t stride;
  if (bitDepth == kDepth1 || bitDepth == kDepth4)
    stride = ((uint64_t(bitDepth) * uint64_t(width) + kPackedRowRound) >> 3) & kPackedRowAlignMask;
  else
    stride = uint64_t(planeCount) * uint64_t(width);
  return stride > UINT32_MAX ? 0 : uint32_t(stride);
}

void AttachPlane(LayerRecord* record, uint32_t channelType, uint8_t* buffer, uint32_t length) {
  uint32_t* slotLength = nullptr;
  uint8_t** slot = SlotOf(record, channelType, &slotLength);
  if (!slot) {
    FreeWorkBuffer(buffer);
    return;
  }
  FreeWorkBuffer(*slot);
  *slot = buffer;
  *slotLength = buffer ? length : 0;
}

void PrepareBitmap(LayerRecord* record) {
  const bool empty = record->packedLength == 0;
  if (empty)
    SetRect(record, kEmptyBitmapRect);
  else if (record->bitmapType == kBitmapUserMask)
    SetRect(record, record->maskRect);
  else if (record->bitmapType <= kBitmapCompositeTransparencyMask)
    SetRect(record, record->imageRect);
  // Bitmap types above the known ones keep the rectangle as it was.

  record->stride = BitmapStride(record->bitDepth, record->planeCount, record->width);

  if (!empty) return;
  if (record->planeCount == kColourPlanes) {
    AttachPlaceholder(record, kChannelRed, kColourPlaceholderLength);
    AttachPlaceholder(record, kChannelGreen, kColourPlaceholderLength);
    AttachPlaceholder(record, kChannelBlue, kColourPlaceholderLength);
  } else if (record->planeCount == kSinglePlane) {
    AttachPlaceholder(record, kChannelComposite, record->stride);
  }
}

void SetPlaneKind(LayerRecord* record, uint32_t* maskCount) {
  if (record->channelType == kChannelRed || record->channelType == kChannelGreen ||
      record->channelType == kChannelBlue) {
    record->planeKind = kPlaneImage;
    return;
  }
  if (record->channelType != kChannelComposite) return;

  uint32_t maskKind = 0;
  switch (record->bitmapType) {
    case kBitmapImage:
    case kBitmapThumbnail:
    case kBitmapComposite:
      record->planeKind = kPlaneImage;
      return;
    case kBitmapTransparencyMask:
    // The transparency of a composite or of a thumbnail is a mask of that
    // bitmap, delivered like a layer's transparency mask.
    case kBitmapThumbnailTransparencyMask:
    case kBitmapCompositeTransparencyMask:
      maskKind = kPlaneTransparencyMask;
      break;
    case kBitmapUserMask:
      maskKind = kPlaneUserMask;
      break;
    case kBitmapSelection:
      maskKind = kPlaneSelection;
      break;
    case kBitmapAlphaMask:
      maskKind = kPlaneAlphaMask;
      break;
    case kBitmapAdjustmentLayer:
      maskKind = kPlaneAdjustment;
      break;
    default:
      // Unknown types keep the kind of the bitmap before them.
      return;
  }
  record->planeKind = maskKind;
  if (maskCount) ++*maskCount;
}

void FreePlanes(LayerRecord* record) {
  FreeWorkBuffer(record->bluePlane);
  FreeWorkBuffer(record->greenPlane);
  FreeWorkBuffer(record->redPlane);
  FreeWorkBuffer(record->indexPlane);
  record->bluePlane = record->greenPlane = record->redPlane = record->indexPlane = nullptr;
  record->blueLength = record->greenLength = record->redLength = record->indexLength = 0;
}

void ReleaseName(LayerRecord* record) {
  FreeWorkBuffer(record->name);
  record->name = nullptr;
}

}  // namespace k32psp
