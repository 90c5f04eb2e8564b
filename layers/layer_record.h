// The working record of one bitmap: what the file says about a layer (or a
// composite or thumbnail), the parameters of the channel just read, and the
// decoded planes.
//
// Calling order for each bitmap: a channel block reader (channels.h) for each
// of its channels; then planeCount (1 or 3); PrepareBitmap; SetPlaneKind;
// DeliverBitmap; FreePlanes or RecyclePlanes; bitDepth set to 8.
#pragma once

#include <cstdint>

#include "base/read_request.h"
#include "base/global_heap.h"
#include "abi/winapi.h"
#include "layers/rle_stream.h"
#include "raster/bitmap_view.h"
#include "raster/deliver.h"

namespace k32psp {

// Rectangle of a bitmap whose channel holds no data.
inline constexpr Rect kEmptyBitmapRect = {0, 0, 1, 1};

// A plane left in the file: where its stored data starts and how many
// bytes it holds (0: none), and the bytes of the plane it gives: raw samples
// as they lie, or RLE data decoded while the bitmap is delivered.
struct StoredPlane {
  uint32_t position = 0;
  uint32_t length = 0;
  uint32_t decoded = 0;
  bool rle = false;
};

struct LayerRecord {
  uint16_t producerVersion;
  int32_t left, top, width, height;  // the bitmap rectangle
  Rect imageRect;
  Rect maskRect;
  uint32_t maskDisabled;
  uint32_t opacity;
  // The layer's name with its NUL (a fixed global block), or empty; the
  // layer descriptor takes it over (BuildLayerDesc).
  WorkBuffer name;
  uint16_t compression;
  uint16_t planeCount;
  uint32_t packedLength;
  uint32_t unpackedLength;
  uint16_t bitmapType;
  uint32_t channelType;
  uint32_t planeKind;
  uint32_t greyscale;
  uint16_t bitDepth;
  // The channels hold 16-bit samples (a file of 16 bits per channel): each
  // decoded plane is narrowed to 8 bits in place, and its first half is
  // the plane the bitmap's view sees.
  bool wideSamples;
  // The host asked for 16-bit samples (DeliversWideSamples): planes of
  // wideSamples keep them and their bitmaps come with 2-byte samples.
  bool keepWide;
  uint32_t stride;  // 0 when the row of width pixels does not fit 32 bits
  uint16_t channelCount;
  uint8_t layerType;
  uint32_t hidden;
  uint32_t maskPresent;
  // The decoded planes by slot (PlaneSlot), each a fixed global block with
  // its length in bytes, or empty. Every read of a plane is bounded by its
  // length: bytes past the end of a plane, and every byte of an empty slot,
  // read as zero.
  WorkBuffer planes[kPlaneSlots];
  // The plane buffers of the bitmap delivered last, kept for the next
  // bitmap of the record whose planes have the same lengths (RecyclePlanes,
  // TakePlane); freed with the record, at the latest when the read that
  // made it returns.
  WorkBuffer spares[kPlaneSlots];
  // Raw and RLE planes by slot, read or decoded from the file a band of
  // rows at a time while their bitmap is delivered (never whole); a slot
  // holds either a plane above or a stored plane here.
  StoredPlane stored[kPlaneSlots];
  // The declared end (a file position) of the layer block that holds the
  // channels: no channel block, and no byte of its stored data, is read
  // past it. 0 for composites and thumbnails, bounded by the file alone.
  uint64_t channelsEnd;
};

// The rectangle a layer's bitmaps are delivered at, from the one it stores.
// A bitmap never reaches outside the rectangle LayerBegin announces: a
// stored rectangle without a pixel (width or height 0) becomes the 1 x 1
// rectangle that a channel without data gives (kEmptyBitmapRect), and
// every bitmap of the layer comes at it. Others are kept (a negative size
// is refused where a bitmap is delivered).
Rect LayerBitmapRect(const Rect& stored);

// Before the channels of a layer (or composite) are read: the image and
// mask rectangles become LayerBitmapRect of themselves, and the bitmap
// rectangle, which LayerBegin announces, the image rectangle.
void UseBitmapRects(LayerRecord* record);

// Sets bitDepth (and wideSamples, keepWide) for the bitmaps of a layer or
// composite of the stored bit depth: 48 (16 bits per channel) is delivered
// as 24, with 2-byte samples when the record's reads deliver them.
void SetBitmapDepth(LayerRecord* record, uint16_t pspBitDepth, const FioFileData* data);

// Narrows a decoded plane of 16-bit samples to 8-bit samples in place when
// the record's channels hold them (wideSamples) and the host did not ask
// for them (keepWide); the plane keeps its block and length.
void NarrowPlane(const LayerRecord& record, WorkBuffer* plane);

// Sets the bitmap rectangle and stride of the bitmap about to be delivered
// from the channel just read (packedLength, bitmapType) and planeCount; for a
// channel without data, the rectangle becomes 1 x 1 at (0, 0) and zeroed
// placeholder planes are attached (one row of stride bytes at one plane,
// one byte each at three planes), replacing and freeing what the slots held.
// A placeholder that cannot be allocated leaves its slot empty, which reads
// as the same zero bytes.
void PrepareBitmap(LayerRecord* record);

// Sets planeKind from channelType and bitmapType and adds 1 to *maskCount
// for each mask kind.
void SetPlaneKind(LayerRecord* record, uint32_t* maskCount);

// Leaves the plane of channelType in the file, in place of what the slot
// held (the slot of AttachPlane; any other channel type attaches nothing).
void AttachStoredPlane(LayerRecord* record, uint32_t channelType, const StoredPlane& plane);

// Frees the four plane buffers and clears their slots and lengths.
void FreePlanes(LayerRecord* record);

// After delivery: the plane buffers join the spares (those that find no
// free spare slot are freed) and the plane slots are left empty.
void RecyclePlanes(LayerRecord* record);

// A plane buffer of length bytes: a spare of that length, or else a new
// zero-filled block (the spares are freed first, so that they never lie
// beside planes of other lengths). A spare holds what its bitmap left in it
// unless zeroFill is set. Empty when a new block cannot be allocated.
WorkBuffer TakePlane(LayerRecord* record, uint32_t length, bool zeroFill);

// Attaches a decoded plane to the slot of channelType (0 index, 1 red,
// 2 green, 3 blue), freeing what the slot held. For any other channel type
// the plane is freed and nothing is attached.
void AttachPlane(LayerRecord* record, uint32_t channelType, WorkBuffer plane);

// The record's bitmap as the scanline assembly sees it.
BitmapView ViewOf(const LayerRecord& record);

// The rows of a bitmap's stored planes in bands, for its delivery: a band
// is as many rows as fit kRlePieceSize bytes of one plane as stored (at
// least one row). Each raw plane the view reads has one buffer, no longer
// than the plane, so that a declared size beyond the stored data never
// sizes it; each RLE plane its RleStream. Planes of 16-bit samples that the
// host gets at 8 bits are narrowed in the band. Planes held whole are seen
// through in bands of the same rows.
class StoredBands final : public RowBands {
 public:
  StoredBands(HFILE file, const LayerRecord& record);

