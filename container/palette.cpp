// The colour palette block: a Windows logical palette, or the grey ramp.
#include "container/readers.h"

#include <optional>

#include "base/checked_size.h"
#include "base/global_heap.h"
#include "container/block_reader.h"

namespace k32psp {

namespace {

constexpr WORD kLogPaletteVersion = 0x300;
// palVersion and palNumEntries, in front of the entries.
constexpr uint32_t kLogPaletteHeadSize = 4;
// Working blocks are a little larger than their entries need.
constexpr uint32_t kEntryBufferSpare = 2;
constexpr uint32_t kLogPaletteSpare = 10;
constexpr uint32_t kGreyRampEntries = 256;

// Entry bytes in the file.
constexpr uint32_t kEntryBlue = 0;
constexpr uint32_t kEntryGreen = 1;
constexpr uint32_t kEntryRed = 2;

FioImageInfo* TargetSlot(FioFileData* data, PaletteTarget target) {
  return target == kPaletteTargetThumbnail ? &data->thumbnail : &data->image;
}

// A moveable working block, locked for the length of the read; unlocked
// and freed when it leaves scope.
struct LockedBlock {
  GlobalBlock block;
  BlockLock<uint8_t> lock;

  explicit LockedBlock(uint32_t size) : block(kHostRecordFlags, size), lock(block.get()) {}
  explicit operator bool() const { return bool(lock); }
  uint8_t* bytes() const { return lock.get(); }
};

bool IsGreyRamp(const PALETTEENTRY* entries, uint32_t count) {
  if (count != kGreyRampEntries) return false;
  for (uint32_t k = 0; k < count; ++k)
    if (entries[k].peRed != k || entries[k].peGreen != k || entries[k].peBlue != k) return false;
  return true;
}

// The palette's head and entries, as many as its count says, whatever the
// block's length says.
Status ReadPalette(HFILE file, FioFileData* data, uint32_t headSize, PaletteTarget target) {
  const BlockReader stream = BlockReader::ToFileEnd(file);
  uint8_t head[kPaletteHeadSizeV4];
  K32PSP_TRY(stream.Read(head, headSize));
  uint32_t count = LoadU32(head + headSize - sizeof(uint32_t));
  uint64_t entryBytes = uint64_t(count) * kPaletteEntrySize;

  FioImageInfo* slot = TargetSlot(data, target);
  if (slot->palette) {
    stream.Skip(int64_t(entryBytes));
    return {};
  }

  uint32_t described = count < kMaxPaletteEntries ? count : kMaxPaletteEntries;
  // At most 0xFFFF entries: the working sizes always fit.
  const std::optional<uint32_t> describedBytes = SizeProduct(described, kPaletteEntrySize);
  const std::optional<uint32_t> entriesSize =
      describedBytes ? SizeSum(*describedBytes, kEntryBufferSpare) : std::nullopt;
  const std::optional<uint32_t> logicalSize =
      describedBytes ? SizeSum(*describedBytes, kLogPaletteSpare) : std::nullopt;
  K32PSP_TRY(Require(entriesSize && logicalSize, StopReason::kTooLarge));
  // Entries the rest of the file cannot hold are a short read, known before
  // allocating for them.
  K32PSP_TRY(Require(*describedBytes <= BytesLeft(file), StopReason::kShortRead));
  LockedBlock entries(*entriesSize);
  std::optional<LockedBlock> logical;
  if (entries) logical.emplace(*logicalSize);
  if (!logical || !*logical) {
    // The read fails, but the file still ends up after the entries.
    stream.Skip(int64_t(entryBytes));
    return StopReason::kNoMemory;
  }
  auto* palette = reinterpret_cast<LOGPALETTE*>(logical->bytes());
  palette->palVersion = kLogPaletteVersion;
  palette->palNumEntries = WORD(described);

  K32PSP_TRY(stream.Read(entries.bytes(), *describedBytes));
  stream.Skip(int64_t(entryBytes - *describedBytes));

  auto* out = reinterpret_cast<PALETTEENTRY*>(logical->bytes() + kLogPaletteHeadSize);
  for (uint32_t k = 0; k < described; ++k) {
    const uint8_t* in = entries.bytes() + k * kPaletteEntrySize;
    out[k].peRed = in[kEntryRed];
    out[k].peGreen = in[kEntryGreen];
    out[k].peBlue = in[kEntryBlue];
    out[k].peFlags = 0;
  }

  // The image target takes no shortcut: its own entries decide.
  bool grey = (target == kPaletteTargetThumbnail && IsGreyImage(data->thumbnail)) ||
              IsGreyRamp(out, count);
  if (grey)
    slot->imageType = kImageTypeGrey;
  else
    slot->palette = CreatePalette(palette);
  return {};
}

}  // namespace

static_assert(sizeof(PALETTEENTRY) == kPaletteEntrySize);
static_assert(offsetof(LOGPALETTE, palPalEntry) == kLogPaletteHeadSize);

Status ReadPaletteV3(HFILE file, FioFileData* data, const BlockHeader*, PaletteTarget target) {
  return ReadPalette(file, data, kPaletteHeadSizeV3, target);
}

Status ReadPaletteV4(HFILE file, FioFileData* data, const BlockHeader*, PaletteTarget target) {
  return ReadPalette(file, data, kPaletteHeadSizeV4, target);
}

}  // namespace k32psp
