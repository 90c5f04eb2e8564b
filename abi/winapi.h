// The Windows API subset that the module uses, and nothing more.
// What a host calls too comes from the public header include/k32psp_win32.h
// (on Windows, <windows.h>); the rest, which only the module calls, is
// declared here on Linux from the documented signatures. The platform
// stand-in library (platform/winstub) implements both.
#pragma once

#include "include/k32psp_win32.h"

#ifndef _WIN32
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

typedef struct tagLOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
} LOGPALETTE;

// Kernel: global memory.
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);

// User: string resources.
int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);

// Graphics: palettes.
HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette);

#ifdef __cplusplus
}
#endif
#endif
