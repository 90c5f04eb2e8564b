// The layer record's operations: bitmap geometry, placeholder planes, plane
// kinds and the release of plane buffers.
#include "layers/layer_record.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/checked_size.h"
#include "base/limits.h"
#include "base/read_request.h"
#include "container/file_io.h"
#include "container/psp_format.h"
#include "raster/deliver.h"
#include "raster/pixel_kernels.h"

namespace k32psp {

namespace {

constexpr uint32_t kWideSampleBytes = 2;

// Length of each colour placeholder plane.
constexpr uint32_t kColourPlaceholderLength = 1;

// The plane slot of a channel type; kPlaneSlots for any other type.
uint32_t SlotOf(uint32_t channelType) {
  switch (channelType) {
    case kChannelComposite:
      return kSlotIndex;
    case kChannelRed:
      return kSlotRed;
    case kChannelGreen:
      return kSlotGreen;
    case kChannelBlue:
      return kSlotBlue;
    default:
      return kPlaneSlots;
  }
}

void SetRect(LayerRecord* record, const Rect& rect) {
  record->left = rect.left;
  record->top = rect.top;
  record->width = rect.width;
  record->height = rect.height;
}

void AttachPlaceholder(LayerRecord* record, uint32_t channelType, uint32_t length) {
  // Without a buffer the slot stays empty, which reads as the same zeros.
  AttachPlane(record, channelType, WorkBuffer(length));
}

}  // namespace

Rect LayerBitmapRect(const Rect& stored) {
  // A negative width or height (a damaged record) holds no pixel either.
  const bool empty = stored.width <= 0 || stored.height <= 0;
  return empty ? kEmptyBitmapRect : stored;
}

void UseBitmapRects(LayerRecord* record) {
  record->imageRect = LayerBitmapRect(record->imageRect);
  record->maskRect = LayerBitmapRect(record->maskRect);
  SetRect(record, record->imageRect);
}

void SetBitmapDepth(LayerRecord* record, uint16_t pspBitDepth, const FioFileData* data) {
  record->wideSamples = pspBitDepth == kPspDepth48;
  record->keepWide = record->wideSamples && DeliversWideSamples(data);
  record->bitDepth = record->wideSamples ? kDepth24 : pspBitDepth;
}

void NarrowPlane(const LayerRecord& record, WorkBuffer* plane) {
  // An odd last byte is half a sample: it is dropped.
  if (record.wideSamples && !record.keepWide && *plane)
    kernels::NarrowSamples16(plane->data(), plane->data(), plane->length() / kWideSampleBytes);
}

void AttachPlane(LayerRecord* record, uint32_t channelType, WorkBuffer plane) {
  const uint32_t slot = SlotOf(channelType);
  if (slot >= kPlaneSlots) return;
  record->planes[slot] = std::move(plane);
  record->stored[slot] = StoredPlane{};
}

void AttachStoredPlane(LayerRecord* record, uint32_t channelType, const StoredPlane& plane) {
  const uint32_t slot = SlotOf(channelType);
  if (slot >= kPlaneSlots) return;
  record->planes[slot].Reset();
  record->stored[slot] = plane;
}

BitmapView ViewOf(const LayerRecord& record) {
  BitmapView view;
  view.left = record.left;
  view.top = record.top;
  view.width = record.width;
  view.height = record.height;
  view.bitDepth = record.bitDepth;
  view.planeCount = record.planeCount;
  view.stride = record.stride;
  view.planeKind = record.planeKind;
  // A narrowed plane keeps its block: its 8-bit samples are its first half.
  const bool narrowed = record.wideSamples && !record.keepWide;
  const uint32_t divisor = narrowed ? kWideSampleBytes : 1;
  if (record.wideSamples && record.keepWide) view.sampleBytes = kWideSampleBytes;
  for (uint32_t k = 0; k < kPlaneSlots; ++k)
    view.planes[k] = PlaneSpan{record.planes[k].data(), record.planes[k].length() / divisor};
  return view;
}

namespace {

// The slots a bitmap's view reads: the three colour planes, or the single one.
uint32_t FirstSlot(const LayerRecord& record) {
  return record.planeCount == kColourPlanes ? kSlotRed : kSlotIndex;
}
uint32_t EndSlot(const LayerRecord& record) {
  return record.planeCount == kColourPlanes ? kSlotBlue + 1 : kSlotIndex + 1;
}

bool ReadsStoredPlanes(const LayerRecord& record) {
  for (uint32_t k = FirstSlot(record); k < EndSlot(record); ++k)
    if (record.stored[k].length) return true;
  return false;
}

}  // namespace

StoredBands::StoredBands(HFILE file, const LayerRecord& record)
    : file_(file), record_(record), whole_(ViewOf(record)) {
  const uint32_t width = whole_.width > 0 ? uint32_t(whole_.width) : 0;
  rowBytes_ = record.planeCount == kColourPlanes ? uint64_t(width) * whole_.sampleBytes
                                                 : whole_.stride;
  divisor_ = record.wideSamples && !record.keepWide ? kWideSampleBytes : 1;
  const uint64_t storedRow = rowBytes_ * divisor_;
  rows_ = storedRow == 0 ? UINT32_MAX : uint32_t(std::max<uint64_t>(1, kRlePieceSize / storedRow));
}

Status StoredBands::Prepare() {
  const uint64_t bandBytes = uint64_t(rows_) * rowBytes_ * divisor_;
  for (uint32_t k = FirstSlot(record_); k < EndSlot(record_); ++k) {
    const StoredPlane& stored = record_.stored[k];
    if (stored.length == 0) continue;
    const uint32_t bufferBytes = uint32_t(std::min<uint64_t>(bandBytes, stored.decoded));
    if (stored.rle) {
      rle_[k] = RleStream(stored.position, stored.length, stored.decoded);
      K32PSP_TRY(rle_[k].Prepare(bufferBytes));
      continue;
    }
    buffers_[k] = WorkBuffer(bufferBytes);
    if (!buffers_[k]) return StopReason::kNoMemory;
  }
  return {};
}

Status StoredBands::Load(uint32_t row, BitmapView* band, uint32_t* first, uint32_t* count) {
  *band = whole_;
  *first = row;
  *count = rows_;
  const uint64_t start = uint64_t(row) * rowBytes_;
  const uint64_t bandBytes = uint64_t(rows_) * rowBytes_;
  for (uint32_t k = FirstSlot(record_); k < EndSlot(record_); ++k) {
    const StoredPlane& stored = record_.stored[k];
    const PlaneSpan whole = whole_.planes[k];
    band->planes[k] = PlaneSpan{};
    if (stored.length == 0) {
      // A plane held whole (a placeholder), or none.
      const uint32_t n = whole.Available(start, SaturateU32(bandBytes));
      if (n) band->planes[k] = PlaneSpan{whole.data + start, n};
      continue;
    }
    // What the view sees of the plane: a narrowed plane its first half.
    const uint32_t length = stored.decoded / divisor_;
    if (start >= length) continue;
    const uint32_t n = uint32_t(std::min<uint64_t>(length - start, bandBytes));
    uint8_t* buffer = buffers_[k].data();
    Status read;
    if (stored.rle) {
      read = rle_[k].Bytes(file_, uint32_t(start * divisor_), n * divisor_, &buffer);
    } else {
      SeekTo(file_, uint64_t(stored.position) + start * divisor_);
      read = ReadExact(file_, buffer, n * divisor_);
    }
    if (!read) {
      failure_ = read;
      return read;
    }
    if (divisor_ != 1) kernels::NarrowSamples16(buffer, buffer, n);
    band->planes[k] = PlaneSpan{buffer, n};
  }
  return {};
}

Status DeliverBitmap(HFILE file, const LayerRecord* record, FioReadRequest* request,
                     const FioFileData* data, Status* planesRead) {
  *planesRead = {};
  if (!record) return StopReason::kBadGeometry;
  if (!ReadsStoredPlanes(*record)) return DeliverBitmap(ViewOf(*record), request, data);
  StoredBands bands(file, *record);
  if (const Status made = bands.Prepare(); !made) {
    *planesRead = made;
    return Stop(request, made);
  }
  const uint32_t resume = FilePosition(file);
  const Status result = DeliverBitmap(bands.view(), &bands, request, data);
  SeekTo(file, resume);
  *planesRead = bands.failure();
  return result;
}

Status DeliverBitmap(const LayerRecord* record, FioReadRequest* request, const FioFileData* data) {
  if (!record) return StopReason::kBadGeometry;
  return DeliverBitmap(ViewOf(*record), request, data);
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
  // Kept 16-bit samples: two bytes each (0 when that does not fit 32 bits).
  if (record->wideSamples && record->keepWide)
    record->stride = record->stride <= UINT32_MAX / kWideSampleBytes
                         ? record->stride * kWideSampleBytes
                         : 0;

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

void RecyclePlanes(LayerRecord* record) {
  // Every spare has the length of the planes taken since the spares were
  // last freed, so what is kept is never more than one bitmap's planes of
  // that length.
  for (WorkBuffer& plane : record->planes) {
    if (!plane) continue;
    WorkBuffer* slot = nullptr;
    for (WorkBuffer& spare : record->spares)
      if (!spare) slot = &spare;
    if (slot)
      *slot = std::move(plane);
    else
      plane.Reset();
  }
  for (StoredPlane& stored : record->stored) stored = StoredPlane{};
}

WorkBuffer TakePlane(LayerRecord* record, uint32_t length, bool zeroFill) {
  for (WorkBuffer& spare : record->spares) {
    if (spare && spare.length() == length) {
      WorkBuffer plane = std::move(spare);
      if (zeroFill) std::memset(plane.data(), 0, length);
      return plane;
    }
  }
  for (WorkBuffer& spare : record->spares) spare.Reset();
  WorkBuffer plane(length);
  AdviseLargePages(plane.data(), plane.length());
  return plane;
}

void FreePlanes(LayerRecord* record) {
  // Freed in the order blue, green, red, index.
  for (uint32_t k = kPlaneSlots; k-- > 0;) record->planes[k].Reset();
  for (StoredPlane& stored : record->stored) stored = StoredPlane{};
}

}  // namespace k32psp
