// Channel blocks: channel information, stored data, and its decoding into
// a plane of the layer record.
#include "layers/channels.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "container/file_io.h"
#include "platform/k32zlib/k32zlib.h"

namespace k32psp {

namespace {

// Byte values of an RLE control byte at and above which it starts a run.
constexpr uint8_t kRleRunFlag = 128;

enum class Decoder { kRle, kLz77 };

void SetChannelInfo(LayerRecord* record, const uint8_t* info) {
  record->packedLength = LoadU32(info + channel_info::kPackedLength);
  record->unpackedLength = LoadU32(info + channel_info::kUnpackedLength);
  record->bitmapType = LoadU16(info + channel_info::kBitmapType);
  record->channelType = LoadU16(info + channel_info::kChannelType);
}

// 0, with the reason in the record, for a channel that cannot be read.
int32_t ChannelFailed(LayerRecord* record, StopReason why) {
  record->channelFailure = why;
  return 0;
}

// Reads the stored data of the channel into a new buffer; an empty buffer
// on a failed allocation or a short read (the reason is in the record). A
// length the rest of the file cannot hold is a short read, known before
// allocating.
WorkBuffer ReadStoredData(HFILE file, LayerRecord* record, uint32_t length) {
  if (length > BytesLeft(file)) {
    ChannelFailed(record, StopReason::kShortRead);
    return WorkBuffer();
  }
  WorkBuffer stored(length);
  if (!stored) {
    ChannelFailed(record, StopReason::kNoMemory);
    return stored;
  }
  if (!ReadExact(file, stored.data(), length)) {
    ChannelFailed(record, StopReason::kShortRead);
    return WorkBuffer();
  }
  return stored;
}

int32_t ReadPackedChannel(HFILE file, LayerRecord* record, Decoder decoder) {
  const uint32_t packedLength = record->packedLength;
  WorkBuffer stored = ReadStoredData(file, record, packedLength);
  if (!stored) return 0;

  const uint32_t bound =
      decoder == Decoder::kRle ? RleOutputBound(packedLength) : DeflateOutputBound(packedLength);
  const uint32_t outputLength = std::min(record->unpackedLength, bound);
  WorkBuffer output(outputLength);
  if (!output) return ChannelFailed(record, StopReason::kNoMemory);

  if (decoder == Decoder::kRle) {
    DecodeRle(packedLength, stored.data(), outputLength, output.data());
  } else {
    // The decoded length and the result are not looked at afterwards: the
    // zero-filled output holds whatever the stream gave.
    uint32_t decodedLength = outputLength;
    kzDecompress(packedLength, stored.data(), &decodedLength, output.data());
  }
  stored.Reset();
  AttachPlane(record, record->channelType, std::move(output));
  return 1;
}

// Dispatch on the record's compression once the channel information is in.
int32_t ReadChannelData(HFILE file, LayerRecord* record, bool skipJpeg) {
  if (record->packedLength == 0) return 1;  // PrepareBitmap provides a placeholder
  switch (record->compression) {
    case kPspCompressionNone:
      return ReadRawChannel(file, record);
    case kPspCompressionRle:
      return ReadRleChannel(file, record);
    case kPspCompressionLz77:
      return ReadLz77Channel(file, record);
    case kPspCompressionJpeg:
      if (skipJpeg) SkipForward(file, record->packedLength);
      return 1;
    default:
      return 1;
  }
}

}  // namespace

uint32_t RleOutputBound(uint32_t packedLength) {
  uint64_t bound = uint64_t(packedLength / kRleRunPacketSize) * kRleRunMax;
  return bound > UINT32_MAX ? UINT32_MAX : uint32_t(bound);
}

uint32_t DeflateOutputBound(uint32_t packedLength) {
  uint64_t bound = uint64_t(packedLength) * kDeflateMaxRatio;
  return bound > UINT32_MAX ? UINT32_MAX : uint32_t(bound);
}

int32_t ReadChannelBlockV3(HFILE file, LayerRecord* record) {
  uint8_t info[channel_info::kSizeV3];
  if (!ReadExact(file, info, sizeof info)) return ChannelFailed(record, StopReason::kShortRead);
  SetChannelInfo(record, info);
  return ReadChannelData(file, record, /*skipJpeg=*/false);
}

int32_t ReadChannelBlockV4(HFILE file, LayerRecord* record) {
  uint8_t info[channel_info::kSizeV4];
  if (!ReadExact(file, info, sizeof info)) return ChannelFailed(record, StopReason::kShortRead);
  // The leading chunk length is not used: the information is 16 bytes.
  SetChannelInfo(record, info + channel_info::kFieldsV4);
  return ReadChannelData(file, record, /*skipJpeg=*/true);
}

int32_t ReadRawChannel(HFILE file, LayerRecord* record) {
  WorkBuffer stored = ReadStoredData(file, record, record->packedLength);
  if (!stored) return 0;
  AttachPlane(record, record->channelType, std::move(stored));
  return 1;
}

int32_t ReadRleChannel(HFILE file, LayerRecord* record) {
  return ReadPackedChannel(file, record, Decoder::kRle);
}

int32_t ReadLz77Channel(HFILE file, LayerRecord* record) {
  return ReadPackedChannel(file, record, Decoder::kLz77);
}

namespace {

// Longest packet: a control byte and 127 literal bytes, or a run of 127.
constexpr uint32_t kRleMaxPacketIn = 128;
constexpr uint32_t kRleMaxCount = 127;
// The wide path moves whole chunks: up to kRleChunk - 1 bytes past a
// packet's end are read from the input and written to the output.
constexpr uint32_t kRleChunk = 16;

inline void MoveChunk(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, kRleChunk); }

// The exact loop; returns the number of bytes written.
uint32_t DecodeRleExact(uint32_t packedLength, const uint8_t* packed, uint32_t unpackedLength,
                        uint8_t* output) {
  uint32_t in = 0;
  uint32_t out = 0;
  while (in < packedLength && out < unpackedLength) {
    const uint8_t control = packed[in++];
    const uint32_t room = unpackedLength - out;
    if (control >= kRleRunFlag) {
      if (in == packedLength) break;  // the run's value byte is missing
      const uint8_t value = packed[in++];
      const uint32_t count = std::min<uint32_t>(control - kRleRunFlag, room);
      std::memset(output + out, value, count);
      out += count;
    } else {
      const uint32_t available = std::min<uint32_t>(control, packedLength - in);
      const uint32_t count = std::min(available, room);
      std::memcpy(output + out, packed + in, count);
      out += count;
      in += available;
    }
  }
  return out;
}

}  // namespace

