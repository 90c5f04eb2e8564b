// Channel blocks: channel information, stored data, and its decoding into
// a plane of the layer record.
#include "layers/channels.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/checked_size.h"
#include "base/limits.h"
#include "container/block_reader.h"
#include "container/file_io.h"
#include "platform/k32zlib/k32zlib.h"
#include "raster/pixel_kernels.h"

namespace k32psp {

namespace {

// Byte values of an RLE control byte at and above which it starts a run.
constexpr uint8_t kRleRunFlag = 128;
// Longest packet: a control byte and 127 literal bytes.
constexpr uint32_t kRleMaxPacket = 128;

void SetChannelInfo(LayerRecord* record, const uint8_t* info) {
  record->packedLength = LoadU32(info + channel_info::kPackedLength);
  record->unpackedLength = LoadU32(info + channel_info::kUnpackedLength);
  record->bitmapType = LoadU16(info + channel_info::kBitmapType);
  record->channelType = LoadU16(info + channel_info::kChannelType);
}

// Reads the stored data of the channel into *stored, a new buffer. A
// length the rest of the file cannot hold is a short read, known before
// allocating.
Status ReadStoredData(HFILE file, uint32_t length, WorkBuffer* stored) {
  K32PSP_TRY(Require(length <= BytesLeft(file), StopReason::kShortRead));
  *stored = WorkBuffer(length);
  K32PSP_TRY(Require(bool(*stored), StopReason::kNoMemory));
  return ReadExact(file, stored->data(), length);
}

Status ReadLz77Data(HFILE file, LayerRecord* record) {
  const uint32_t packedLength = record->packedLength;
  if (packedLength > BytesLeft(file)) return StopReason::kShortRead;
  // The plane is taken first, so that spares of another length are freed
  // before the stored data is allocated. Zero-filled: the inflater writes
  // only what the stream gives.
  const uint32_t outputLength = std::min(record->unpackedLength, DeflateOutputBound(packedLength));
  if (!FitSize(outputLength)) return StopReason::kTooLarge;
  WorkBuffer output = TakePlane(record, outputLength, /*zeroFill=*/true);
  if (!output) return StopReason::kNoMemory;
  WorkBuffer stored;
  K32PSP_TRY(ReadStoredData(file, packedLength, &stored));
  // The decoded length and the result are not looked at afterwards: the
  // zero-filled output holds whatever the stream gave.
  uint32_t decodedLength = outputLength;
  kzDecompress(packedLength, stored.data(), &decodedLength, output.data());
  stored.Reset();
  NarrowPlane(*record, &output);
  AttachPlane(record, record->channelType, std::move(output));
  return {};
}

// Whether packedLength bytes of stored data lie before the layer block's
// declared end (always, for a channel outside a layer block).
bool InsideLayerBlock(HFILE file, const LayerRecord* record) {
  return record->channelsEnd == 0 || record->packedLength <= ChannelBlocks(file, record).Left();
}

// Dispatch on the record's compression once the channel information is in.
// Data that would pass the layer block's end is a short read.
Status ReadChannelData(HFILE file, LayerRecord* record, bool skipJpeg) {
  if (record->packedLength == 0) return {};  // PrepareBitmap provides a placeholder
  // The compressions whose data is read or stepped over.
  const bool moves = record->compression <= kPspCompressionLz77 ||
                     (skipJpeg && record->compression == kPspCompressionJpeg);
  if (moves && !InsideLayerBlock(file, record)) return StopReason::kShortRead;
  switch (record->compression) {
    case kPspCompressionNone:
      return ReadRawChannel(file, record);
    case kPspCompressionRle:
      return ReadRleChannel(file, record);
    case kPspCompressionLz77:
      return ReadLz77Channel(file, record);
    case kPspCompressionJpeg:
      if (skipJpeg) SkipForward(file, record->packedLength);
      return {};
    default:
      return {};
  }
}

}  // namespace

BlockReader ChannelBlocks(HFILE file, const LayerRecord* record) {
  return record->channelsEnd ? BlockReader(file, record->channelsEnd)
                             : BlockReader::ToFileEnd(file);
}

uint32_t RleOutputBound(uint32_t packedLength) {
  return SaturateU32(uint64_t(packedLength / kRleRunPacketSize) * kRleRunMax);
}

uint32_t DeflateOutputBound(uint32_t packedLength) {
  return SaturateU32(uint64_t(packedLength) * kDeflateMaxRatio);
}

Status ReadChannelBlockV3(HFILE file, LayerRecord* record) {
  uint8_t info[channel_info::kSizeV3];
  K32PSP_TRY(ReadExact(file, info, sizeof info));
  SetChannelInfo(record, info);
  return ReadChannelData(file, record, /*skipJpeg=*/false);
}

Status ReadChannelBlockV4(HFILE file, LayerRecord* record) {
  uint8_t info[channel_info::kSizeV4];
  K32PSP_TRY(ReadExact(file, info, sizeof info));
  // The leading chunk length is not used: the information is 16 bytes.
  SetChannelInfo(record, info + channel_info::kFieldsV4);
  return ReadChannelData(file, record, /*skipJpeg=*/true);
}

Status ReadRawChannel(HFILE file, LayerRecord* record) {
  // The samples stay in the file: the delivery reads them in bands of rows.
  const uint32_t length = record->packedLength;
  K32PSP_TRY(Require(length <= BytesLeft(file), StopReason::kShortRead));
  AttachStoredPlane(record, record->channelType, StoredPlane{FilePosition(file), length, length});
  SkipForward(file, length);
  return {};
}

Status ReadRleChannel(HFILE file, LayerRecord* record) {
  // The packets are decoded a band at a time while the bitmap is delivered.
  const uint32_t packedLength = record->packedLength;
  K32PSP_TRY(Require(packedLength <= BytesLeft(file), StopReason::kShortRead));
  const uint32_t outputLength = std::min(record->unpackedLength, RleOutputBound(packedLength));
  K32PSP_TRY(Require(FitSize(outputLength).has_value(), StopReason::kTooLarge));
  AttachStoredPlane(record, record->channelType,
                    StoredPlane{FilePosition(file), packedLength, outputLength, /*rle=*/true});
  SkipForward(file, packedLength);
  return {};
}

Status ReadLz77Channel(HFILE file, LayerRecord* record) { return ReadLz77Data(file, record); }

namespace {

// Longest packet: a control byte and 127 literal bytes, or a run of 127.
constexpr uint32_t kRleMaxPacketIn = kRleMaxPacket;
constexpr uint32_t kRleMaxCount = 127;
// The wide path moves whole chunks: up to kRleChunk bytes past a packet's
// end are read from the input and written to the output.
constexpr uint32_t kRleChunk = 64;

inline void MoveChunk(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, kRleChunk); }

// The exact loop from the start of both buffers. With `last`, packets cut
// by the end of the input are cut as the format says; without it the loop
// stops before such a packet, which the next piece completes.
RleProgress DecodeRleExact(uint32_t packedLength, const uint8_t* packed, uint32_t unpackedLength,
                           uint8_t* output, bool last, uint32_t stopAt = UINT32_MAX) {
  uint32_t in = 0;
  uint32_t out = 0;
  const uint32_t outLimit = std::min(unpackedLength, stopAt);
  while (in < packedLength && out < outLimit) {
    const uint8_t control = packed[in];
    const uint32_t room = unpackedLength - out;
    if (control >= kRleRunFlag) {
      if (in + 1 == packedLength) {
        if (!last) break;
        ++in;
        break;  // the run's value byte is missing
      }
      const uint8_t value = packed[in + 1];
      in += kRleRunPacketSize;
      const uint32_t count = std::min<uint32_t>(control - kRleRunFlag, room);
      std::memset(output + out, value, count);
      out += count;
    } else {
      const uint32_t rest = packedLength - in - 1;
      if (!last && rest < control) break;
      ++in;
      const uint32_t available = std::min<uint32_t>(control, rest);
      const uint32_t count = std::min(available, room);
      std::memcpy(output + out, packed + in, count);
      out += count;
      in += available;
    }
  }
  return RleProgress{in, out};
}

constexpr uint32_t kInMargin = kRleMaxPacketIn + kRleChunk;
constexpr uint32_t kOutMargin = kRleMaxCount + kRleChunk;

// The packets from the start of both buffers while `in` and `out` stay
// within their limits. A run and a literal take the same steps (the count
// is the low 7 bits of the control byte either way; a run's chunk is its
// value repeated, a literal's the bytes that follow), so that the mix of
// the two costs no mispredicted branch; a packet of at most one chunk is
// one move.
inline __attribute__((always_inline)) RleProgress RleWideLoop(const uint8_t* packed,
                                                              uint32_t inLimit, uint8_t* output,
                                                              uint32_t outLimit,
                                                              uint32_t* written) {
  uint32_t in = 0;
  uint32_t out = 0;
  uint32_t touched = 0;
  while (in <= inLimit && out <= outLimit) {
    const uint32_t control = packed[in];
    const uint32_t count = control & kRleMaxCount;
    const bool run = control >= kRleRunFlag;
    uint8_t pattern[kRleChunk];
    std::memset(pattern, packed[in + 1], kRleChunk);
    const uint8_t* from = run ? pattern : packed + in + 1;
    uint8_t* to = output + out;
    MoveChunk(to, from);
    for (uint32_t k = kRleChunk; k < count; k += kRleChunk)
      MoveChunk(to + k, run ? from : from + k);
    const uint32_t chunks = std::max(1u, (count + kRleChunk - 1) / kRleChunk);
    touched = std::max(touched, out + chunks * kRleChunk);
    out += count;
    in += run ? kRleRunPacketSize : 1 + count;
  }
  *written = touched;
  return RleProgress{in, out};
}

RleProgress DecodeRleWidePlain(const uint8_t* packed, uint32_t inLimit, uint8_t* output,
                               uint32_t outLimit, uint32_t* written) {
  return RleWideLoop(packed, inLimit, output, outLimit, written);
}

#if defined(__i386__) || defined(__x86_64__)
// The same loop with 16-byte moves in vector registers.
__attribute__((target("sse2"))) RleProgress DecodeRleWideSse2(const uint8_t* packed,
                                                               uint32_t inLimit, uint8_t* output,
                                                               uint32_t outLimit,
                                                               uint32_t* written) {
  return RleWideLoop(packed, inLimit, output, outLimit, written);
}
#endif

using RleWideFn = RleProgress (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t, uint32_t*);

RleWideFn BestRleWide() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse2")) return DecodeRleWideSse2;
#endif
  return DecodeRleWidePlain;
}

