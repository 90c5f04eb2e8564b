// JPEG composites: the info chunk, the JPEG data handed to kJpgDecompress,
// and the decoded rows delivered as one bitmap.
#include "composite/jpeg_composite.h"

#include <algorithm>
#include <optional>

#include "base/checked_size.h"
#include "container/block_reader.h"
#include "container/psp_format.h"
#include "container/readers.h"
#include "platform/kjpglib/jpeg_scans.h"
#include "platform/kjpglib/kJpgLib.h"
#include "platform/kjpglib/kJpgRecords.h"
#include "raster/deliver.h"

namespace k32psp {

namespace {

constexpr uint32_t kBitsPerByte = 8;

// The info chunk is read with BlockReader::ReadChunk: it starts with its length.
static_assert(jpeg_info::kChunkLength == 0);

// Bytes of one row of the composite as the assembly reads it from the
// decoder's buffer: three per pixel at 24 bits, one at 8, packed at 1 and 4.
uint64_t RowBytes(uint16_t bitDepth, int32_t width) {
  return (uint64_t(bitDepth) * uint64_t(width) + kBitsPerByte - 1) / kBitsPerByte;
}

// Whether height rows, stride bytes apart, each rowBytes long, lie inside
// a buffer of length bytes.
bool RowsCovered(uint64_t rowBytes, int32_t height, uint32_t stride, uint32_t length) {
  if (height == 0 || rowBytes == 0) return true;
  if (stride < rowBytes) return false;
  return uint64_t(height - 1) * stride + rowBytes <= length;
}

// The stream's frame must be the composite it is stored as (its size,
// and three components at 24 bits, one otherwise), and its decoding
// effort within the library's limits, before the pixel buffer is sized:
// data that is no JPEG of this composite costs no pixel buffer.
Expected<kjpg::StreamLayout> CheckFrame(const WorkBuffer& source, uint32_t compressedLength,
                                        const LayerRecord& record) {
  const bool colour = record.bitDepth == kDepth24;
  const kjpg::StreamLayout layout =
      kjpg::ReadLayout(source.data(), compressedLength, kjpg::kMaxScans);
  K32PSP_TRY(Require(layout.hasFrame && layout.width == uint32_t(record.width) &&
                         layout.height == uint32_t(record.height) &&
                         layout.components ==
                             (colour ? kJpegColourComponents : kJpegGreyComponents),
                     StopReason::kDecodeFailed));
  K32PSP_TRY(Require(kjpg::WithinLimits(layout), StopReason::kTooLarge));
  return layout;
}

// Decodes the stream into a new pixel buffer, whose rows lie stride bytes
// apart; the source is freed once decoded.
Status DecodeRows(WorkBuffer* source, uint32_t compressedLength, const uint8_t* info,
                  const LayerRecord& record, uint32_t components, WorkBuffer* pixels,
                  uint32_t* stride) {
  // Real files declare an uncompressed length of 0: the pixel buffer is
  // never shorter than the composite's rows, nor longer than the decoded
  // picture, whatever the file declares.
  const uint64_t rowBytes = RowBytes(record.bitDepth, record.width);
  const uint64_t needed = rowBytes * uint64_t(record.height);
  const uint64_t most = std::max<uint64_t>(
      needed, uint64_t(record.width) * uint64_t(record.height) * components);
  K32PSP_TRY(Require(FitSize(most).has_value(), StopReason::kTooLarge));
  const uint32_t uncompressedLength = uint32_t(std::clamp<uint64_t>(
      LoadU32(info + jpeg_info::kUncompressedLength), needed, most));
  *pixels = WorkBuffer(uncompressedLength);
  K32PSP_TRY(Require(bool(*pixels), StopReason::kNoMemory));
  AdviseLargePages(pixels->data(), pixels->length());

  JpegSource jpegSource{};
  jpegSource.targetSize = kJpegTargetSize;
  jpegSource.compressedLength = compressedLength;
  jpegSource.data = source->data();
  JpegTarget target{};
  target.pixelLength = uncompressedLength;
  target.pixels = pixels->data();
  kJpgDecompress(&jpegSource, kJpegNoOptions, &target);
  source->Reset();

  *stride = target.stride;
  // Only rows in the buffer the module gave, and whose length it knows,
  // can be delivered; a failed decode gives a stride of 0.
  return Require(target.pixels == pixels->data() && *stride != 0 &&
                     RowsCovered(rowBytes, record.height, *stride, uncompressedLength),
                 StopReason::kDecodeFailed);
}

// Delivers the decoded rows as one bitmap, as they lie: interleaved red,
// green, blue at 24 bits, the single plane otherwise.
Status DeliverRows(const WorkBuffer& pixels, uint32_t stride, const uint8_t* info,
                   FioFileData* data, LayerRecord* record, ReadMode mode,
                   FioReadRequest* request) {
  const bool colour = record->bitDepth == kDepth24;
  record->channelType = colour ? kChannelBlue : kChannelComposite;
  record->planeCount = colour ? kColourPlanes : kSinglePlane;
  record->channelCount = record->planeCount;

  record->stride = stride;
  record->left = 0;
  record->top = 0;
  record->imageRect = Rect{0, 0, record->width, record->height};
  record->bitmapType = LoadU16(info + jpeg_info::kBitmapType);
  record->name.Reset();
  record->layerType = kLayerRaster;
  SetPlaneKind(record, &data->maskCount);
  record->greyscale = IsGreyImage(DeliveredImage(data, mode));

  BitmapView view = ViewOf(*record);
  if (colour) view.layout = PixelLayout::kInterleavedRgb;
  view.sampleBytes = 1;  // the decoder gives 8-bit samples
  for (PlaneSpan& plane : view.planes) plane = PlaneSpan{};
  view.planes[kSlotIndex] = PlaneSpan{pixels.data(), pixels.length()};
  return DeliverBitmap(view, request, data);
}

}  // namespace

Status ReadJpegComposite(HFILE file, FioFileData* data, LayerRecord* record, ReadMode mode,
                         FioReadRequest* request) {
  // The info chunk and the data, as the file holds them.
  const BlockReader stream = BlockReader::ToFileEnd(file);
  uint8_t info[kJpegInfoSize];
  K32PSP_TRY_STOP(request, stream.ReadChunk(info, sizeof info));
  // The JPEG data cannot be longer than what is left of the file: only
  // what is there is allocated and handed to the decoder.
  const uint32_t declaredLength = LoadU32(info + jpeg_info::kCompressedLength);
  const uint32_t compressedLength = std::min(declaredLength, BytesLeft(file));
  // A composite of no pixels has no rows to split or deliver.
  if (record->width <= 0 || record->height <= 0) return Stop(request, StopReason::kBadGeometry);
  WorkBuffer source(compressedLength);
  if (!source) return Stop(request, StopReason::kNoMemory);
  if (compressedLength) _lread(file, source.data(), compressedLength);

  const kjpg::StreamLayout layout =
      K32PSP_TRY_VALUE_STOP(request, CheckFrame(source, compressedLength, *record));
  WorkBuffer pixels;
  uint32_t stride = 0;
  K32PSP_TRY_STOP(request, DecodeRows(&source, compressedLength, info, *record,
                                      layout.components, &pixels, &stride));
  const Status delivered = DeliverRows(pixels, stride, info, data, record, mode, request);
  // A stream that the end of the file cuts off before its end-of-image
  // marker decodes to rows all the same (the decoder ends the stream where
  // the data stops): they are delivered, and the read ends as a short read,
  // so that the host knows the picture is not whole.
  if (delivered && compressedLength < declaredLength && !layout.ended)
    return Stop(request, StopReason::kShortRead);
  return delivered;
}

}  // namespace k32psp