int32_t DecodeRle(uint32_t packedLength, const uint8_t* packed, uint32_t unpackedLength,
                  uint8_t* output) {
  uint32_t in = 0;
  uint32_t out = 0;
  uint32_t written = 0;  // end of the bytes the wide path has touched
  // While the longest packet plus a chunk fits both buffers, packets are
  // moved in whole chunks without cutting: the bytes a chunk writes past a
  // packet's end are overwritten by the next packet.
  constexpr uint32_t kInMargin = kRleMaxPacketIn + kRleChunk;
  constexpr uint32_t kOutMargin = kRleMaxCount + kRleChunk;
  if (packedLength >= kInMargin && unpackedLength >= kOutMargin) {
    const uint32_t inLimit = packedLength - kInMargin;
    const uint32_t outLimit = unpackedLength - kOutMargin;
    while (in <= inLimit && out <= outLimit) {
      const uint8_t control = packed[in++];
      uint8_t* dst = output + out;
      if (control >= kRleRunFlag) {
        const uint32_t count = control - kRleRunFlag;
        uint8_t pattern[kRleChunk];
        std::memset(pattern, packed[in++], kRleChunk);
        for (uint32_t k = 0; k < count; k += kRleChunk) MoveChunk(dst + k, pattern);
        written = out + (count + kRleChunk - 1) / kRleChunk * kRleChunk;
        out += count;
      } else {
        for (uint32_t k = 0; k < control; k += kRleChunk) MoveChunk(dst + k, packed + in + k);
        written = out + (uint32_t(control) + kRleChunk - 1) / kRleChunk * kRleChunk;
        out += control;
        in += control;
      }
    }
  }
  out += DecodeRleExact(packedLength - in, packed + in, unpackedLength - out, output + out);
  // Bytes a chunk touched past the last packet are zero again, as the
  // zero-filled output had them.
  if (written > out) std::memset(output + out, 0, written - out);
  return 1;
}

int32_t DecodeRleBounded(uint32_t packedLength, const uint8_t* packed, uint32_t unpackedLength,
                         uint8_t* output) {
  DecodeRleExact(packedLength, packed, unpackedLength, output);
  return 1;
}

}  // namespace k32psp
