// The Linux stand-in keeps the Windows global heap's rules, so that tests
// of ownership and locking mean what they would on Windows.
#include <gtest/gtest.h>

#include <cstring>

#include "abi/fio_records.h"
#include "platform/winstub/winstub.h"

namespace {

TEST(WinStubTest, GlobalHeapSemantics) {
  WinStubResetControls();
  uint32_t live = WinStubLiveBlocks();
  HGLOBAL moveable = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
  ASSERT_NE(moveable, nullptr);
  auto* p = static_cast<uint8_t*>(GlobalLock(moveable));
  EXPECT_NE(static_cast<void*>(p), moveable) << "a moveable handle is not its address";
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0) << "zero-filled";
  std::memcpy(p, "abcdefghijklmnop", 16);
  // A nested lock gives the same address and raises the count to 2, so it takes two unlocks to
  // reach 0 before the block is resized.
  EXPECT_EQ(GlobalLock(moveable), p);
  EXPECT_EQ(WinStubLockCount(moveable), 2u);
  GlobalUnlock(moveable);
  GlobalUnlock(moveable);
  EXPECT_EQ(WinStubLockCount(moveable), 0u);
  // The returned handle replaces the old one from here on, and the pointer is fetched again
  // because growing may move the memory.
  HGLOBAL grown = GlobalReAlloc(moveable, 64, GMEM_MOVEABLE | GMEM_ZEROINIT);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(GlobalSize(grown), 64u);
  p = static_cast<uint8_t*>(GlobalLock(grown));
  EXPECT_EQ(0, std::memcmp(p, "abcdefghijklmnop", 16)) << "growing keeps the contents";
  GlobalUnlock(grown);

  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 8);
  EXPECT_EQ(GlobalLock(fixed), static_cast<void*>(fixed)) << "a fixed handle is its address";
  // The resized block still counts once: it and the fixed block make two.
  EXPECT_EQ(WinStubLiveBlocks(), live + 2);
  GlobalFree(fixed);
  GlobalFree(grown);
  EXPECT_EQ(WinStubLiveBlocks(), live);
  GlobalFree(grown);
  EXPECT_EQ(WinStubBadHandleUses(), 1u) << "a double free is caught";
  WinStubResetControls();
}

TEST(WinStubTest, Controls) {
  WinStubResetControls();
  // The position counts from 1 and the failure happens once: call 2 returns null, call 3 succeeds,
  // and the failed call is still counted, giving 3.
  WinStubFailAllocationAt(2);
  HGLOBAL a = GlobalAlloc(GMEM_FIXED, 4);
  HGLOBAL b = GlobalAlloc(GMEM_FIXED, 4);
  HGLOBAL c = GlobalAlloc(GMEM_FIXED, 4);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(WinStubAllocationCalls(), 3u);
  GlobalFree(a);
  GlobalFree(c);

  WinStubMoveOnLock(1);
  HGLOBAL m = GlobalAlloc(GMEM_MOVEABLE, 4);
  void* first = GlobalLock(m);
  // Dropping the count to 0 makes the next lock a first lock again.
  GlobalUnlock(m);
  void* second = GlobalLock(m);
  EXPECT_NE(first, second) << "every first lock moves the memory";
  GlobalUnlock(m);
  GlobalFree(m);

  // LOGPALETTE already holds one entry, so one more makes room for the two declared below.
  uint8_t storage[sizeof(LOGPALETTE) + sizeof(PALETTEENTRY)] = {};
  auto* lp = reinterpret_cast<LOGPALETTE*>(storage);
  lp->palVersion = 0x300;
  lp->palNumEntries = 2;
  lp->palPalEntry[1].peRed = 200;
  uint32_t palettes = WinStubLivePalettes();
  HPALETTE pal = CreatePalette(lp);
  ASSERT_NE(pal, nullptr);
  // With no output buffer the call returns the palette's entry count.
  EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 2u);
  PALETTEENTRY e[2];
  EXPECT_EQ(GetPaletteEntries(pal, 0, 2, e), 2u);
  EXPECT_EQ(e[1].peRed, 200);
  EXPECT_EQ(WinStubLivePalettes(), palettes + 1);
  DeleteObject(pal);
  EXPECT_EQ(WinStubLivePalettes(), palettes);
  WinStubResetControls();
}

}  // namespace
