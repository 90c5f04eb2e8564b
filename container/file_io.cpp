// File access and block framing shared by every reader.
#include "container/file_io.h"

#include <algorithm>

#include "base/checked_size.h"

namespace k32psp {

namespace {

// The 27 signature bytes that are compared: the text, 0x0A, 0x1A.
constexpr char kSignature[] = "Paint Shop Pro Image File\n\x1a";
static_assert(sizeof kSignature == 28, "27 bytes and the terminating zero");

}  // namespace

Status ReadExact(HFILE file, void* buffer, uint32_t count) {
  if (count == 0) return {};
  return Require(_lread(file, buffer, count) == count, StopReason::kShortRead);
}

uint32_t FilePosition(HFILE file) {
  LONG pos = _llseek(file, 0, FILE_CURRENT);
  return pos < 0 ? 0 : uint32_t(pos);
}

uint32_t BytesLeft(HFILE file) {
  LONG pos = _llseek(file, 0, FILE_CURRENT);
  if (pos < 0) return 0;
  LONG end = _llseek(file, 0, FILE_END);
  _llseek(file, pos, FILE_BEGIN);
  return end > pos ? uint32_t(end - pos) : 0;
}

uint32_t RoomBefore(HFILE file, uint64_t end) {
  const uint64_t pos = FilePosition(file);
  if (end <= pos) return 0;
  return SaturateU32(end - pos);
}

Status ReadWithin(HFILE file, void* buffer, uint32_t count, uint64_t end) {
  K32PSP_TRY(Require(count <= RoomBefore(file, end), StopReason::kShortRead));
  return ReadExact(file, buffer, count);
}

void SkipWithin(HFILE file, int64_t count, uint64_t end) {
  if (count <= 0) return;
  SkipForward(file, std::min<int64_t>(count, RoomBefore(file, end)));
}

void SkipForward(HFILE file, int64_t count) {
  if (count <= 0) return;
  int64_t target = int64_t(FilePosition(file)) + count;
  // Past the furthest expressible position every read comes back short,
  // exactly as it would at the true target, so the move stops there.
  if (target > kFurthestFilePosition) target = kFurthestFilePosition;
  _llseek(file, LONG(target), FILE_BEGIN);
}

void SeekTo(HFILE file, uint64_t target) {
  if (target > uint64_t(kFurthestFilePosition)) target = uint64_t(kFurthestFilePosition);
  _llseek(file, LONG(target), FILE_BEGIN);
}

BlockHeader LoadBlockHeader(const uint8_t* raw, uint32_t dataLengthAt) {
  return {LoadU32(raw + block_header::kMagic), LoadU16(raw + block_header::kBlockId),
          LoadU32(raw + dataLengthAt)};
}

namespace {

// A header of size bytes, its data length at dataLengthAt, with one read.
Status ReadHeaderForm(HFILE file, uint32_t size, uint32_t dataLengthAt, BlockHeader* header) {
  static_assert(kBlockHeaderSizeV3 >= kBlockHeaderSizeV4);
  uint8_t raw[kBlockHeaderSizeV3];
  K32PSP_TRY(ReadExact(file, raw, size));
  *header = LoadBlockHeader(raw, dataLengthAt);
  return {};
}

}  // namespace

Status ReadBlockHeaderV3(HFILE file, BlockHeader* header) {
  return ReadHeaderForm(file, kBlockHeaderSizeV3, block_header::kDataLengthV3, header);
}

Status ReadBlockHeaderV4(HFILE file, BlockHeader* header) {
  return ReadHeaderForm(file, kBlockHeaderSizeV4, block_header::kDataLengthV4, header);
}

Status RequireBlock(const BlockHeader& header, uint16_t blockId) {
  return Require(header.magic == kBlockMagic && header.blockId == blockId,
                 StopReason::kBadBlockHeader);
}

Status CheckBlockV3(HFILE file, uint16_t blockId, BlockHeader* header) {
  K32PSP_TRY(ReadBlockHeaderV3(file, header));
  return RequireBlock(*header, blockId);
}

Status CheckBlockV4(HFILE file, uint16_t blockId, BlockHeader* header) {
  K32PSP_TRY(ReadBlockHeaderV4(file, header));
  return RequireBlock(*header, blockId);
}

bool SignatureMatches(const uint8_t* header36) {
  // A comparison of NUL-terminated strings: equal up to the signature's
  // terminating zero, which the header must hold at byte 27 too.
  for (size_t i = 0; i < sizeof kSignature; ++i)
    if (header36[i] != uint8_t(kSignature[i])) return false;
  return true;
}

}  // namespace k32psp
