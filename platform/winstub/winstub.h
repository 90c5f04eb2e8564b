// Controls of the Linux stand-in for the Windows kernel, user and graphics
// calls. The real platform has none of these; tests and the reference host
// use them to make allocations fail and to count what is left alive.
#pragma once

#include <stdint.h>

#include "abi/winapi.h"

#ifdef __cplusplus
extern "C" {
#endif

// Makes the n-th GlobalAlloc or GlobalReAlloc from now fail (1 is the next
// one); 0 turns the failure off.
void WinStubFailAllocationAt(uint32_t n);
// GlobalAlloc and GlobalReAlloc calls made since the last reset.
uint32_t WinStubAllocationCalls(void);
// Blocks and palettes currently alive.
uint32_t WinStubLiveBlocks(void);
uint32_t WinStubLivePalettes(void);
// Bytes of the blocks alive, and the most alive at once since the last
// WinStubResetPeakLiveBytes or WinStubResetControls (either starts it from
// what is alive now).
uint64_t WinStubLiveBytes(void);
uint64_t WinStubPeakLiveBytes(void);
void WinStubResetPeakLiveBytes(void);
// Bytes that _lread has delivered since the process started (the reads of
// the module and of the host alike): a host measures the module's reads by
// the difference around a call.
uint64_t WinStubBytesRead(void);
// Files _lopen has opened since the process started (the module's opens and
// the host's alike): a host counts its opens by the difference around a call.
uint32_t WinStubOpens(void);
// Frees of handles that were not alive, and locks of such handles.
uint32_t WinStubBadHandleUses(void);
// When on, every first lock of a moveable block moves its memory, so that
// a pointer kept after GlobalUnlock is caught.
void WinStubMoveOnLock(int on);
// Resets the counters and controls (not the live blocks).
void WinStubResetControls(void);
// Lock count of a block (fixed blocks: 0).
uint32_t WinStubLockCount(HGLOBAL mem);
// Makes the n-th CreatePalette from now fail (returns 0); 0 turns it off.
void WinStubFailPaletteAt(uint32_t n);

#ifdef __cplusplus
}
#endif
