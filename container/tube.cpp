// Picture tube blocks, handed to the host as entries of the attachment list.
#include "container/readers.h"

#include <algorithm>
#include <optional>

#include "base/checked_size.h"
#include "base/global_heap.h"
#include "container/block_reader.h"

namespace k32psp {

namespace {

// The version 4 chunk and where its fields go in the 539-byte record.
static_assert(tube_chunk::kValues + tube_chunk::kValuesSize == kTubeChunkSizeV4);
static_assert(tube_chunk::kRecordValues + tube_chunk::kValuesSize == kTubeRecordSize);

constexpr uint32_t kAttachmentEntrySize = sizeof(AttachmentEntry);
// The most entries a list block can hold.
constexpr uint32_t kMaxAttachments =
    (kMaxBlockSize - kAttachmentListHeaderSize) / kAttachmentEntrySize;

// Size of the list block for count entries: the first entry makes it
// 88 bytes (head and one entry), and every growth asks for count x 80 + 88.
// Nothing when it does not fit.
std::optional<uint32_t> ListBlockSize(uint32_t count) {
  if (count == 1) return kAttachmentListHeaderSize;
  const std::optional<uint32_t> entries = SizeProduct(count, kAttachmentEntrySize);
  return entries ? SizeSum(*entries, kAttachmentListHeaderSize) : std::nullopt;
}

// Size to grow a list block of `current` bytes to for count entries; nothing
// when it does not fit (the list then stays as it is).
std::optional<uint32_t> GrownListSize(uint32_t count, SIZE_T current) {
  const std::optional<uint32_t> exact = ListBlockSize(count);
  if (!exact || count <= kStepwiseAttachments) return exact;
  const std::optional<uint32_t> grown = SizeSum(current, current / 2);
  if (!grown) return std::nullopt;
  return std::max(*exact, *grown);
}

// Reads the entry count of a list block; kNoMemory if it cannot be locked.
Status ReadListCount(HGLOBAL list, uint32_t* count) {
  BlockLock<const uint8_t> bytes(list);
  K32PSP_TRY(Require(bool(bytes), StopReason::kNoMemory));
  *count = LoadU32(bytes.get() + offsetof(AttachmentListHead, count));
  return {};
}

// Writes the head and the entry of number count (from 1) into the list;
// kNoMemory when the list has no room for it or cannot be locked.
Status WriteListEntry(HGLOBAL list, uint32_t count, HGLOBAL dataBlock) {
  uint64_t entryEnd = sizeof(AttachmentListHead) + uint64_t(count) * kAttachmentEntrySize;
  K32PSP_TRY(Require(GlobalSize(list) >= entryEnd, StopReason::kNoMemory));
  BlockLock<uint8_t> bytes(list);
  K32PSP_TRY(Require(bool(bytes), StopReason::kNoMemory));
  AttachmentListHead head{kAttachmentListHeaderSize, count};
  std::memcpy(bytes.get(), &head, sizeof head);
  AttachmentEntry entry{};
  entry.size = kAttachmentEntrySize;
  entry.kind = kAttachmentKindTube;
  entry.code = kAttachmentCodeTube;
  entry.dataSize = kTubeRecordSize;
  entry.data = dataBlock;
  std::memcpy(bytes.get() + entryEnd - kAttachmentEntrySize, &entry, sizeof entry);
  return {};
}

}  // namespace

Status ReadTubeV3(HFILE file, FioFileData* data, const BlockHeader*) {
  // The record is read whole, whatever the block's length says.
  uint8_t record[kTubeRecordSize];
  K32PSP_TRY(BlockReader::ToFileEnd(file).Read(record, sizeof record));
  return AppendTubeAttachment(data, record);
}

Status ReadTubeV4(HFILE file, FioFileData* data, const BlockHeader*) {
  uint8_t chunk[kTubeChunkSizeV4];
  K32PSP_TRY(BlockReader::ToFileEnd(file).Read(chunk, sizeof chunk));
  uint8_t record[kTubeRecordSize] = {};
  std::memcpy(record, chunk + tube_chunk::kLeading, tube_chunk::kLeadingSize);
  std::memcpy(record + tube_chunk::kRecordValues, chunk + tube_chunk::kValues, tube_chunk::kValuesSize);
  return AppendTubeAttachment(data, record);
}

Status AppendTubeAttachment(FioFileData* data, const uint8_t* tubeRecord) {
  GlobalBlock dataBlock(kWorkBufferFlags, kTubeRecordSize);
  K32PSP_TRY(Require(bool(dataBlock), StopReason::kNoMemory));
  // A fixed block: its handle is its address.
  std::memcpy(dataBlock.get(), tubeRecord, kTubeRecordSize);

  // Whatever fails below, the list already held stays as it was, with all
  // its entries, and the new data block is freed rather than lost.
  HGLOBAL list = data->attachments;
  uint32_t count = 0;
  if (list) K32PSP_TRY(ReadListCount(list, &count));
  K32PSP_TRY(Require(count < kMaxAttachments, StopReason::kTooLarge));
  uint32_t newCount = count + 1;
  HGLOBAL newList = nullptr;
  GlobalBlock madeList;  // a list made for this entry, until it is handed over
  if (!list) {
    const std::optional<uint32_t> size = ListBlockSize(newCount);
    K32PSP_TRY(Require(size.has_value(), StopReason::kTooLarge));
    madeList = GlobalBlock(kHostRecordFlags, *size);
    newList = madeList.get();
  } else {
    const SIZE_T current = GlobalSize(list);
    // A list grown by half still has room: the entry goes into its spare,
    // zero bytes.
    if (count >= kStepwiseAttachments &&
        current >= sizeof(AttachmentListHead) + uint64_t(newCount) * kAttachmentEntrySize) {
      newList = list;
    } else {
      const std::optional<uint32_t> size = GrownListSize(newCount, current);
      K32PSP_TRY(Require(size.has_value(), StopReason::kTooLarge));
      newList = GlobalReAlloc(list, *size, kHostRecordFlags);
    }
  }
  K32PSP_TRY(Require(newList != nullptr, StopReason::kNoMemory));
  if (const Status written = WriteListEntry(newList, newCount, dataBlock.get()); !written) {
    // A grown list is still the list, with its old entries and zero bytes
    // after them; a list made for this entry alone is dropped.
    if (list) data->attachments = newList;
    return written;
  }
  // The list and its new entry's data belong to the host's record now.
  madeList.Release();
  dataBlock.Release();
  data->attachments = newList;
  return {};
}

}  // namespace k32psp
