// JPEG composites: the info chunk, the JPEG data handed to kJpgDecompress,
// and the decoded rows delivered as one bitmap.
#include "composite/jpeg_composite.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "abi/checked_size.h"
#include "container/readers.h"

#include "container/psp_format.h"
#include "platform/kjpglib/kJpgLib.h"
#include "platform/kjpglib/kJpgRecords.h"
#include "raster/deliver.h"

namespace k32psp {

namespace {


constexpr uint32_t kBitsPerByte = 8;
constexpr uint32_t kRgbBytes = 3;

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

// Splits height rows of red-green-blue pixels into the record's three
// colour planes. Returns false when a plane cannot be allocated (the
// planes already attached are then freed by the caller's FreePlanes).
bool SplitColourPlanes(LayerRecord* record, const uint8_t* pixels, uint32_t stride) {
  const uint32_t w = uint32_t(record->width);
  const uint32_t h = uint32_t(record->height);
  const std::optional<uint32_t> planeLength = SizeProduct(w, h);
  if (!planeLength) return false;
  uint8_t* planes[kColourPlanes];
  for (uint32_t k = 0; k < kColourPlanes; ++k) {
    WorkBuffer plane(*planeLength);
    planes[k] = plane.data();
    if (!plane) return false;
    AttachPlane(record, kChannelRed + k, std::move(plane));
  }
  uint8_t* red = planes[0];
  uint8_t* green = planes[1];
  uint8_t* blue = planes[2];

  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* src = pixels + uint64_t(y) * stride;
    const size_t row = size_t(y) * w;
    uint8_t* r = red + row;
    uint8_t* g = green + row;
    uint8_t* b = blue + row;
    for (uint32_t x = 0; x < w; ++x, src += kRgbBytes) {
      r[x] = src[0];
      g[x] = src[1];
      b[x] = src[2];
    }
  }
  return true;
}

}  // namespace

int32_t ReadJpegComposite(HFILE file, FioFileData* data, LayerRecord* record, ReadMode mode,
                          FioReadRequest* request) {
  uint8_t info[kJpegInfoSize];
  if (!ReadExact(file, info, sizeof info)) return Stop(request, StopReason::kShortRead);
  SkipRest(file, LoadU32(info + jpeg_info::kChunkLength), sizeof info);
  // The JPEG data cannot be longer than what is left of the file: only
  // what is there is allocated and handed to the decoder.
  const uint32_t compressedLength =
      std::min(LoadU32(info + jpeg_info::kCompressedLength), BytesLeft(file));
  // A composite of no pixels has no rows to split or deliver.
  if (record->width <= 0 || record->height <= 0) return Stop(request, StopReason::kBadGeometry);
  // Real files declare an uncompressed length of 0: the pixel buffer is
  // never shorter than the composite's rows, nor longer than its pixels at
  // three bytes each, whatever the file declares.
  const uint64_t rowBytes = RowBytes(record->bitDepth, record->width);
  const uint64_t needed = rowBytes * uint64_t(record->height);
  const uint64_t most = std::max<uint64_t>(
      needed, uint64_t(record->width) * uint64_t(record->height) * kRgbBytes);
  if (!FitSize(most)) return Stop(request, StopReason::kTooLarge);
  const uint32_t uncompressedLength = uint32_t(std::clamp<uint64_t>(
      LoadU32(info + jpeg_info::kUncompressedLength), needed, most));

  WorkBuffer source(compressedLength);
  if (!source) return Stop(request, StopReason::kNoMemory);
  WorkBuffer pixels(uncompressedLength);
  if (!pixels) return Stop(request, StopReason::kNoMemory);
  if (compressedLength) _lread(file, source.data(), compressedLength);

  JpegSource jpegSource{};
  jpegSource.targetSize = kJpegTargetSize;
  jpegSource.compressedLength = compressedLength;
  jpegSource.data = source.data();
  JpegTarget target{};
  target.pixelLength = uncompressedLength;
  target.pixels = pixels.data();
  kJpgDecompress(&jpegSource, kJpegNoOptions, &target);
  source.Reset();

  const uint32_t stride = target.stride;
  const bool colour = record->bitDepth == kDepth24;
  // Only rows in the buffer the module gave, and whose length it knows,
  // can be delivered; a failed decode gives a stride of 0.
  if (target.pixels != pixels.data() || stride == 0 ||
      !RowsCovered(rowBytes, record->height, stride, uncompressedLength))
    return Stop(request, StopReason::kDecodeFailed);

  if (colour) {
    const bool split = SplitColourPlanes(record, pixels.data(), stride);
    pixels.Reset();
    if (!split) {
      FreePlanes(record);
      return Stop(request, StopReason::kNoMemory);
    }
    record->channelType = kChannelBlue;
    record->planeCount = kColourPlanes;
    record->channelCount = kColourPlanes;
  } else {
    // The decoder's buffer is the plane; FreePlanes releases it.
    AttachPlane(record, kChannelComposite, std::move(pixels));
    record->channelType = kChannelComposite;
    record->planeCount = kSinglePlane;
    record->channelCount = kSinglePlane;
  }

  record->stride = stride;
  record->left = 0;
  record->top = 0;
  record->imageRect = Rect{0, 0, record->width, record->height};
  record->bitmapType = LoadU16(info + jpeg_info::kBitmapType);
  record->name.Reset();
  record->layerType = kLayerRaster;
  SetPlaneKind(record, &data->maskCount);
  record->greyscale = IsGreyImage(DeliveredImage(data, mode));

  const int32_t result = DeliverBitmap(record, request, data);
  FreePlanes(record);
  return result;
}

}  // namespace k32psp
