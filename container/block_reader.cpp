#include "container/block_reader.h"

#include <algorithm>

namespace k32psp {

Status BlockReader::Discard(uint64_t count) const {
  if (count == 0) return {};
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

// The two forms of block header: size, where the data length lies, and the
// read of one from the file.
struct HeaderForm {
  uint32_t size;
  uint32_t dataLengthAt;
  Status (*read)(HFILE, BlockHeader*);
};
constexpr HeaderForm kFormV3 = {kBlockHeaderSizeV3, block_header::kDataLengthV3,
                                ReadBlockHeaderV3};
constexpr HeaderForm kFormV4 = {kBlockHeaderSizeV4, block_header::kDataLengthV4,
                                ReadBlockHeaderV4};

Expected<BlockHeader> ReadHeaderWithin(const BlockReader& reader, HeaderForm form) {
  static_assert(kBlockHeaderSizeV3 >= kBlockHeaderSizeV4);
  uint8_t raw[kBlockHeaderSizeV3];
  K32PSP_TRY(reader.Read(raw, form.size));
  return LoadBlockHeader(raw, form.dataLengthAt);
}

Expected<BlockHeader> PeekHeaderWithin(const BlockReader& reader, HeaderForm form) {
  const uint32_t start = reader.Position();
  const BlockHeader header = K32PSP_TRY_VALUE(ReadHeaderWithin(reader, form));
  SeekTo(reader.file(), start);
  return header;
}

Expected<BlockReader> EnterWithin(const BlockReader& reader, HeaderForm form, uint32_t needed,
                                  uint16_t blockId) {
  const uint64_t start = reader.Position();
  K32PSP_TRY(Require(reader.end() > start && reader.end() - start >= std::max(form.size, needed),
                     StopReason::kShortRead));
  BlockHeader header;
  K32PSP_TRY(form.read(reader.file(), &header));
  K32PSP_TRY(RequireBlock(header, blockId));
  const uint64_t end = start + form.size + header.dataLength;
  return BlockReader(reader.file(), std::min(end, reader.end()));
}

}  // namespace

Expected<BlockHeader> BlockReader::ReadHeaderV3() const { return ReadHeaderWithin(*this, kFormV3); }

Expected<BlockHeader> BlockReader::ReadHeaderV4() const { return ReadHeaderWithin(*this, kFormV4); }

Expected<BlockHeader> BlockReader::PeekHeaderV3() const { return PeekHeaderWithin(*this, kFormV3); }

Expected<BlockHeader> BlockReader::PeekHeaderV4() const { return PeekHeaderWithin(*this, kFormV4); }

Expected<BlockReader> BlockReader::EnterBlockV3(uint16_t blockId, uint32_t needed) const {
  return EnterWithin(*this, kFormV3, needed, blockId);
}

Expected<BlockReader> BlockReader::EnterBlockV4(uint16_t blockId, uint32_t needed) const {
  return EnterWithin(*this, kFormV4, needed, blockId);
}

}  // namespace k32psp
