// Picture tube blocks, handed to the host as entries of the attachment list.
#include "container/readers.h"

#include <algorithm>

namespace k32psp {

namespace {

// The version 4 chunk and where its fields go in the 539-byte record.
constexpr uint32_t kTubeChunkLeading = 4;
constexpr uint32_t kTubeChunkValues = 6;
constexpr uint32_t kTubeLeadingSize = 2;
constexpr uint32_t kTubeValuesSize = 6 * sizeof(uint32_t);
constexpr uint32_t kTubeRecordValues = 515;
static_assert(kTubeChunkValues + kTubeValuesSize == kTubeChunkSizeV4);
static_assert(kTubeRecordValues + kTubeValuesSize == kTubeRecordSize);

constexpr uint32_t kAttachmentEntrySize = sizeof(AttachmentEntry);
// The list never grows past what a 32-bit size can hold.
constexpr uint32_t kMaxAttachments =
    (0xFFFFFFFFu - kAttachmentListHeaderSize) / kAttachmentEntrySize - 1;

// Up to this many entries the list grows by one entry at a time; beyond,
// it grows by half its size, so that a file of many tubes is not copied
// once per tube.
constexpr uint32_t kStepwiseAttachments = 64;

// Size of the list block for count entries: the first entry makes it
// 88 bytes (head and one entry), and every growth asks for count x 80 + 88.
uint32_t ListBlockSize(uint32_t count) {
  return count == 1 ? kAttachmentListHeaderSize : count * kAttachmentEntrySize + kAttachmentListHeaderSize;
}

// Size to grow a list block of `current` bytes to for count entries.
uint32_t GrownListSize(uint32_t count, SIZE_T current) {
  const uint64_t exact = ListBlockSize(count);
  if (count <= kStepwiseAttachments) return uint32_t(exact);
  const uint64_t grown = uint64_t(current) + current / 2;
  return uint32_t(std::min<uint64_t>(std::max(exact, grown), UINT32_MAX));
}

// Reads the entry count of a list block; false if it cannot be locked.
bool ReadListCount(HGLOBAL list, uint32_t* count) {
  auto* bytes = static_cast<const uint8_t*>(GlobalLock(list));
  if (!bytes) return false;
  *count = LoadU32(bytes + offsetof(AttachmentListHead, count));
  GlobalUnlock(list);
  return true;
}

// Writes the head and the entry of number count (from 1) into the list.
bool WriteListEntry(HGLOBAL list, uint32_t count, HGLOBAL dataBlock) {
  uint64_t entryEnd = sizeof(AttachmentListHead) + uint64_t(count) * kAttachmentEntrySize;
  if (GlobalSize(list) < entryEnd) return false;
  auto* bytes = static_cast<uint8_t*>(GlobalLock(list));
  if (!bytes) return false;
  AttachmentListHead head{kAttachmentListHeaderSize, count};
  std::memcpy(bytes, &head, sizeof head);
  AttachmentEntry entry{};
  entry.size = kAttachmentEntrySize;
  entry.kind = kAttachmentKindTube;
  entry.code = kAttachmentCodeTube;
  entry.dataSize = kTubeRecordSize;
  entry.data = dataBlock;
  std::memcpy(bytes + entryEnd - kAttachmentEntrySize, &entry, sizeof entry);
  GlobalUnlock(list);
  return true;
}

}  // namespace

int32_t ReadTubeV3(HFILE file, FioFileData* data, const BlockHeader*) {
  uint8_t record[kTubeRecordSize];
  if (!ReadExact(file, record, sizeof record)) return 0;
  return AppendTubeAttachment(data, record);
}

int32_t ReadTubeV4(HFILE file, FioFileData* data, const BlockHeader*) {
  uint8_t chunk[kTubeChunkSizeV4];
  if (!ReadExact(file, chunk, sizeof chunk)) return 0;
  uint8_t record[kTubeRecordSize] = {};
  std::memcpy(record, chunk + kTubeChunkLeading, kTubeLeadingSize);
  std::memcpy(record + kTubeRecordValues, chunk + kTubeChunkValues, kTubeValuesSize);
  return AppendTubeAttachment(data, record);
}

int32_t AppendTubeAttachment(FioFileData* data, const uint8_t* tubeRecord) {
  HGLOBAL dataBlock = GlobalAlloc(kWorkBufferFlags, kTubeRecordSize);
  if (!dataBlock) return 0;
  // A fixed block: its handle is its address.
  std::memcpy(dataBlock, tubeRecord, kTubeRecordSize);

  // Whatever fails below, the list already held stays as it was, with all
  // its entries, and the new data block is freed rather than lost.
  HGLOBAL list = data->attachments;
  uint32_t count = 0;
  if (list) {
    if (!ReadListCount(list, &count) || count >= kMaxAttachments) {
      GlobalFree(dataBlock);
      return 0;
    }
  }
  uint32_t newCount = count + 1;
  HGLOBAL newList = nullptr;
  if (!list) {
    newList = GlobalAlloc(kHostRecordFlags, ListBlockSize(newCount));
  } else {
    const SIZE_T current = GlobalSize(list);
    // A list grown by half still has room: the entry goes into its spare,
    // zero bytes.
    if (count >= kStepwiseAttachments &&
        current >= sizeof(AttachmentListHead) + uint64_t(newCount) * kAttachmentEntrySize)
      newList = list;
    else
      newList = GlobalReAlloc(list, GrownListSize(newCount, current), kHostRecordFlags);
  }
  if (!newList) {
    GlobalFree(dataBlock);
    return 0;
  }
  if (!WriteListEntry(newList, newCount, dataBlock)) {
    GlobalFree(dataBlock);
    // A grown list is still the list, with its old entries and zero bytes
    // after them; a list made for this entry alone is dropped.
    if (list)
      data->attachments = newList;
    else
      GlobalFree(newList);
    return 0;
  }
  data->attachments = newList;
  return 1;
}

}  // namespace k32psp
