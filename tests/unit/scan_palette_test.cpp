// The colour palette reader: conversion, the grey ramp, slots, byte counts,
// entry counts that do not fit, and every allocation's failure.
#include <gtest/gtest.h>

#include "container/readers.h"
#include "platform/winstub/winstub.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/psp_blocks.h"
#include "tests/support/scan_host.h"

namespace k32psp::test {
namespace {

class ScanPaletteTest : public ::k32psp::test::LeakCheckedTest {};

// A file of one top-level palette between 8-bit attributes and a creator
// block, so that the scan shows where the palette reader left the file.
std::vector<uint8_t> TopLevelPalette(uint16_t major, const std::vector<PaletteEntry>& entries) {
  PspWriter w(major);
  AddImageAttributes(w, ImageAttributes{1, 1, 72.0, 1, 0, 8, 0});
  AddPalette(w, entries);
  AddCreator(w, "after");
  return w.bytes();
}

TEST_F(ScanPaletteTest, EntriesBecomeRedGreenBlue) {
  for (uint16_t major : {3, 5}) {
    std::vector<PaletteEntry> entries = ColourPalette(16);
    entries[0] = {0x10, 0x20, 0x30, 0x40};
    ScannedFile file(TopLevelPalette(major, entries));
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file.data().image.imageType, 4u);
    std::vector<PALETTEENTRY> got = file.imagePalette();
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got[0].peRed, 0x30);
    EXPECT_EQ(got[0].peGreen, 0x20);
    EXPECT_EQ(got[0].peBlue, 0x10);
    EXPECT_EQ(got[0].peFlags, 0);
    for (size_t k = 1; k < 16; ++k) {
      EXPECT_EQ(got[k].peRed, entries[k].red);
      EXPECT_EQ(got[k].peGreen, entries[k].green);
      EXPECT_EQ(got[k].peBlue, entries[k].blue);
    }
    EXPECT_EQ(file.data().creatorPos, file.data().fileSize - 20);
  }
}

TEST_F(ScanPaletteTest, GreyRampTest) {
  std::vector<PaletteEntry> ramp = GreyRamp();
  std::vector<PaletteEntry> blue254 = ramp;
  blue254[255].blue = 254;
  std::vector<PaletteEntry> descending(256);
  for (int k = 0; k < 256; ++k) descending[k] = {uint8_t(255 - k), uint8_t(255 - k), uint8_t(255 - k), 0};
  std::vector<PaletteEntry> ramp16(16);
  for (int k = 0; k < 16; ++k) ramp16[k] = {uint8_t(k), uint8_t(k), uint8_t(k), 0};
  std::vector<PaletteEntry> flagged = ramp;
  for (PaletteEntry& e : flagged) e.unused = 0xFF;
  std::vector<PaletteEntry> ramp257 = ramp;
  ramp257.push_back({0, 0, 0, 0});

  struct Case {
    const char* name;
    const std::vector<PaletteEntry>* entries;
    bool grey;
  } cases[] = {
      {"ramp", &ramp, true},
      {"blue 254 in entry 255", &blue254, false},
      {"descending", &descending, false},
      {"16 grey entries", &ramp16, false},
      {"fourth byte set", &flagged, true},
      {"257 entries", &ramp257, false},
  };
  for (uint16_t major : {3, 5}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << major << " " << c.name);
      ScannedFile file(TopLevelPalette(major, *c.entries));
      ASSERT_TRUE(file.ok());
      HPALETTE palette = file.data().image.palette;
      if (c.grey) {
        EXPECT_EQ(file.data().image.imageType, 32u);
        EXPECT_EQ(palette, nullptr);
      } else {
        EXPECT_EQ(file.data().image.imageType, 4u);
        EXPECT_EQ(file.imagePalette().size(), c.entries->size());
      }
    }
  }
}

