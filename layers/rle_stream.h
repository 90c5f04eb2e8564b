// The stored RLE data of one plane decoded a band of rows at a time while
// its bitmap is delivered, so that no RLE plane is ever held whole.
#pragma once

#include <cstdint>

#include "abi/winapi.h"
#include "base/global_heap.h"
#include "base/status.h"

namespace k32psp {

// The stored data (packedLength bytes at position) is read a piece at a time
// (at most kRlePieceSize bytes) into one buffer and its packets decoded in
// order into a second buffer of one band, plus the bytes the last packet of
// a band writes past it, which start the next band. The bytes handed out are
// those the whole plane of outputLength bytes, decoded at once, holds:
// packets are cut only by the end of the data and the end of the plane.
class RleStream {
 public:
  RleStream() = default;
  RleStream(uint32_t position, uint32_t packedLength, uint32_t outputLength)
      : position_(position), packedLength_(packedLength), outputLength_(outputLength) {}

  // Makes the buffers for bands of at most bandBytes bytes; kNoMemory when
  // one cannot be made.
  Status Prepare(uint32_t bandBytes);

  // *bytes: the plane's bytes [start, start + count), count at most the
  // band size given to Prepare; bytes past what the packets write read as
  // zero. They stay until the next call, and the caller may overwrite them:
  // a start before their end decodes again from the start of the data. A
  // read of the stored data that comes back short fails.
  Status Bytes(HFILE file, uint32_t start, uint32_t count, uint8_t** bytes);

 private:
  void Restart();
  // Drops the first count decoded bytes held.
  void Drop(uint32_t count);
  // Decodes until `target` bytes are held from the buffer's start, the
  // plane is full or the data ends.
  Status Fill(HFILE file, uint32_t target);

  uint32_t position_ = 0;
  uint32_t packedLength_ = 0;
  uint32_t outputLength_ = 0;
  WorkBuffer piece_;  // stored bytes read and not yet decoded: [pieceAt_, pieceAt_ + pieceHeld_)
  uint32_t pieceAt_ = 0;
  uint32_t pieceHeld_ = 0;
  uint32_t unread_ = 0;  // stored bytes not yet read
  WorkBuffer band_;      // decoded bytes of the plane from offset base_: held_ of them
  uint32_t bandBytes_ = 0;
  uint32_t base_ = 0;
  uint32_t held_ = 0;
  uint32_t givenEnd_ = 0;  // end of the bytes handed out last
  bool ended_ = false;  // no packet is left to decode
};

}  // namespace k32psp
