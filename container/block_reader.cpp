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

namespace {

using HeaderRead = Status (*)(HFILE, BlockHeader*);

Status ReadHeaderWithin(const BlockReader& reader, uint32_t size, HeaderRead read,
                        BlockHeader* header) {
  K32PSP_TRY(Require(reader.Left() >= size, StopReason::kShortRead));
  return read(reader.file(), header);
}

Status PeekHeaderWithin(const BlockReader& reader, uint32_t size, HeaderRead read,
                        BlockHeader* header) {
  const uint32_t start = reader.Position();
  K32PSP_TRY(ReadHeaderWithin(reader, size, read, header));
  SeekTo(reader.file(), start);
  return {};
}

Status EnterWithin(const BlockReader& reader, uint32_t size, HeaderRead read, uint16_t blockId,
                   BlockReader* inner) {
  BlockHeader header;
  K32PSP_TRY(ReadHeaderWithin(reader, size, read, &header));
  K32PSP_TRY(RequireBlock(header, blockId));
  const uint64_t end = uint64_t(reader.Position()) + header.dataLength;
  *inner = BlockReader(reader.file(), std::min(end, reader.end()));
  return {};
}

}  // namespace

Status BlockReader::ReadHeaderV3(BlockHeader* header) const {
  return ReadHeaderWithin(*this, kBlockHeaderSizeV3, ReadBlockHeaderV3, header);
}

Status BlockReader::ReadHeaderV4(BlockHeader* header) const {
  return ReadHeaderWithin(*this, kBlockHeaderSizeV4, ReadBlockHeaderV4, header);
}

Status BlockReader::PeekHeaderV3(BlockHeader* header) const {
  return PeekHeaderWithin(*this, kBlockHeaderSizeV3, ReadBlockHeaderV3, header);
}

Status BlockReader::PeekHeaderV4(BlockHeader* header) const {
  return PeekHeaderWithin(*this, kBlockHeaderSizeV4, ReadBlockHeaderV4, header);
}

Status BlockReader::EnterBlockV3(uint16_t blockId, BlockReader* inner) const {
  return EnterWithin(*this, kBlockHeaderSizeV3, ReadBlockHeaderV3, blockId, inner);
}

Status BlockReader::EnterBlockV4(uint16_t blockId, BlockReader* inner) const {
  return EnterWithin(*this, kBlockHeaderSizeV4, ReadBlockHeaderV4, blockId, inner);
}

}  // namespace k32psp