TEST_F(ScanPaletteTest, AFilledSlotIsNotFilledAgain) {
  PspWriter w(5);
  AddPalette(w, ColourPalette(4));
  AddPalette(w, ColourPalette(9));
  AddCreator(w, "after");
  ScannedFile file(w.bytes());
  EXPECT_EQ(file.imagePalette().size(), 4u);
  EXPECT_EQ(file.data().creatorPos, file.data().fileSize - 20);

  // A grey verdict leaves the slot open: the next palette is judged again.
  PspWriter g(5);
  AddPalette(g, GreyRamp());
  AddPalette(g, ColourPalette(9));
  ScannedFile grey(g.bytes());
  EXPECT_EQ(grey.data().image.imageType, 32u);
  EXPECT_EQ(grey.imagePalette().size(), 9u);
}

TEST_F(ScanPaletteTest, TheImageTakesNoShortcutFromAGreyThumbnail) {
  // A v3 thumbnail with the grey ramp, then a top-level colour palette.
  PspWriter w(3);
  ThumbnailV3 t;
  t.bitDepth = 8;
  t.palette = GreyRamp();
  t.channels.push_back(Channel{5, 0, {0}});
  AddThumbnailV3(w, t);
  AddPalette(w, ColourPalette(8));
  ScannedFile file(w.bytes());
  EXPECT_EQ(file.data().thumbnail.imageType, 32u);
  EXPECT_EQ(file.imagePalette().size(), 8u);
}

// The reader called directly on a palette block's data.
struct DirectPalette {
  int32_t result;
  uint32_t endPosition;
  FioFileData data;
};
DirectPalette ReadDirect(uint16_t major, const std::vector<uint8_t>& body, PaletteTarget target,
                         const FioFileData& before = FioFileData{}) {
  TempFile file(body);
  HFILE h = _lopen(file.path().c_str(), OF_READ);
  DirectPalette out{0, 0, before};
  BlockHeader header{kBlockMagic, kBlockColourPalette, 0};
  const Status read = major == 3 ? ReadPaletteV3(h, &out.data, &header, target)
                                  : ReadPaletteV4(h, &out.data, &header, target);
  out.result = read.ok() ? 1 : 0;
  out.endPosition = FilePosition(h);
  _lclose(h);
  return out;
}

std::vector<uint8_t> Body(uint16_t major, const std::vector<PaletteEntry>& entries,
                          int64_t countOverride = -1) {
  PspWriter w(PspWriter::NoHeader{}, major);
  PaletteBody(w, entries, countOverride);
  return w.bytes();
}

TEST_F(ScanPaletteTest, TheFileEndsAfterTheEntries) {
  DirectPalette p = ReadDirect(5, Body(5, ColourPalette(16)), kPaletteTargetThumbnail);
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.endPosition, 72u);  // 8 + 64
  DeleteObject(p.data.thumbnail.palette);

  // Skipped entries are stepped over as well.
  FioFileData filled{};
  filled.thumbnail.palette = reinterpret_cast<HPALETTE>(1);
  p = ReadDirect(3, Body(3, ColourPalette(16)), kPaletteTargetThumbnail, filled);
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.endPosition, 68u);  // 4 + 64
}

TEST_F(ScanPaletteTest, TheThumbnailTargetKeepsAGreyVerdict) {
  FioFileData grey{};
  grey.thumbnail.imageType = kImageTypeGrey;
  DirectPalette p = ReadDirect(5, Body(5, ColourPalette(16)), kPaletteTargetThumbnail, grey);
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.data.thumbnail.palette, nullptr);
  EXPECT_EQ(p.data.thumbnail.imageType, 32u);
  EXPECT_EQ(p.data.image.palette, nullptr);
}

TEST_F(ScanPaletteTest, TheChunkLengthIsNotUsed) {
  // A chunk of 12 bytes: the 4 extra bytes are read as the first entry.
  PspWriter w(PspWriter::NoHeader{}, 5);
  w.U32(12).U32(2).U8(1).U8(2).U8(3).U8(4);
  w.U8(9).U8(8).U8(7).U8(0);
  DirectPalette p = ReadDirect(5, w.bytes(), kPaletteTargetImage);
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.endPosition, 16u);
  std::vector<PALETTEENTRY> got = PaletteEntries(p.data.image.palette);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].peRed, 3);
  EXPECT_EQ(got[1].peRed, 7);
  DeleteObject(p.data.image.palette);
}

