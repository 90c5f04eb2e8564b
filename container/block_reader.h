// A bounded reader over the part of a file from the current position up to
// an end (a block's declared end, or the end of the block that holds it).
// It knows what is left, reads whole fields or fails with kShortRead rather
// than read past its end, opens readers over inner blocks, and moves only
// forward, never past its end (a look at the next block's header returns
// to where it was).
#pragma once

#include <cstdint>

#include "base/status.h"
#include "container/file_io.h"

namespace k32psp {

class BlockReader {
 public:
  BlockReader(HFILE file, uint64_t end) : file_(file), end_(end) {}

  // A reader bounded by the file alone: for what the file's blocks frame
  // only loosely (a record read whatever its block's length says).
  static BlockReader ToFileEnd(HFILE file) { return BlockReader(file, kFurthestFilePosition); }
  // A reader over the length bytes from the current position.
  static BlockReader Over(HFILE file, uint32_t length) {
    return BlockReader(file, uint64_t(FilePosition(file)) + length);
  }

  HFILE file() const { return file_; }
  uint64_t end() const { return end_; }
  uint32_t Position() const { return FilePosition(file_); }

  // Bytes between the current position and the end (0 at or past it).
  uint32_t Left() const { return RoomBefore(file_, end_); }

  // Reads exactly count bytes, all before the end. (A reader to the file's
  // end leaves the bound to the file: a read past it comes back short.)
  Status Read(void* buffer, uint32_t count) const {
    return ToFileEndOnly() ? ReadExact(file_, buffer, count)
                           : ReadWithin(file_, buffer, count, end_);
  }

  // Reads count bytes and drops them: a read, not a skip, so that data the
  // file does not hold makes the caller fail.
  Status Discard(uint64_t count) const;

  // Moves forward by count bytes, stopping at the end; nothing for 0 or less.
  void Skip(int64_t count) const {
    if (ToFileEndOnly())
      SkipForward(file_, count);
    else
      SkipWithin(file_, count, end_);
  }

  // Skips what a chunk of `length` bytes holds beyond the `consumed` ones.
  void SkipRest(uint32_t length, uint32_t consumed) const {
    Skip(int64_t(length) - int64_t(consumed));
  }

  // Reads the first size bytes (4 or more) of a chunk whose first field is
  // its 32-bit length, then skips what the chunk holds beyond them.
  Status ReadChunk(uint8_t* head, uint32_t size) const {
    K32PSP_TRY(Read(head, size));
    SkipRest(LoadU32(head), size);
    return {};
  }

  // Leaves the reader at its end; never moves back over what was read.
  void LeaveAtEnd() const {
    if (Position() < end_) SeekTo(file_, end_);
  }

  // Reads a block header of the form inside this reader; kShortRead when
  // it does not fit, the magic and block id not checked.
  Expected<BlockHeader> ReadHeaderV3() const;
  Expected<BlockHeader> ReadHeaderV4() const;

  // Reads the header of the block that follows and leaves the reader where
  // it was: what the next block is, for a reader that reads it only when
  // it is of its own kind.
  Expected<BlockHeader> PeekHeaderV3() const;
  Expected<BlockHeader> PeekHeaderV4() const;

  // Reads a block header inside this reader and requires the magic and
  // blockId: the reader of the block's data, bounded by its declared length
  // and by this reader's end. kShortRead when the header, or the `needed`
  // bytes from the header on, do not fit.
  Expected<BlockReader> EnterBlockV3(uint16_t blockId, uint32_t needed = 0) const;
  Expected<BlockReader> EnterBlockV4(uint16_t blockId, uint32_t needed = 0) const;

 private:
  // Bounded by the file alone: the file interface's furthest position.
  bool ToFileEndOnly() const { return end_ >= uint64_t(kFurthestFilePosition); }

  HFILE file_;
  uint64_t end_;
};

}  // namespace k32psp