RleProgress DecodeRleWide(const uint8_t* packed, uint32_t inLimit, uint8_t* output,
                          uint32_t outLimit, uint32_t* written) {
  static const RleWideFn best = BestRleWide();
  return best(packed, inLimit, output, outLimit, written);
}

}  // namespace

RleProgress DecodeRlePiece(uint32_t packedLength, const uint8_t* packed, uint32_t unpackedLength,
                           uint8_t* output, bool last) {
  return DecodeRleUntil(packedLength, packed, unpackedLength, output, last, UINT32_MAX);
}

RleProgress DecodeRleUntil(uint32_t packedLength, const uint8_t* packed, uint32_t unpackedLength,
                           uint8_t* output, bool last, uint32_t stopAt) {
  if (stopAt == 0) return RleProgress{0, 0};
  RleProgress wide{};
  uint32_t written = 0;  // end of the bytes the wide path has touched
  // While the longest packet plus a chunk fits both buffers, packets are
  // moved in whole chunks without cutting: the bytes a chunk writes past a
  // packet's end are overwritten by the next packet. A packet starts only
  // before stopAt, so that its chunks end within kRleOverrun bytes past it.
  static_assert(kRleOverrun >= 2 * kRleChunk && kRleOverrun > kRleMaxCount);
  if (packedLength >= kInMargin && unpackedLength >= kOutMargin)
    wide = DecodeRleWide(packed, packedLength - kInMargin, output,
                         std::min(unpackedLength - kOutMargin, stopAt - 1), &written);
  uint32_t in = wide.consumed;
  uint32_t out = wide.written;
  const RleProgress tail =
      DecodeRleExact(packedLength - in, packed + in, unpackedLength - out, output + out, last,
                     out < stopAt ? stopAt - out : 0);
  in += tail.consumed;
  out += tail.written;
  // Bytes a chunk touched past the last packet are zero again, as the
  // zero-filled output had them.
  if (written > out) std::memset(output + out, 0, written - out);
  return RleProgress{in, out};
}

void DecodeRle(uint32_t packedLength, const uint8_t* packed, uint32_t unpackedLength,
               uint8_t* output) {
  DecodeRlePiece(packedLength, packed, unpackedLength, output, /*last=*/true);
}

void DecodeRleBounded(uint32_t packedLength, const uint8_t* packed, uint32_t unpackedLength,
                      uint8_t* output) {
  DecodeRleExact(packedLength, packed, unpackedLength, output, /*last=*/true);
}

}  // namespace k32psp
