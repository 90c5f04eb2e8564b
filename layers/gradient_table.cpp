// The gradient table: a table bank (block 20: a chunk of its length and
// table count), tables (block 21: a chunk of its length, a u16 kind and a
// u32 entry count), and in a table of kind 1 the gradient blocks (24):
//  - a chunk: length, u16 name length, the name, u8 invert, u32 centre x
//    and y and focus x and y (percent of the painted box), f64 angle
//    (degrees), u16 repeats, u16 kind, u16 colour stop count, u16 opacity
//    stop count;
//  - the colour stops: u32 12, red, green, blue, a fourth byte, u16
//    location, u16 midpoint (percent);
//  - the opacity stops: u32 9, u8 opacity (percent), u16 location, u16
//    midpoint.
// Each record is read inside its block's length; every count is checked
// against the bytes its records take before anything is kept of it, and
// what is kept (the records, names and stops) is allocated once from the
// bank's length.
#include "layers/gradient_table.h"

#include <cstring>

#include "base/limits.h"
#include "container/block_reader.h"
#include "container/psp_format.h"

namespace k32psp {

namespace {

constexpr uint32_t kBankInfoSize = 8;    // chunk length, table count
constexpr uint32_t kTableInfoSize = 10;  // chunk length, kind, entry count
constexpr uint32_t kTableKind = 4;
constexpr uint32_t kTableEntries = 6;
constexpr uint16_t kTableOfGradients = 1;

namespace gradient_chunk {
constexpr uint32_t kHead = 6;  // chunk length, name length
// After the name:
constexpr uint32_t kFixed = 33;
constexpr uint32_t kInvert = 0;
constexpr uint32_t kCentreX = 1;
constexpr uint32_t kCentreY = 5;
constexpr uint32_t kFocusX = 9;
constexpr uint32_t kFocusY = 13;
constexpr uint32_t kAngle = 17;
constexpr uint32_t kRepeats = 25;
constexpr uint32_t kKind = 27;
constexpr uint32_t kColourStops = 29;
constexpr uint32_t kOpacityStops = 31;
}  // namespace gradient_chunk

namespace colour_stop {
constexpr uint32_t kSize = 12;
constexpr uint32_t kColour = 4;  // red, green, blue, a fourth byte
constexpr uint32_t kLocation = 8;
constexpr uint32_t kMidpoint = 10;
}  // namespace colour_stop

namespace opacity_stop {
constexpr uint32_t kSize = 9;
constexpr uint32_t kOpacity = 4;
constexpr uint32_t kLocation = 5;
constexpr uint32_t kMidpoint = 7;
}  // namespace opacity_stop

constexpr uint32_t kNameKept = kLayerNameRoom - 1;
// The fewest bytes a gradient takes of its table: its block header and the
// chunk without a name.
constexpr uint32_t kLeastGradient =
    kBlockHeaderSizeV4 + gradient_chunk::kHead + gradient_chunk::kFixed;

}  // namespace

uint8_t* GradientTable::Take(uint32_t bytes) {
  bytes = (bytes + 7) & ~7u;
  if (bytes > data_.length() - used_) return nullptr;
  uint8_t* p = data_.data() + used_;
  used_ += bytes;
  return p;
}

const FioGradient* GradientTable::Find(uint32_t index) const {
  const auto* records = reinterpret_cast<const FioGradient*>(records_.data());
  for (uint32_t i = 0; i < count_; ++i)
    if (records[i].index == index) return &records[i];
  return nullptr;
}

Status GradientTable::ReadGradient(const BlockReader& table) {
  const BlockReader block = K32PSP_TRY_VALUE(table.EnterBlockV4(kBlockGradient));
  uint8_t head[gradient_chunk::kHead];
  K32PSP_TRY(block.Read(head, sizeof head));
  const uint32_t chunkLength = LoadU32(head);
  const uint32_t nameLength = LoadU16(head + vector_items::kNameLength);
  const uint32_t kept = nameLength < kNameKept ? nameLength : kNameKept;
  char* name = reinterpret_cast<char*>(Take(kept + 1));
  if (!name) return StopReason::kTooLarge;
  K32PSP_TRY(block.Read(name, kept));
  name[kept] = '\0';
  K32PSP_TRY(block.Discard(nameLength - kept));
  uint8_t fixed[gradient_chunk::kFixed];
  K32PSP_TRY(block.Read(fixed, sizeof fixed));
  block.Skip(int64_t(chunkLength) - gradient_chunk::kHead - nameLength - gradient_chunk::kFixed);

  const uint32_t colours = LoadU16(fixed + gradient_chunk::kColourStops);
  const uint32_t opacities = LoadU16(fixed + gradient_chunk::kOpacityStops);
  // Every stop takes its bytes of the block: counts beyond them are a short
  // read before anything is kept for them.
  K32PSP_TRY(Require(uint64_t(colours) * colour_stop::kSize +
                             uint64_t(opacities) * opacity_stop::kSize <=
                         block.Left(),
                     StopReason::kShortRead));
  auto* stops = reinterpret_cast<FioGradientStop*>(
      Take((colours + opacities) * uint32_t(sizeof(FioGradientStop))));
  if (!stops && colours + opacities != 0) return StopReason::kTooLarge;
  for (uint32_t i = 0; i < colours; ++i) {
    uint8_t r[colour_stop::kSize];
    K32PSP_TRY(block.Read(r, sizeof r));
    block.SkipRest(LoadU32(r), sizeof r);
    const uint8_t* c = r + colour_stop::kColour;
    stops[i] = FioGradientStop{LoadU16(r + colour_stop::kLocation),
                               LoadU16(r + colour_stop::kMidpoint), c[0], c[1], c[2], c[3]};
  }
  for (uint32_t i = 0; i < opacities; ++i) {
    uint8_t r[opacity_stop::kSize];
    K32PSP_TRY(block.Read(r, sizeof r));
    block.SkipRest(LoadU32(r), sizeof r);
    stops[colours + i] = FioGradientStop{LoadU16(r + opacity_stop::kLocation),
                                         LoadU16(r + opacity_stop::kMidpoint), 0, 0, 0,
                                         r[opacity_stop::kOpacity]};
  }
  block.LeaveAtEnd();

  if (count_ >= room_) return StopReason::kTooLarge;
  FioGradient& g = reinterpret_cast<FioGradient*>(records_.data())[count_];
  g = FioGradient{};
  g.size = kGradientSize;
  g.index = count_;
  g.name = name;
  g.kind = LoadU16(fixed + gradient_chunk::kKind);
  g.repeats = LoadU16(fixed + gradient_chunk::kRepeats);
  g.invert = fixed[gradient_chunk::kInvert];
  g.centreX = LoadI32(fixed + gradient_chunk::kCentreX);
  g.centreY = LoadI32(fixed + gradient_chunk::kCentreY);
  g.focusX = LoadI32(fixed + gradient_chunk::kFocusX);
  g.focusY = LoadI32(fixed + gradient_chunk::kFocusY);
  g.angle = LoadF64(fixed + gradient_chunk::kAngle);
  g.colourStopCount = colours;
  g.colourStops = colours ? stops : nullptr;
  g.opacityStopCount = opacities;
  g.opacityStops = opacities ? stops + colours : nullptr;
  ++count_;
  return {};
}

Status GradientTable::ReadBank(HFILE file, uint32_t length) {
  // What is kept is bounded by the bank's bytes: a record for each gradient
  // the bank has room for, its name and stops no larger than stored.
  room_ = length / kLeastGradient;
  records_ = WorkBuffer(room_ * kGradientSize + 1);
  data_ = WorkBuffer(2 * length + 8);
  if (!records_ || !data_) return StopReason::kNoMemory;
  const BlockReader bank = BlockReader::Over(file, length);
  uint8_t info[kBankInfoSize];
  K32PSP_TRY(bank.ReadChunk(info, sizeof info));
  const uint32_t tables = LoadU32(info + vector_items::kShapeCount);
  // Each table reads its header or fails, so the count is bounded by the span.
  for (uint32_t t = 0; t < tables; ++t) {
    const BlockReader table = K32PSP_TRY_VALUE(bank.EnterBlockV4(kBlockTable));
    uint8_t head[kTableInfoSize];
    K32PSP_TRY(table.ReadChunk(head, sizeof head));
    if (LoadU16(head + kTableKind) == kTableOfGradients) {
      const uint32_t entries = LoadU32(head + kTableEntries);
      for (uint32_t e = 0; e < entries; ++e) K32PSP_TRY(ReadGradient(table));
    }
    table.LeaveAtEnd();
  }
  return {};
}

void GradientTable::Read(HFILE file, const FioFileData* data) {
  const uint32_t back = FilePosition(file);
  // The top-level blocks from the first to the layer bank's header.
  const uint64_t end = data->layerBankPos >= kBlockHeaderSizeV4
                           ? uint64_t(data->layerBankPos) - kBlockHeaderSizeV4
                           : 0;
  uint64_t at = kFileHeaderSize;
  // Every pass moves on by a header at least, so the search ends.
  while (at + kBlockHeaderSizeV4 <= end) {
    SeekTo(file, at);
    const BlockReader top(file, end);
    const Expected<BlockHeader> header = top.ReadHeaderV4();
    if (!header.ok() || header->magic != kBlockMagic) break;
    if (header->blockId == kBlockTableBank) {
      if (header->dataLength <= kMaxGradientTableBytes &&
          header->dataLength <= top.Left() && !ReadBank(file, header->dataLength).ok()) {
        // A damaged table: none of it is reported.
        count_ = 0;
      }
      break;
    }
    at += kBlockHeaderSizeV4 + uint64_t(header->dataLength);
  }
  SeekTo(file, back);
}

}  // namespace k32psp
