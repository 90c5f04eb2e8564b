// RLE data decoded a band at a time.
#include "layers/rle_stream.h"

#include <algorithm>
#include <cstring>

#include "base/checked_size.h"
#include "base/limits.h"
#include "container/file_io.h"
#include "layers/channels.h"

namespace k32psp {

// A piece holds a packet cut by its end and more.
static_assert(kRlePieceSize > 2 * kRleOverrun, "a piece holds a cut packet and more");

Status RleStream::Prepare(uint32_t bandBytes) {
  bandBytes_ = bandBytes;
  piece_ = WorkBuffer(std::min(packedLength_, kRlePieceSize));
  if (!piece_) return StopReason::kNoMemory;
  // Room for the bytes the packet that crosses the band's end writes past it.
  band_ = WorkBuffer(SaturateU32(uint64_t(bandBytes) + kRleOverrun));
  if (!band_) return StopReason::kNoMemory;
  Restart();
  return {};
}

void RleStream::Restart() {
  pieceAt_ = 0;
  pieceHeld_ = 0;
  unread_ = packedLength_;
  base_ = 0;
  held_ = 0;
  givenEnd_ = 0;
  ended_ = outputLength_ == 0;
}

void RleStream::Drop(uint32_t count) {
  std::memmove(band_.data(), band_.data() + count, held_ - count);
  base_ += count;
  held_ -= count;
}

Status RleStream::Fill(HFILE file, uint32_t target) {
  while (held_ < target && !ended_) {
    const uint32_t room = outputLength_ - (base_ + held_);
    if (room == 0) {
      ended_ = true;  // the plane is full: the rest of the data cannot change it
      break;
    }
    const bool last = unread_ == 0;
    if (pieceHeld_ > 0 || last) {
      const RleProgress done = DecodeRleUntil(pieceHeld_, piece_.data() + pieceAt_, room,
                                              band_.data() + held_, last, target - held_);
      pieceAt_ += done.consumed;
      pieceHeld_ -= done.consumed;
      held_ += done.written;
      if (held_ >= target) break;
      if (base_ + held_ == outputLength_) {
        ended_ = true;
        break;
      }
      // The last piece stops short of the target only at the end of the data.
      if (last) {
        ended_ = true;
        break;
      }
    }
    // What the piece still holds is a packet its end cuts: it moves to the
    // front, and the next stored bytes complete it.
    std::memmove(piece_.data(), piece_.data() + pieceAt_, pieceHeld_);
    pieceAt_ = 0;
    const uint32_t count = std::min(unread_, piece_.length() - pieceHeld_);
    SeekTo(file, uint64_t(position_) + (packedLength_ - unread_));
    K32PSP_TRY(ReadExact(file, piece_.data() + pieceHeld_, count));
    pieceHeld_ += count;
    unread_ -= count;
  }
  return {};
}

Status RleStream::Bytes(HFILE file, uint32_t start, uint32_t count, uint8_t** bytes) {
  // The bytes handed out last may have been overwritten: a start before
  // their end decodes again.
  if (start < givenEnd_) Restart();
  // Bands passed over are decoded and dropped.
  while (start - base_ > held_ && !ended_) {
    Drop(held_);
    K32PSP_TRY(Fill(file, std::min(start - base_, bandBytes_)));
  }
  if (start - base_ >= held_) {
    base_ = start;
    held_ = 0;
  } else {
    Drop(start - base_);
  }
  K32PSP_TRY(Fill(file, count));
  // Past the last packet the plane reads as zero.
  if (held_ < count) std::memset(band_.data() + held_, 0, count - held_);
  *bytes = band_.data();
  givenEnd_ = start + count;
  return {};
}

}  // namespace k32psp
