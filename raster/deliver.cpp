// Scanline assembly: canvas lines for the line callback, layer lines for
// LayerLine events. Each row is built from spans: the part of the row that
// the bitmap covers is copied or unpacked from the planes in one pass, the
// parts it does not cover are filled with memset.
#include "raster/deliver.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/checked_size.h"
#include "base/global_heap.h"
#include "raster/pixel_kernels.h"

namespace k32psp {

namespace {

constexpr uint32_t kBitsPerByte = 8;
constexpr uint32_t kColourBytes = 3;
constexpr uint8_t kLowNibble = 0x0F;
constexpr uint32_t kBytesPerPixelShift = 3;
constexpr uint8_t kWideSampleBytes = 2;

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
  if (plane.Available(begin, SaturateU32(end - begin)) ==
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
      plane.Available(begin, SaturateU32(srcBytes)) == srcBytes;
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

// count pixels of three planes of 2-byte samples from sample `offset`,
// interleaved red, green, blue samples of 2 bytes each.
void InterleaveWide(uint8_t* dst, PlaneSpan red, PlaneSpan green, PlaneSpan blue,
                    uint64_t offset, uint32_t count) {
  const PlaneSpan planes[kColourBytes] = {red, green, blue};
  for (uint32_t c = 0; c < kColourBytes; ++c) {
    const PlaneSpan plane = planes[c];
    const uint64_t at = offset * kWideSampleBytes;
    const uint32_t whole = plane.Available(at, count * kWideSampleBytes) / kWideSampleBytes;
    uint8_t* out = dst + c * kWideSampleBytes;
    const uint8_t* in = whole ? plane.data + at : nullptr;
    for (uint32_t i = 0; i < whole; ++i, out += kColourBytes * kWideSampleBytes, in += 2) {
      out[0] = in[0];
      out[1] = in[1];
    }
    for (uint32_t i = whole; i < count; ++i, out += kColourBytes * kWideSampleBytes) {
      out[0] = plane.At(at + uint64_t(i) * kWideSampleBytes);
      out[1] = plane.At(at + uint64_t(i) * kWideSampleBytes + 1);
    }
  }
}

// Widens count 1-byte samples at the start of line to 2-byte samples in
// place (v * 257: 0 stays 0, 255 becomes 65535), from the end.
void WidenSamples(uint8_t* line, uint32_t count) {
  for (uint32_t i = count; i-- > 0;) {
    const uint8_t v = line[i];
    line[2 * i] = v;
    line[2 * i + 1] = v;
  }
}

// count pixels of a 24-bit bitmap from column `first` of row `row`, as red,
// green, blue samples.
void ColourPixels(uint8_t* dst, const BitmapView& view, uint64_t row, uint32_t first,
                  uint32_t count) {
  if (view.sampleBytes == kWideSampleBytes) {
    InterleaveWide(dst, view.planes[kSlotRed], view.planes[kSlotGreen], view.planes[kSlotBlue],
                   row * uint64_t(view.width) + first, count);
    return;
  }
  if (view.layout == PixelLayout::kInterleavedRgb) {
    CopyBytes(dst, view.planes[kSlotIndex], row * view.stride + uint64_t(first) * kColourBytes,
              count * kColourBytes);
    return;
  }
  Interleave(dst, view.planes[kSlotRed], view.planes[kSlotGreen], view.planes[kSlotBlue],
             row * uint64_t(view.width) + first, count);
}

// A line as the assembly builds it and the buffer it is built in. The host
// may read more than the built line (a damaged file can give a bitmap whose
// depth differs from the one the host reads at): the buffer is as long as the
// longer of the two, and the bytes past the built line stay zero. Nothing
// when either length does not fit a block.
struct LineGeometry {
  uint32_t built;
  uint32_t buffer;
};

std::optional<LineGeometry> GeometryOf(uint64_t built, uint64_t hostReads) {
  const std::optional<uint32_t> line = FitSize(built);
  const std::optional<uint32_t> buffer = FitSize(std::max(built, hostReads));
  if (!line || !buffer) return std::nullopt;
  return LineGeometry{*line, *buffer};
}

uint32_t RowFlags(int32_t y, int32_t height) {
  uint32_t flags = kRowFlagAny;
  if (y == 0) flags |= kRowFlagFirst;
  if (y == height - 1) flags |= kRowFlagLast;
  return flags;
}

// Three planes belong to 24 bits and 24 bits to three planes; any other
// pairing would describe planes the bitmap does not have.
bool DepthMatchesPlanes(const BitmapView& view) {
  return (view.planeCount == kColourPlanes) == (view.bitDepth == kDepth24);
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

// Where each row is read: the whole view, or the band of `bands` that holds
// the row, loaded when the rows reach it.
class RowSource {
 public:
  RowSource(const BitmapView& view, RowBands* bands) : whole_(view), bands_(bands) {}

  // The view holding bitmap row `row`, and the row within it.
  Status Seek(uint64_t row, const BitmapView** view, uint64_t* local) {
    if (!bands_) {
      *view = &whole_;
      *local = row;
      return {};
    }
    if (row < first_ || row - first_ >= count_)
      K32PSP_TRY(bands_->Load(uint32_t(row), &band_, &first_, &count_));
    *view = &band_;
    *local = row - first_;
    return {};
  }

 private:
  const BitmapView& whole_;
  RowBands* bands_;
  BitmapView band_;
  uint32_t first_ = 0;
  uint32_t count_ = 0;
};

Status DeliverCanvasLines(const BitmapView& view, RowBands* bands, FioReadRequest* request,
                           const FioImageInfo& target, bool wide) {
  const uint16_t depth = view.bitDepth;
  const int32_t W = target.width;
  const int32_t H = target.height;
  if (!request->lineCallback) return Stop(request, StopReason::kNoCallback);
  if (depth != kDepth1 && depth != kDepth4 && depth != kDepth8 && depth != kDepth24)
    return Stop(request, StopReason::kBadGeometry);
  if (!DepthMatchesPlanes(view) || W < 0) return Stop(request, StopReason::kBadGeometry);
  // 2-byte samples: those of the view, or 1-byte ones widened for a read that
  // delivers 2-byte samples (only 8 and 24 bits have samples to widen).
  const bool samples = depth == kDepth8 || depth == kDepth24;
  const uint32_t sampleBytes = samples && view.sampleBytes == kWideSampleBytes ? 2 : 1;
  const uint32_t lineSampleBytes = samples && (wide || sampleBytes == 2) ? 2 : 1;
  // The host reads an image line at the depth the record declares and a mask
  // line at 8 bits (a later bitmap of a layer is read at 8 bits); a host that
  // asked for 2-byte samples reads them at 2 bytes a sample, whatever this
  // bitmap's depth.
  const std::optional<LineGeometry> geometry =
      GeometryOf(CanvasLineLength(depth, W) * lineSampleBytes,
                 HostLineLength(target, view.planeKind, W) * (wide ? 2 : lineSampleBytes));
  if (!geometry) return Stop(request, StopReason::kTooLarge);
  const uint32_t lineLength = geometry->built;

  WorkBuffer buffer(geometry->buffer);
  if (!buffer) return Stop(request, StopReason::kNoMemory);
  if (H <= 0) return {};
  uint8_t* line = buffer.data();
  void* buffers[kLineBufferCount] = {line};

  // The covered columns [xs, xe) of the delivered image, and the bitmap's
  // column where they start.
  const int64_t left = view.left;
  const int64_t right = left + view.width;
  const int64_t top = view.top;
  const int64_t bottom = top + view.height;
  const uint32_t xs = uint32_t(std::clamp<int64_t>(left, 0, W));
  const uint32_t xe = std::max(xs, uint32_t(std::clamp<int64_t>(right, 0, W)));
  const uint32_t covered = xe - xs;
  const uint32_t firstColumn = uint32_t(int64_t(xs) - left);
  const bool fullWidth = xs == 0 && xe == uint32_t(W);
  const uint8_t fill = view.planeKind == kPlaneImage ? kFillImage : kFillMask;
  const uint32_t pixelBytes = (depth == kDepth24 ? kColourBytes : 1) * sampleBytes;
  RowSource source(view, bands);
  const BitmapView* rows = &view;
  uint64_t ly = 0;

  Status result;
  for (int32_t y = 0; y < H; ++y) {
    const bool rowCovered = y >= top && y < bottom;
    if (depth == kDepth1) {
      // 1-bit lines have no fill: the bitmap must cover every pixel.
      if (W > 0 && !(rowCovered && fullWidth)) return Stop(request, StopReason::kBadGeometry);
      const uint32_t used = (uint32_t(W) + kBitsPerByte - 1) / kBitsPerByte;
      std::memset(line + used, 0, lineLength - used);
      if (W > 0) {
        K32PSP_TRY_STOP(request, source.Seek(uint64_t(y - top), &rows, &ly));
        CopyBits(line, rows->planes[kSlotIndex], ly * view.stride, firstColumn, uint32_t(W));
      }
    } else if (!rowCovered || covered == 0) {
      std::memset(line, fill, lineLength);
    } else {
      K32PSP_TRY_STOP(request, source.Seek(uint64_t(y - top), &rows, &ly));
      const PlaneSpan index = rows->planes[kSlotIndex];
      std::memset(line, fill, size_t(xs) * pixelBytes);
      uint8_t* dst = line + size_t(xs) * pixelBytes;
      switch (depth) {
        case kDepth4:
          UnpackNibbles(dst, index, ly * view.stride, firstColumn, covered);
          break;
        case kDepth8:
          CopyBytes(dst, index, (ly * uint64_t(view.width) + firstColumn) * sampleBytes,
                    covered * sampleBytes);
          break;
        default:
          ColourPixels(dst, *rows, ly, firstColumn, covered);
          break;
      }
      std::memset(line + size_t(xe) * pixelBytes, fill, size_t(uint32_t(W) - xe) * pixelBytes);
      if (lineSampleBytes != sampleBytes) WidenSamples(line, uint32_t(lineLength / 2));
    }
    result = HostAnswer(request, request->lineCallback(request->params, kLineArgZero, y, W,
                                                       kLineArgOne, buffers, RowFlags(y, H),
                                                       kLineArgMinusOne, view.planeKind));
    if (!result) break;
  }
  return result;
}

// Bytes of a layer line: one per pixel at 4 bits, three per pixel for
// interleaved colour, the row stride otherwise.
uint64_t LayerLineLength(const BitmapView& view) {
  if (view.bitDepth == kDepth4) return uint32_t(view.width);
  if (view.sampleBytes == kWideSampleBytes) return view.stride;
  if (view.layout == PixelLayout::kInterleavedRgb && view.planeCount == kColourPlanes)
    return CanvasLineLength(kDepth24, view.width);
  return view.stride;
}

Status DeliverLayerLines(const BitmapView& view, RowBands* bands, FioReadRequest* request) {
  if (!request->layerCallback) return Stop(request, StopReason::kNoCallback);
  if (!DepthMatchesPlanes(view) || view.width < 0) return Stop(request, StopReason::kBadGeometry);
  // A stride of 0 for a row of pixels: the row did not fit 32 bits.
  if (view.width > 0 && view.stride == 0) return Stop(request, StopReason::kTooLarge);
  // A bit depth other than 1, 4, 8 and 24 (a damaged file) gives a
  // bytesPerPixel that does not match the line; the host reads
  // bytesPerPixel x width bytes.
  const uint32_t bytesPerPixel = (uint32_t(view.bitDepth) >> kBytesPerPixelShift) *
                                 (view.sampleBytes == kWideSampleBytes ? 2 : 1);
  const std::optional<LineGeometry> geometry =
      GeometryOf(LayerLineLength(view), uint64_t(bytesPerPixel) *
                                            uint64_t(std::max(view.width, 0)));
  if (!geometry) return Stop(request, StopReason::kTooLarge);
  const uint32_t lineLength = geometry->built;

  WorkBuffer buffer(geometry->buffer);
  if (!buffer) return Stop(request, StopReason::kNoMemory);
  uint8_t* line = buffer.data();
  void* buffers[kLineBufferCount] = {line};

  FioLineDesc desc;
  std::memset(&desc, 0, sizeof desc);
  desc.size = kLineDescSize;
  desc.width = view.width;
  desc.bufferCount = kLineBufferCount;
  desc.bytesPerPixel = bytesPerPixel;
  desc.bytesPerLine = lineLength;
  desc.buffers = buffers;
  desc.planeKind = view.planeKind;

  RowSource source(view, bands);
  Status result;
  for (int32_t r = 0; r < view.height; ++r) {
    const BitmapView* rows = &view;
    uint64_t local = 0;
    K32PSP_TRY_STOP(request, source.Seek(uint64_t(r), &rows, &local));
    if (!ExtractBitmapRow(*rows, line, lineLength, int32_t(local)))
      std::memset(line, 0, lineLength);
    desc.row = r;
    result = HostAnswer(request,
                        request->layerCallback(LayerLine, &desc, request->context, kLayerArgZero));
    if (!result) break;
  }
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

Status ExtractBitmapRow(const BitmapView& view, uint8_t* line, uint32_t lineLength,
                        int32_t row) {
  if (view.planeCount != kColourPlanes && view.planeCount != kSinglePlane)
    return StopReason::kBadGeometry;
  if (row < 0) {
    std::memset(line, 0, lineLength);
    return {};
  }
  const uint32_t width = view.width > 0 ? uint32_t(view.width) : 0;
  uint32_t written;
  if (view.planeCount == kColourPlanes) {
    const uint32_t pixelBytes =
        kColourBytes * (view.sampleBytes == kWideSampleBytes ? kWideSampleBytes : 1);
    const uint32_t pixels = std::min(width, lineLength / pixelBytes);
    ColourPixels(line, view, uint64_t(row), 0, pixels);
    written = pixels * pixelBytes;
  } else if (view.bitDepth == kDepth4) {
    written = std::min(width, lineLength);
    UnpackNibbles(line, view.planes[kSlotIndex], uint64_t(row) * view.stride, 0, written);
  } else {
    written = std::min(view.stride, lineLength);
    CopyBytes(line, view.planes[kSlotIndex], uint64_t(row) * view.stride, written);
  }
  std::memset(line + written, 0, lineLength - written);
  return {};
}

Status DeliverBitmap(const BitmapView& view, FioReadRequest* request, const FioFileData* data) {
  return DeliverBitmap(view, nullptr, request, data);
}

Status DeliverBitmap(const BitmapView& view, RowBands* bands, FioReadRequest* request,
                     const FioFileData* data) {
  // Without a request there is no callback to deliver to.
  if (!request) return StopReason::kNoCallback;
  switch (request->mode) {
    case ModeLayers:
      return DeliverLayerLines(view, bands, request);
    case ModeImage:
      return data ? DeliverCanvasLines(view, bands, request, data->image,
                                       DeliversWideSamples(data))
                  : Stop(request, StopReason::kBadGeometry);
    case ModeThumbnail:
      return data ? DeliverCanvasLines(view, bands, request, data->thumbnail,
                                       DeliversWideSamples(data))
                  : Stop(request, StopReason::kBadGeometry);
    default:
      return Stop(request, StopReason::kUnknownBlock);
  }
}

}  // namespace k32psp