  // Makes the buffers; kNoMemory when one cannot be made.
  Status Prepare();
  Status Load(uint32_t row, BitmapView* band, uint32_t* first, uint32_t* count) override;
  // The record's view, which gives the geometry of every band.
  const BitmapView& view() const { return whole_; }
  // A band that could not be read (a short read), or success.
  Status failure() const { return failure_; }

 private:
  HFILE file_;
  const LayerRecord& record_;
  BitmapView whole_;
  uint64_t rowBytes_ = 0;  // bytes of a row of the view's plane
  uint32_t divisor_ = 1;   // stored bytes per byte of the view's plane
  uint32_t rows_ = 1;      // rows of a band
  WorkBuffer buffers_[kPlaneSlots];
  RleStream rle_[kPlaneSlots];
  Status failure_;
};

// Delivers the record's prepared bitmap (after PrepareBitmap and
// SetPlaneKind): DeliverBitmap of raster/deliver.h on its view. kBadGeometry
// without a record. Stored planes of the bitmap are read from `file` in
// bands (StoredBands), their buffers made before the first line; the file
// is left where it was. *planesRead is what reading them gave: a buffer
// that could not be made (nothing is delivered then) or a band cut short
// ends the read of the record's channels, as the read of a channel does.
Status DeliverBitmap(HFILE file, const LayerRecord* record, FioReadRequest* request,
                     const FioFileData* data, Status* planesRead);
// The same for a record whose planes are all held.
Status DeliverBitmap(const LayerRecord* record, FioReadRequest* request, const FioFileData* data);

}  // namespace k32psp
