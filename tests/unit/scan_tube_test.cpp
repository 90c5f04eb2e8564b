// Picture tube blocks and the attachment list.
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/global_heap.h"
#include "container/readers.h"
#include "platform/winstub/winstub.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/psp_blocks.h"
#include "tests/support/scan_host.h"

namespace k32psp::test {
namespace {

class ScanTubeTest : public ::k32psp::test::LeakCheckedTest {};

void ExpectEntry(const Attachment& a, const std::vector<uint8_t>& record) {
  EXPECT_EQ(a.size, 80u);
  EXPECT_EQ(a.kind, 9);
  EXPECT_EQ(a.code, 4201);
  EXPECT_EQ(a.reservedNonZero, 0u);
  EXPECT_EQ(a.dataSize, 539u);
  EXPECT_EQ(a.data, record);
}

TEST_F(ScanTubeTest, OneVersion3Tube) {
  PspWriter w(3);
  std::vector<uint8_t> record = TubeRecordPattern();
  // A block longer than the record: the next header is read right after
  // the 539 bytes, here a creator block inside the tube block.
  w.BeginBlock(11);
  w.Bytes(record);
  AddCreator(w, "inside", 4);
  w.EndBlock();
  ScannedFile file(w.bytes());
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.data().creatorPos, 36u + 14 + 539 + 14);
  AttachmentList list = file.attachments();
  EXPECT_EQ(list.blockSize, 88u);
  EXPECT_EQ(list.size, 88u);
  ASSERT_EQ(list.count, 1u);
  ASSERT_EQ(list.entries.size(), 1u);
  ExpectEntry(list.entries[0], record);
}

TEST_F(ScanTubeTest, TwoTubesGrowTheList) {
  PspWriter w(3);
  std::vector<uint8_t> first = TubeRecordPattern();
  std::vector<uint8_t> second(539, 0x42);
  AddTubeV3(w, first);
  AddTubeV3(w, second);
  ScannedFile file(w.bytes());
  AttachmentList list = file.attachments();
  EXPECT_EQ(list.blockSize, 248u);  // 2 x 80 + 88: 80 spare bytes
  EXPECT_EQ(list.size, 88u);
  ASSERT_EQ(list.count, 2u);
  ASSERT_EQ(list.entries.size(), 2u);
  ExpectEntry(list.entries[0], first);
  ExpectEntry(list.entries[1], second);
}

TEST_F(ScanTubeTest, Version4ChunkBecomesTheRecord) {
  PspWriter w(5);
  const uint32_t values[6] = {10, 20, 30, 40, 50, 60};
  AddTubeV4(w, 3, values, 6);  // 6 bytes after the chunk: read as the next header
  ScannedFile file(w.bytes());
  AttachmentList list = file.attachments();
  ASSERT_EQ(list.entries.size(), 1u);
  std::vector<uint8_t> expected(539, 0);
  expected[0] = 3;
  for (int i = 0; i < 6; ++i) {
    uint32_t v = values[i];
    std::memcpy(&expected[515 + 4 * i], &v, 4);
  }
  ExpectEntry(list.entries[0], expected);
}

TEST_F(ScanTubeTest, NoTubeNoList) {
  PspWriter w(5);
  AddCreator(w, "none");
  ScannedFile file(w.bytes());
  HGLOBAL attachments = file.data().attachments;
  EXPECT_EQ(attachments, nullptr);
}

TEST_F(ScanTubeTest, ATubeCutShortAddsNothing) {
  for (uint16_t major : {3, 5}) {
    PspWriter w(major);
    if (major == 3) {
      AddTubeV3(w, TubeRecordPattern());
    } else {
      const uint32_t values[6] = {};
      AddTubeV4(w, 1, values);
    }
    w.BeginBlock(11);
    w.Zeros(major == 3 ? 538 : 29);
    w.EndBlock();
    DirectScan scan = ScanDirect(w.bytes());
    EXPECT_EQ(scan.result, 0);
    ScannedFile file(w.bytes());
    EXPECT_EQ(file.attachments().count, 1u);
  }
}

// Every allocation of kFioGetFileData failing in turn for a file of three
// tubes: the record's own refuses the file; any other costs the tube it was
// for (its data block or the list's growth) and keeps the tubes before it
// whole, in order. Counted by outcome: a file refused once, and each count
// of whole tubes twice (a data block and a list for each tube).
TEST_F(ScanTubeTest, EveryAllocationCanFail) {
  PspWriter w(5);
  const uint32_t values[6] = {1, 2, 3, 4, 5, 6};
  for (uint16_t leading = 1; leading <= 3; ++leading) AddTubeV4(w, leading, values);
  std::map<std::string, int> outcomes;
  for (uint32_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    WinStubResetControls();
    WinStubFailAllocationAt(n);
    ScannedFile file(w.bytes());
    const bool failed = WinStubAllocationCalls() >= n;
    WinStubResetControls();
    if (!file.ok()) {
      ++outcomes["refused"];
      continue;
    }
    AttachmentList list = file.attachments();
    ASSERT_EQ(list.entries.size(), list.count);
    for (uint32_t i = 0; i < list.count; ++i) {
      EXPECT_EQ(list.entries[i].data.size(), 539u);
      EXPECT_EQ(list.entries[i].data[0], i + 1);
    }
    if (!failed) {
      EXPECT_EQ(list.count, 3u);
      break;
    }
    ++outcomes[std::to_string(list.count) + " tubes"];
  }
  const std::map<std::string, int> expected = {
      {"refused", 1}, {"0 tubes", 2}, {"1 tubes", 2}, {"2 tubes", 2}};
  EXPECT_EQ(outcomes, expected);
}

TEST_F(ScanTubeTest, AListThatCannotGrowStaysAsItIs) {
  // Counts whose grown list would not fit in a block: refused before any
  // growth is asked for; the list keeps its bytes, the new data block is freed.
  for (uint32_t count : {0x01FFFFFFu, 0x7FFFFFFFu}) {
    SCOPED_TRACE(count);
    HGLOBAL list = GlobalAlloc(kHostRecordFlags, 88);
    {
      BlockLock<uint8_t> bytes(list);
      ASSERT_TRUE(bytes);
      std::memset(bytes.get(), 0x5A, 88);
      std::memcpy(bytes.get() + 4, &count, 4);
    }
    FioFileData data{};
    data.attachments = list;
    WinStubResetControls();
    EXPECT_EQ(AppendTubeAttachment(&data, TubeRecordPattern().data()).reason(),
              StopReason::kTooLarge);
    EXPECT_EQ(WinStubAllocationCalls(), 1u);  // the data block only
    const HGLOBAL kept = data.attachments;  // the record is packed
    EXPECT_EQ(kept, list);
    EXPECT_EQ(GlobalSize(list), 88u);
    {
      BlockLock<const uint8_t> bytes(list);
      ASSERT_TRUE(bytes);
      uint32_t stored = 0;
      std::memcpy(&stored, bytes.get() + 4, 4);
      EXPECT_EQ(stored, count);
      EXPECT_EQ(bytes.get()[87], 0x5A);
    }
    GlobalFree(list);
  }
}

TEST_F(ScanTubeTest, TheListMayMoveWhileUnlocked) {
  WinStubMoveOnLock(1);
  PspWriter w(3);
  for (int i = 0; i < 4; ++i) AddTubeV3(w, std::vector<uint8_t>(539, uint8_t(i)));
  ScannedFile file(w.bytes());
  WinStubMoveOnLock(0);
  AttachmentList list = file.attachments();
  ASSERT_EQ(list.entries.size(), 4u);
  EXPECT_EQ(list.blockSize, 4u * 80 + 88);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list.entries[i].data[538], i);
}

}  // namespace
}  // namespace k32psp::test