TEST_F(ScanPaletteTest, NoEntries) {
  DirectPalette p = ReadDirect(3, Body(3, {}), kPaletteTargetImage);
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.endPosition, 4u);
  ASSERT_NE(p.data.image.palette, nullptr);
  EXPECT_EQ(PaletteEntries(p.data.image.palette).size(), 0u);
  DeleteObject(p.data.image.palette);
}

TEST_F(ScanPaletteTest, EntryCountsBeyondTheLogicalPalette) {
  // The first 65535 entries are described; the file ends up after all of
  // them, and the working blocks stay within 4 x 65535 + 10 bytes.
  for (uint32_t n : {65535u, 65536u, 70000u}) {
    SCOPED_TRACE(n);
    std::vector<PaletteEntry> entries = ColourPalette(n);
    std::vector<uint8_t> body = Body(5, entries);
    body.insert(body.end(), {0xAA, 0xBB});
    DirectPalette p = ReadDirect(5, body, kPaletteTargetImage);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.endPosition, 8u + 4u * n);
    std::vector<PALETTEENTRY> got = PaletteEntries(p.data.image.palette);
    ASSERT_EQ(got.size(), 65535u);
    EXPECT_EQ(got[65534].peRed, entries[65534].red);
    DeleteObject(p.data.image.palette);
  }
  // Counts whose entries lie far beyond the file: nothing is read outside
  // the blocks, and the file moves past the end.
  for (uint32_t n : {0x40000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(n);
    DirectPalette p = ReadDirect(5, Body(5, ColourPalette(3), n), kPaletteTargetImage);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.data.image.palette, nullptr);
  }
  // The same count at the top level ends the scan; a filled slot skips them.
  PspWriter w(5);
  AddPalette(w, ColourPalette(2));
  w.BeginBlock(2);
  PaletteBody(w, ColourPalette(1), 0xFFFFFFFFu);
  w.EndBlock();
  AddCreator(w, "after");
  DirectScan scan = ScanDirect(w.bytes());
  EXPECT_EQ(scan.result, 1);  // moved past the end of the file
  EXPECT_EQ(scan.data.creatorPos, 0u);
}

TEST_F(ScanPaletteTest, ShortReadsLeaveTheRecordAlone) {
  for (uint16_t major : {3, 5}) {
    std::vector<uint8_t> body = Body(major, ColourPalette(4));
    for (size_t cut : {size_t(0), size_t(2), body.size() - 1}) {
      SCOPED_TRACE(testing::Message() << major << " cut at " << cut);
      std::vector<uint8_t> part(body.begin(), body.begin() + cut);
      DirectPalette p = ReadDirect(major, part, kPaletteTargetImage);
      EXPECT_EQ(p.result, 0);
      EXPECT_EQ(p.data.image.palette, nullptr);
      EXPECT_EQ(p.data.image.imageType, 0u);
    }
  }
}

TEST_F(ScanPaletteTest, EveryAllocationCanFail) {
  // Two working blocks; each failure returns 0, frees the other and leaves
  // the record alone, with the file after the entries.
  for (uint32_t failAt : {1u, 2u}) {
    SCOPED_TRACE(failAt);
    WinStubFailAllocationAt(failAt);
    DirectPalette p = ReadDirect(5, Body(5, GreyRamp()), kPaletteTargetImage);
    WinStubResetControls();
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.data.image.imageType, 0u);
    EXPECT_EQ(p.data.image.palette, nullptr);
    EXPECT_EQ(p.endPosition, 8u + 1024u);
  }
  // A failing CreatePalette is stored as 0, and the slot stays open.
  WinStubFailPaletteAt(1);
  PspWriter w(5);
  AddPalette(w, ColourPalette(4));
  AddPalette(w, ColourPalette(6));
  ScannedFile file(w.bytes());
  WinStubResetControls();
  EXPECT_EQ(file.imagePalette().size(), 6u);
}

TEST_F(ScanPaletteTest, WorkingBlocksMayMoveWhileUnlocked) {
  WinStubMoveOnLock(1);
  ScannedFile file(TopLevelPalette(3, ColourPalette(200)));
  WinStubMoveOnLock(0);
  EXPECT_EQ(file.imagePalette().size(), 200u);
  EXPECT_EQ(WinStubBadHandleUses(), 0u);
}

}  // namespace
}  // namespace k32psp::test
