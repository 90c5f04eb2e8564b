// File access and block framing shared by every reader: little-endian field
// reads from byte spans, whole-count reads, the forward skip, and the two
// forms of block header.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/read_request.h"
#include "abi/winapi.h"
#include "container/psp_format.h"

namespace k32psp {

// A file the module opens itself (by the name in the file data record),
// closed when the owner leaves scope.
class OpenedFile {
 public:
  OpenedFile() = default;
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  ~OpenedFile() {
    if (file_ != HFILE_ERROR) _lclose(file_);
  }

  // Opens the file for reading; HFILE_ERROR when it cannot be opened.
  HFILE Open(const char* name) {
    file_ = _lopen(name, OF_READ);
    return file_;
  }

 private:
  HFILE file_ = HFILE_ERROR;
};

// Little-endian fields of a byte span, at any alignment.
inline uint16_t LoadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t LoadI32(const uint8_t* p) { return int32_t(LoadU32(p)); }
inline double LoadF64(const uint8_t* p) {
  uint64_t bits = uint64_t(LoadU32(p)) | (uint64_t(LoadU32(p + 4)) << 32);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Reads exactly count bytes; kShortRead on a short read or an error.
Status ReadExact(HFILE file, void* buffer, uint32_t count);

// Current file position (the file interface takes signed 32-bit offsets).
uint32_t FilePosition(HFILE file);

// Bytes between the current position and the end of the file: what a
// length read from the file can at most describe. The position is kept.
uint32_t BytesLeft(HFILE file);

// Reads inside a block whose declared end is the absolute position `end`:
// the bytes from the current position to it (0 at or past it), a read that
// fails rather than pass it, and a forward skip that stops at it.
uint32_t RoomBefore(HFILE file, uint64_t end);
Status ReadWithin(HFILE file, void* buffer, uint32_t count, uint64_t end);
void SkipWithin(HFILE file, int64_t count, uint64_t end);

// The furthest position the signed 32-bit file interface can express.
inline constexpr int64_t kFurthestFilePosition = 0x7FFFFFFF;

// Moves forward by count bytes when count is above 0. Past the furthest
// position the signed 32-bit file interface can express the move stops
// there: every read from it comes back short, as at the true target.
void SkipForward(HFILE file, int64_t count);

// Moves to an absolute position: back or forward, up to the furthest
// position the signed 32-bit file interface can express.
void SeekTo(HFILE file, uint64_t target);

struct BlockHeader {
  uint32_t magic;
  uint16_t blockId;
  uint32_t dataLength;
};

// The header in raw: the magic, the block id and the data length at
// dataLengthAt (the two forms differ there).
BlockHeader LoadBlockHeader(const uint8_t* raw, uint32_t dataLengthAt);

// Reads a block header of either form with one read. kShortRead on a short
// read; the magic is not checked here.
Status ReadBlockHeaderV3(HFILE file, BlockHeader* header);
Status ReadBlockHeaderV4(HFILE file, BlockHeader* header);

// kBadBlockHeader unless the header has the magic and the given block id.
Status RequireBlock(const BlockHeader& header, uint16_t blockId);

// Reads a header and requires the magic and the given block id: kShortRead
// when it could not be read whole, kBadBlockHeader for the wrong magic or
// block id.
Status CheckBlockV3(HFILE file, uint16_t blockId, BlockHeader* header);
Status CheckBlockV4(HFILE file, uint16_t blockId, BlockHeader* header);

// The file signature test on the 36-byte file header.
bool SignatureMatches(const uint8_t* header36);

}  // namespace k32psp
