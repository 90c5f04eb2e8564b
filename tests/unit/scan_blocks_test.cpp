// The main block scans: positions, dispatch by id, and where they stop.
#include <gtest/gtest.h>

#include "platform/winstub/winstub.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/psp_blocks.h"
#include "tests/support/scan_host.h"

namespace k32psp::test {
namespace {

class ScanBlocksTest : public ::k32psp::test::LeakCheckedTest {};

// Attributes (46), creator (20), layer bank (1000), composite bank (500).
std::vector<uint8_t> PositionsExample(uint16_t major) {
  PspWriter w(major);
  ImageAttributes a;
  a.width = 64;
  a.height = 48;
  a.layerCount = 0;
  AddImageAttributes(w, a);
  AddCreator(w, "creator", 20);
  AddOpaqueBlock(w, 3, 1000);
  w.BeginBlock(16);
  w.U32(8).U32(1);  // bank info: one composite
  Composite image;
  image.width = 32;
  image.height = 24;
  image.type = 0;
  AddCompositeAttributes(w, image);
  w.BeginBlock(18);
  w.Fill(500 - 8 - 10 - 24 - 10, 0);
  w.EndBlock();
  w.EndBlock();
  return w.bytes();
}

TEST_F(ScanBlocksTest, PositionsOfTheTopLevelBlocks) {
  for (uint16_t major : {4, 7, 2}) {
    SCOPED_TRACE(major);
    std::vector<uint8_t> bytes = PositionsExample(major);
    ASSERT_EQ(bytes.size(), 1642u);
    DirectScan scan = ScanDirect(bytes);
    EXPECT_EQ(scan.result, 1);
    EXPECT_EQ(scan.endPosition, 1642u);
    EXPECT_EQ(scan.data.creatorPos, 102u);
    EXPECT_EQ(scan.data.layerBankPos, 132u);
    EXPECT_EQ(scan.data.compositeBankPos, 1142u);
    EXPECT_EQ(scan.data.selectionPos, 0u);
    EXPECT_EQ(scan.data.image.width, 64);
    EXPECT_EQ(scan.data.hasImageComposite, 1u);
    EXPECT_EQ(scan.data.imageCompositeIndex, 0);
    EXPECT_EQ(scan.data.thumbnailCompositeIndex, -1);
  }
}

TEST_F(ScanBlocksTest, TheRecordReturnedHoldsTheScan) {
  ScannedFile file(PositionsExample(5));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.data().fileSize, 1642u);
  EXPECT_EQ(file.data().majorVersion, 5);
  EXPECT_EQ(file.data().creatorPos, 102u);
  EXPECT_EQ(file.data().layerBankPos, 132u);
  EXPECT_EQ(file.data().compositeBankPos, 1142u);
  EXPECT_EQ(file.data().maskCount, 0u);
}

TEST_F(ScanBlocksTest, SkippedIdsOfVersion4AndLater) {
  // Ids the scan does not read are stepped over by their length, including
  // 9 (a composite image block out of its bank) and the layer and channel ids.
  for (uint16_t id : {4, 5, 7, 8, 9, 10, 12, 15, 17, 18, 19, 30, 0xFFFF}) {
    SCOPED_TRACE(id);
    PspWriter w(5);
    AddOpaqueBlock(w, id, 40);
    AddCreator(w, "after");
    DirectScan scan = ScanDirect(w.bytes());
    EXPECT_EQ(scan.result, 1);
    EXPECT_EQ(scan.data.creatorPos, 36u + 10 + 40 + 10);
  }
}

TEST_F(ScanBlocksTest, Version3StepsOverOnly7_8And10) {
  for (uint16_t id : {7, 8, 10}) {
    SCOPED_TRACE(id);
    PspWriter w(3);
    AddOpaqueBlock(w, id, 40);
    AddCreator(w, "after");
    DirectScan scan = ScanDirect(w.bytes());
    EXPECT_EQ(scan.result, 1);
    EXPECT_EQ(scan.data.creatorPos, 36u + 14 + 40 + 14);
  }
  // Layer, channel and later ids are not stepped over: the next header is
  // read from their data, which here is not a header.
  for (uint16_t id : {4, 5, 12, 16, 200}) {
    SCOPED_TRACE(id);
    PspWriter w(3);
    AddOpaqueBlock(w, id, 40);
    AddCreator(w, "after");
    DirectScan scan = ScanDirect(w.bytes());
    EXPECT_EQ(scan.result, 0);
    EXPECT_EQ(scan.data.creatorPos, 0u);
  }
}

TEST_F(ScanBlocksTest, Version3ReadsTheHeaderInsideABlockItDoesNotKnow) {
  // A block of id 16 whose data begins with a creator block header.
  PspWriter w(3);
  w.BeginBlock(16);
  AddCreator(w, "inside", 8);
  w.EndBlock();
  DirectScan scan = ScanDirect(w.bytes());
  EXPECT_EQ(scan.result, 1);
  EXPECT_EQ(scan.data.creatorPos, 36u + 14 + 14);
}

TEST_F(ScanBlocksTest, NothingAfterTheFileHeader) {
  for (uint16_t major : {3, 5}) {
    DirectScan scan = ScanDirect(PspWriter(major).bytes());
    EXPECT_EQ(scan.result, 0);
    ScannedFile file(PspWriter(major).bytes());
    ASSERT_TRUE(file.ok());
    const FioFileData& d = file.data();
    EXPECT_EQ(d.fileSize, 36u);
    EXPECT_EQ(d.creatorPos + d.layerBankPos + d.selectionPos + d.compositeBankPos, 0u);
    EXPECT_EQ(d.image.width, 0);
    EXPECT_EQ(d.thumbnailCompositeIndex, 0);
    HGLOBAL attachments = d.attachments;  // a packed field
    EXPECT_EQ(attachments, nullptr);
  }
}

TEST_F(ScanBlocksTest, SelectionBlockSkip) {
  struct Case {
    uint16_t major;
    uint32_t dataLength;
    size_t dataBytes;  // bytes of the block actually present
    uint32_t creatorAt;  // 0: the scan ends before the creator
    int32_t result;
  } cases[] = {
      {3, 36, 36, 36 + 14 + 36 + 14, 1},
      {3, 50, 50, 36 + 14 + 50 + 14, 1},
      {3, 20, 36, 36 + 14 + 36 + 14, 1},  // 36 read, nothing skipped
      {3, 36, 35, 0, 0},                  // cut by the end of the file
      {5, 44, 44, 36 + 10 + 44 + 10, 1},
      {5, 40, 44, 36 + 10 + 44 + 10, 1},
      {5, 60, 60, 36 + 10 + 60 + 10, 1},
      {5, 44, 43, 0, 0},
      {5, 44, 36, 0, 0},  // the 8 further bytes missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << " " << c.dataLength << " " << c.dataBytes);
    PspWriter w(c.major);
    w.BeginBlock(6);
    w.Fill(c.dataBytes, 0x66);
    w.EndBlock(c.dataLength);
    if (c.creatorAt) AddCreator(w, "after");
    DirectScan scan = ScanDirect(w.bytes());
    EXPECT_EQ(scan.result, c.result);
    EXPECT_EQ(scan.data.selectionPos, 36u + w.blockHeaderSize());
    EXPECT_EQ(scan.data.creatorPos, c.creatorAt);
  }
}

TEST_F(ScanBlocksTest, ARepeatedBlockOverwritesItsPosition) {
  PspWriter w(5);
  AddLayerBankOf(w, {});
  AddCreator(w, "one");
  AddLayerBankOf(w, {SolidLayer("a", 2, 2, 8, 1)});
  AddCreator(w, "two");
  DirectScan scan = ScanDirect(w.bytes());
  EXPECT_EQ(scan.result, 1);
  EXPECT_EQ(scan.data.layerBankPos, 36u + 10 + 10 + 20 + 10);
  EXPECT_GT(scan.data.creatorPos, scan.data.layerBankPos);
}

TEST_F(ScanBlocksTest, NoBlockIsRequired) {
  PspWriter w(5);
  AddCreator(w, "alone");
  DirectScan scan = ScanDirect(w.bytes());
  EXPECT_EQ(scan.result, 1);
  EXPECT_EQ(scan.data.image.width, 0);
  EXPECT_EQ(scan.data.layerCount, 0);
  EXPECT_EQ(scan.data.pspBitDepth, 0);
}

TEST_F(ScanBlocksTest, BadHeadersEndTheScan) {
  for (uint16_t major : {3, 5}) {
    SCOPED_TRACE(major);
    PspWriter base(major);
    AddCreator(base, "first");
    size_t headerSize = base.blockHeaderSize();

    // A header cut short after a good block: 0, the first block recorded.
    PspWriter cut = base;
    cut.U32(PspWriter::kMagic).U16(1);
    DirectScan scan = ScanDirect(cut.bytes());
    EXPECT_EQ(scan.result, 0);
    EXPECT_EQ(scan.data.creatorPos, 36u + headerSize);

    // "~BK" followed by a byte other than 0, or another magic altogether.
    for (uint32_t magic : {0x014B427Eu, 0x004B4B7Eu, 0u}) {
      PspWriter bad = base;
      bad.BeginBlock(6, magic);
      bad.Fill(60, 0);
      bad.EndBlock();
      scan = ScanDirect(bad.bytes());
      EXPECT_EQ(scan.result, 0);
      EXPECT_EQ(scan.data.selectionPos, 0u);
    }
  }
}

TEST_F(ScanBlocksTest, LengthsPastTheEndOfTheFile) {
  // A length of 2^31 and more, or just past the end: the scan moves past
  // the end and is done, with what it reached recorded.
  for (uint32_t length : {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu, 100u}) {
    for (uint16_t major : {3, 5}) {
      SCOPED_TRACE(testing::Message() << major << " " << length);
      PspWriter w(major);
      AddCreator(w, "first");
      w.BeginBlock(1);
      w.Zeros(10);
      w.EndBlock(length);
      AddSelection(w);
      DirectScan scan = ScanDirect(w.bytes());
      EXPECT_EQ(scan.result, 1);
      EXPECT_EQ(scan.data.creatorPos, 36u + 2 * w.blockHeaderSize() + 20);
      EXPECT_EQ(scan.data.selectionPos, 0u);
    }
  }
}

TEST_F(ScanBlocksTest, LengthsBelowWhatWasConsumedSkipNothing) {
  // Image attributes claiming 0 bytes: the 38 or 46 bytes are read and the
  // next header follows them.
  for (uint16_t major : {3, 5}) {
    PspWriter w(major);
    w.BeginBlock(0);
    ImageAttributesBody(w, ImageAttributes{});
    w.EndBlock(0);
    AddCreator(w, "next");
    DirectScan scan = ScanDirect(w.bytes());
    EXPECT_EQ(scan.result, 1);
    EXPECT_EQ(scan.data.creatorPos, w.size() - 20);
  }
}

TEST_F(ScanBlocksTest, InitialDataLengthIsNotUsed) {
  PspWriter w(3);
  w.BeginBlock(1);
  w.Zeros(20);
  w.EndBlockV3(20, 9999);
  AddSelection(w);
  DirectScan scan = ScanDirect(w.bytes());
  EXPECT_EQ(scan.result, 1);
  EXPECT_EQ(scan.data.selectionPos, 36u + 14 + 20 + 14);
}

TEST_F(ScanBlocksTest, LayerBanksAreSteppedOverWhole) {
  for (uint16_t major : {3, 4, 6}) {
    SCOPED_TRACE(major);
    PspWriter w(major);
    ImageAttributes a;
    a.layerCount = 2;
    a.bitDepth = 8;
    AddImageAttributes(w, a);
    LayerPlan first = SolidLayer("first", 4, 3, 8, 7);
    if (major == 3) first.layerType = 0;
    AddLayerBankOf(w, {first, first});
    size_t bankEnd = w.size();
    AddSelection(w);
    DirectScan scan = ScanDirect(w.bytes());
    EXPECT_EQ(scan.result, 1);
    EXPECT_EQ(scan.data.selectionPos, bankEnd + w.blockHeaderSize());
    EXPECT_EQ(scan.data.layerCount, 2);
  }
}

}  // namespace
}  // namespace k32psp::test
