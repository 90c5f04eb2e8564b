// Scanline assembly: canvas lines for the line callback, layer lines for
// LayerLine events. Each row is built from spans: the part of the row that
// the bitmap covers is copied or unpacked from the planes in one pass, the
// parts it does not cover are filled with memset.
#include "raster/deliver.h"

#include <algorithm>
#include <cstring>

#include "raster/pixel_kernels.h"

namespace k32psp {

namespace {

// The longest line the module allocates; longer lines cannot be allocated
// in a 32-bit process anyway.
constexpr uint64_t kMaxLineLength = 0x7FFFFFFF;

constexpr uint32_t kBitsPerByte = 8;
constexpr uint32_t kColourBytes = 3;
constexpr uint8_t kLowNibble = 0x0F;
constexpr uint32_t kBytesPerPixelShift = 3;

// A plane with its length: every read is bounded by it, and what lies past
// it reads as zero.
struct PlaneSpan {
  const uint8_t* data;
  uint32_t length;

  // Bytes available from offset, at most count.
  uint32_t Available(uint64_t offset, uint32_t count) const {
    if (!data || offset >= length) return 0;
    return uint32_t(std::min<uint64_t>(length - offset, count));
  }
  uint8_t At(uint64_t offset) const { return data && offset < length ? data[offset] : 0; }
};

PlaneSpan IndexPlane(const LayerRecord* r) { return {r->indexPlane, r->indexLength}; }
PlaneSpan RedPlane(const LayerRecord* r) { return {r->redPlane, r->redLength}; }
PlaneSpan GreenPlane(const LayerRecord* r) { return {r->greenPlane, r->greenLength}; }
PlaneSpan BluePlane(const LayerRecord* r) { return {r->bluePlane, r->blueLength}; }

// count bytes of the plane from offset.
void CopyBytes(uint8_t* dst, PlaneSpan plane, uint64_t offset, uint32_t count) {
  const uint32_t n = plane.Available(offset, count);
  if (n) std::memcpy(dst, plane.data + offset, n);
  if (n < count) std::memset(dst + n, 0, count - n);
}

// count pixels of a 4-bit plane, one byte each, starting at pixel `first`
// of the row at rowOffset.
void UnpackNibbles(uint8_t* dst, PlaneSpan plane, uint64_t rowOffset, uint32_t first,
                   uint32_t count) {
  if (count == 0) return;
  const uint64_t begin = rowOffset + first / 2;
  const uint64_t end = rowOffset + (uint64_t(first) + count - 1) / 2 + 1;
  if (plane.Available(begin, uint32_t(std::min<uint64_t>(end - begin, UINT32_MAX))) ==
      end - begin) {
    const uint8_t* src = plane.data + begin;
    uint32_t i = 0;
    if (first & 1) dst[i++] = *src++ & kLowNibble;
    const uint32_t pairs = (count - i) / 2;
    kernels::UnpackNibbles(dst + i, src, pairs);
    i += 2 * pairs;
    src += pairs;
    if (i < count) dst[i] = *src >> 4;
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t pixel = uint64_t(first) + i;
    const uint8_t byte = plane.At(rowOffset + pixel / 2);
    dst[i] = (pixel & 1) ? (byte & kLowNibble) : (byte >> 4);
  }
}

// count pixels of the three colour planes from offset, interleaved red,
// green, blue.
void Interleave(uint8_t* dst, PlaneSpan red, PlaneSpan green, PlaneSpan blue, uint64_t offset,
                uint32_t count) {
  const uint32_t nr = red.Available(offset, count);
  const uint32_t ng = green.Available(offset, count);
  const uint32_t nb = blue.Available(offset, count);
  const uint32_t common = std::min({nr, ng, nb});
  if (common) {
    kernels::InterleaveRgb(dst, red.data + offset, green.data + offset, blue.data + offset,
                           common);
    dst += size_t(common) * kColourBytes;
  }
  for (uint32_t i = common; i < count; ++i, dst += kColourBytes) {
    dst[0] = i < nr ? red.data[offset + i] : 0;
    dst[1] = i < ng ? green.data[offset + i] : 0;
    dst[2] = i < nb ? blue.data[offset + i] : 0;
  }
}

// count packed pixels starting at bit `firstBit` of the row at rowOffset,
// into dst from its first bit; the bits after the last pixel are cleared.
void CopyBits(uint8_t* dst, PlaneSpan plane, uint64_t rowOffset, uint32_t firstBit,
              uint32_t count) {
  if (count == 0) return;
  const uint32_t dstBytes = (count + kBitsPerByte - 1) / kBitsPerByte;
  const uint64_t begin = rowOffset + firstBit / kBitsPerByte;
  const uint32_t shift = firstBit % kBitsPerByte;
  const uint64_t srcBytes = (uint64_t(shift) + count + kBitsPerByte - 1) / kBitsPerByte;
  const bool inside =
      plane.Available(begin, uint32_t(std::min<uint64_t>(srcBytes, UINT32_MAX))) == srcBytes;
  if (inside && shift == 0) {
    std::memcpy(dst, plane.data + begin, dstBytes);
  } else if (inside) {
    const uint8_t* src = plane.data + begin;
    for (uint32_t k = 0; k < dstBytes; ++k) {
      const uint8_t next = k + 1 < srcBytes ? src[k + 1] : 0;
      dst[k] = uint8_t((src[k] << shift) | (next >> (kBitsPerByte - shift)));
    }
  } else {
    for (uint32_t k = 0; k < dstBytes; ++k) {
      const uint8_t here = plane.At(begin + k);
      const uint8_t next = shift ? plane.At(begin + k + 1) : 0;
      dst[k] = shift ? uint8_t((here << shift) | (next >> (kBitsPerByte - shift))) : here;
    }
  }
  const uint32_t tailBits = count % kBitsPerByte;
  if (tailBits) dst[dstBytes - 1] &= uint8_t(0xFF << (kBitsPerByte - tailBits));
}

uint32_t RowFlags(int32_t y, int32_t height) {
  uint32_t flags = kRowFlagAny;
  if (y == 0) flags |= kRowFlagFirst;
  if (y == height - 1) flags |= kRowFlagLast;
  return flags;
}

// Three planes belong to 24 bits and 24 bits to three planes; any other
// pairing would describe planes the bitmap does not have.
bool DepthMatchesPlanes(const LayerRecord* record) {
  return (record->planeCount == kColourPlanes) == (record->bitDepth == kDepth24);
}

// Length of a canvas line as the host reads it: image lines at the record's
// declared bits per pixel (1, 8 or 24), mask lines at 8 bits.
uint64_t HostLineLength(const FioImageInfo& target, uint32_t planeKind, int32_t W) {
  if (planeKind != kPlaneImage) return CanvasLineLength(kDepth8, W);
  switch (target.bitsPerPixel) {
    case kDepth1:
      return CanvasLineLength(kDepth1, W);
    case kDepth24:
      return CanvasLineLength(kDepth24, W);
    default:
      return CanvasLineLength(kDepth8, W);
  }
}

int32_t DeliverCanvasLines(const LayerRecord* record, const FioReadRequest* request,
                           const FioImageInfo& target) {
  const uint16_t depth = record->bitDepth;
  const int32_t W = target.width;
  const int32_t H = target.height;
  if (!request->lineCallback) return 0;
  if (depth != kDepth1 && depth != kDepth4 && depth != kDepth8 && depth != kDepth24) return 0;
  if (!DepthMatchesPlanes(record) || W < 0) return 0;
  const uint64_t lineLength = CanvasLineLength(depth, W);
  if (lineLength > kMaxLineLength) return 0;
  // The host reads an image line at the depth the record declares and a mask
  // line at 8 bits. A damaged file can give an image bitmap of another depth
  // (a later bitmap of a layer is read at 8 bits): the buffer is made long
  // enough for what the host reads, and the bytes past the line stay zero.
  const uint64_t bufferLength = std::max(lineLength, HostLineLength(target, record->planeKind, W));
  if (bufferLength > kMaxLineLength) return 0;

  uint8_t* line = AllocWorkBuffer(uint32_t(bufferLength));
  if (!line) return 0;
  if (H <= 0) {
    FreeWorkBuffer(line);
    return 1;
  }
  void* buffers[kLineBufferCount] = {line};

  // The covered columns [xs, xe) of the delivered image, and the bitmap's
  // column where they start.
  const int64_t left = record->left;
  const int64_t right = left + record->width;
  const int64_t top = record->top;
  const int64_t bottom = top + record->height;
  const uint32_t xs = uint32_t(std::clamp<int64_t>(left, 0, W));
  const uint32_t xe = std::max(xs, uint32_t(std::clamp<int64_t>(right, 0, W)));
  const uint32_t covered = xe - xs;
  const uint32_t firstColumn = uint32_t(int64_t(xs) - left);
  const bool fullWidth = xs == 0 && xe == uint32_t(W);
  const uint8_t fill = record->planeKind == kPlaneImage ? kFillImage : kFillMask;
  const uint32_t pixelBytes = depth == kDepth24 ? kColourBytes : 1;
  const PlaneSpan index = IndexPlane(record);

  int32_t result = 1;
  for (int32_t y = 0; y < H; ++y) {
    const bool rowCovered = y >= top && y < bottom;
    if (depth == kDepth1) {
      // 1-bit lines have no fill: the bitmap must cover every pixel.
      if (W > 0 && !(rowCovered && fullWidth)) {
        result = 0;
        break;
      }
      const uint32_t used = (uint32_t(W) + kBitsPerByte - 1) / kBitsPerByte;
      std::memset(line + used, 0, uint32_t(lineLength) - used);
      if (W > 0)
        CopyBits(line, index, uint64_t(y - top) * record->stride, firstColumn, uint32_t(W));
    } else if (!rowCovered || covered == 0) {
      std::memset(line, fill, uint32_t(lineLength));
    } else {
      const uint64_t ly = uint64_t(y - top);
      std::memset(line, fill, size_t(xs) * pixelBytes);
      uint8_t* dst = line + size_t(xs) * pixelBytes;
      switch (depth) {
        case kDepth4:
          UnpackNibbles(dst, index, ly * record->stride, firstColumn, covered);
          break;
        case kDepth8:
          CopyBytes(dst, index, ly * uint64_t(record->width) + firstColumn, covered);
          break;
        default:
          Interleave(dst, RedPlane(record), GreenPlane(record), BluePlane(record),
                     ly * uint64_t(record->width) + firstColumn, covered);
          break;
      }
      std::memset(line + size_t(xe) * pixelBytes, fill, size_t(uint32_t(W) - xe) * pixelBytes);
    }
    result = request->lineCallback(request->params, kLineArgZero, y, W, kLineArgOne, buffers,
                                   RowFlags(y, H), kLineArgMinusOne, record->planeKind);
    if (result < 1) break;
  }
  FreeWorkBuffer(line);
  return result;
}

int32_t DeliverLayerLines(const LayerRecord* record, const FioReadRequest* request) {
  if (!request->layerCallback) return 0;
  if (!DepthMatchesPlanes(record) || record->width < 0) return 0;
  if (record->width > 0 && record->stride == 0) return 0;  // the row did not fit 32 bits
  const uint32_t lineLength =
      record->bitDepth == kDepth4 ? uint32_t(record->width) : record->stride;
  if (lineLength > kMaxLineLength) return 0;
  // A bit depth other than 1, 4, 8 and 24 (a damaged file) gives a
  // bytesPerPixel that does not match the line: the buffer is long enough
  // for a host that reads bytesPerPixel x width bytes too.
  const uint64_t hostLength = uint64_t(record->bitDepth >> kBytesPerPixelShift) *
                              uint64_t(std::max(record->width, 0));
  const uint64_t bufferLength = std::max<uint64_t>(lineLength, hostLength);
  if (bufferLength > kMaxLineLength) return 0;

  uint8_t* line = AllocWorkBuffer(uint32_t(bufferLength));
  if (!line) return 0;
  void* buffers[kLineBufferCount] = {line};

  FioLineDesc desc;
  std::memset(&desc, 0, sizeof desc);
  desc.size = kLineDescSize;
  desc.width = record->width;
  desc.bufferCount = kLineBufferCount;
  desc.bytesPerPixel = uint32_t(record->bitDepth) >> kBytesPerPixelShift;
  desc.bytesPerLine = lineLength;
  desc.buffers = buffers;
  desc.planeKind = record->planeKind;

  int32_t result = 1;
  for (int32_t r = 0; r < record->height; ++r) {
    if (!ExtractBitmapRow(record, line, lineLength, r)) std::memset(line, 0, lineLength);
    desc.row = r;
    result = request->layerCallback(LayerLine, &desc, request->context, kLayerArgZero);
    if (result < 1) break;
  }
  FreeWorkBuffer(line);
  return result;
}

}  // namespace

uint64_t CanvasLineLength(uint16_t bitDepth, int32_t width) {
  if (width < 0) return 0;
  const uint64_t w = uint64_t(width);
  switch (bitDepth) {
    case kDepth1:
      return BitmapStride(kDepth1, kSinglePlane, width);
    case kDepth4:
    case kDepth8:
      return w;
    case kDepth24:
      return w * kColourBytes;
    default:
      return 0;
  }
}

int32_t ExtractBitmapRow(const LayerRecord* record, uint8_t* line, uint32_t lineLength,
                         int32_t row) {
  if (record->planeCount != kColourPlanes && record->planeCount != kSinglePlane) return 0;
  if (row < 0) {
    std::memset(line, 0, lineLength);
    return 1;
  }
  const uint32_t width = record->width > 0 ? uint32_t(record->width) : 0;
  uint32_t written;
  if (record->planeCount == kColourPlanes) {
    const uint32_t pixels = std::min(width, lineLength / kColourBytes);
    Interleave(line, RedPlane(record), GreenPlane(record), BluePlane(record),
               uint64_t(row) * width, pixels);
    written = pixels * kColourBytes;
  } else if (record->bitDepth == kDepth4) {
    written = std::min(width, lineLength);
    UnpackNibbles(line, IndexPlane(record), uint64_t(row) * record->stride, 0, written);
  } else {
    written = std::min(record->stride, lineLength);
    CopyBytes(line, IndexPlane(record), uint64_t(row) * record->stride, written);
  }
  std::memset(line + written, 0, lineLength - written);
  return 1;
}

int32_t DeliverBitmap(const LayerRecord* record, FioReadRequest* request, const FioFileData* data) {
  if (!request || !record) return 0;
  switch (request->mode) {
    case ModeLayers:
      return DeliverLayerLines(record, request);
    case ModeImage:
      return data ? DeliverCanvasLines(record, request, data->image) : 0;
    case ModeThumbnail:
      return data ? DeliverCanvasLines(record, request, data->thumbnail) : 0;
    default:
      return 0;
  }
}

}  // namespace k32psp
