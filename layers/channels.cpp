// Channel blocks: channel information, stored data, and its decoding into
// a plane of the layer record.
#include "layers/channels.h"

#include <algorithm>
#include <cstring>

#include "container/file_io.h"
#include "platform/k32zlib/k32zlib.h"

namespace k32psp {

namespace {

// Byte values of an RLE control byte at and above which it starts a run.
constexpr uint8_t kRleRunFlag = 128;

enum class Decoder { kRle, kLz77 };

void SetChannelInfo(LayerRecord* record, const uint8_t* info) {
  record->packedLength = LoadU32(info);
  record->unpackedLength = LoadU32(info + 4);
  record->bitmapType = LoadU16(info + 8);
  record->channelType = LoadU16(info + 10);
}

// Reads the stored data of the channel into a new buffer; 0 on a failed
// allocation or a short read (the buffer is then freed).
uint8_t* ReadStoredData(HFILE file, uint32_t length) {
  uint8_t* stored = AllocWorkBuffer(length);
  if (!stored) return nullptr;
  if (!ReadExact(file, stored, length)) {
    FreeWorkBuffer(stored);
    return nullptr;
  }
  return stored;
}

int32_t ReadPackedChannel(HFILE file, LayerRecord* record, Decoder decoder) {
  const uint32_t packedLength = record->packedLength;
  uint8_t* stored = ReadStoredData(file, packedLength);
  if (!stored) return 0;

  const uint32_t bound =
      decoder == Decoder::kRle ? RleOutputBound(packedLength) : DeflateOutputBound(packedLength);
  const uint32_t outputLength = std::min(record->unpackedLength, bound);
  uint8_t* output = AllocWorkBuffer(outputLength);
  if (!output) {
    FreeWorkBuffer(stored);
    return 0;
  }

  if (decoder == Decoder::kRle) {
    DecodeRle(packedLength, stored, outputLength, output);
  } else {
    // The decoded length and the result are not looked at afterwards: the
    // zero-filled output holds whatever the stream gave.
    uint32_t decodedLength = outputLength;
    kzDecompress(packedLength, stored, &decodedLength, output);
  }
  FreeWorkBuffer(stored);
  AttachPlane(record, record->channelType, output, outputLength);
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
  uint8_t info[kChannelInfoSizeV3];
  if (!ReadExact(file, info, sizeof info)) return 0;
  SetChannelInfo(record, info);
  return ReadChannelData(file, record, /*skipJpeg=*/false);
}

int32_t ReadChannelBlockV4(HFILE file, LayerRecord* record) {
  uint8_t info[kChannelInfoSizeV4];
  if (!ReadExact(file, info, sizeof info)) return 0;
  // The leading chunk length is not used: the information is 16 bytes.
  SetChannelInfo(record, info + 4);
  return ReadChannelData(file, record, /*skipJpeg=*/true);
}

int32_t ReadRawChannel(HFILE file, LayerRecord* record) {
  uint8_t* stored = ReadStoredData(file, record->packedLength);
  if (!stored) return 0;
  AttachPlane(record, record->channelType, stored, record->packedLength);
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

// Exact copies and fills of n <= 127 bytes without a library call for the
// short ones: two overlapping fixed-size moves cover any n in [k, 2k].
template <uint32_t N>
inline void Move(uint8_t* dst, const uint8_t* src) {
  std::memcpy(dst, src, N);
}
inline void CopyShort(uint8_t* dst, const uint8_t* src, uint32_t n) {
  if (n > 16) {
    std::memcpy(dst, src, n);
  } else if (n >= 8) {
    Move<8>(dst, src);
    Move<8>(dst + n - 8, src + n - 8);
  } else if (n >= 4) {
    Move<4>(dst, src);
    Move<4>(dst + n - 4, src + n - 4);
  } else if (n) {
    dst[0] = src[0];
    dst[n / 2] = src[n / 2];
    dst[n - 1] = src[n - 1];
  }
}
inline void FillShort(uint8_t* dst, uint8_t value, uint32_t n) {
  if (n > 16) {
    std::memset(dst, value, n);
    return;
  }
  const uint32_t word = value * 0x01010101u;
  uint8_t pattern[8];
  std::memcpy(pattern, &word, 4);
  std::memcpy(pattern + 4, &word, 4);
  CopyShort(dst, pattern, n < 8 ? n : 8);
  if (n > 8) CopyShort(dst + n - 8, pattern, 8);
}

}  // namespace

int32_t DecodeRle(uint32_t packedLength, const uint8_t* packed, uint32_t unpackedLength,
                  uint8_t* output) {
  uint32_t in = 0;
  uint32_t out = 0;
  // While a whole packet of either kind fits both buffers, no packet needs
  // cutting: the counts are used as they are.
  if (packedLength >= kRleMaxPacketIn && unpackedLength >= kRleMaxCount) {
    const uint32_t inLimit = packedLength - kRleMaxPacketIn;
    const uint32_t outLimit = unpackedLength - kRleMaxCount;
    while (in <= inLimit && out <= outLimit) {
      const uint8_t control = packed[in++];
      if (control >= kRleRunFlag) {
        const uint32_t count = control - kRleRunFlag;
        FillShort(output + out, packed[in++], count);
        out += count;
      } else {
        CopyShort(output + out, packed + in, control);
        out += control;
        in += control;
      }
    }
  }
  return DecodeRleBounded(packedLength - in, packed + in, unpackedLength - out, output + out);
}

int32_t DecodeRleBounded(uint32_t packedLength, const uint8_t* packed, uint32_t unpackedLength,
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
  return 1;
}

}  // namespace k32psp
