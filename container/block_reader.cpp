#include "container/block_reader.h"

#include <algorithm>

namespace k32psp {

Status BlockReader::Discard(uint64_t count) const {
  K32PSP_TRY(Require(count <= Left(), StopReason::kShortRead));
  uint8_t sink[4096];
  while (count != 0) {
    const uint32_t step = uint32_t(std::min<uint64_t>(count, sizeof sink));
    K32PSP_TRY(ReadExact(file_, sink, step));
    count -= step;
  }
  return {};
}

Status BlockReader::EnterBlockV4(uint16_t blockId, BlockReader* inner) const {
  K32PSP_TRY(Require(Left() >= kBlockHeaderSizeV4, StopReason::kShortRead));
  BlockHeader header;
  K32PSP_TRY(CheckBlockV4(file_, blockId, &header));
  const uint64_t end = uint64_t(FilePosition(file_)) + header.dataLength;
  *inner = BlockReader(file_, std::min(end, end_));
  return {};
}

}  // namespace k32psp
