// Linux stand-in for the Windows calls the module and its host make.
// Global memory follows the real semantics closely enough to catch misuse:
// a moveable block's handle is not its address, locks are counted, a fixed
// block's handle is its address, zero-fill is honoured and growing keeps the
// contents.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/winstub/module_resources.h"
#include "platform/winstub/winstub.h"

namespace {

// For a fixed block the map key equals data; for a moveable one the key is a separate token, so
// data can be replaced while the handle stays valid. size is the requested size and may be 0 even
// though one byte is then really allocated.
struct Block {
  uint8_t* data;
  size_t size;
  bool moveable;
  // Counts locks of moveable blocks only; locking a fixed block leaves it at 0.
  uint32_t locks;
};

// Owns entries, which DeleteObject frees together with the one-byte token that serves as the
// handle.
struct Palette {
  uint32_t count;
  PALETTEENTRY* entries;
};

struct State {
  // Keyed by handle: the address for fixed blocks, a separate token for
  // moveable ones.
  std::unordered_map<uintptr_t, Block> blocks;
  std::unordered_map<uintptr_t, Palette> palettes;
  // Countdown to a forced failure; 0 means off.
  uint32_t failAt = 0;
  uint32_t allocationCalls = 0;
  uint32_t paletteFailAt = 0;
  uint32_t badHandleUses = 0;
  bool moveOnLock = false;
  // Bytes held by live blocks, and the most they held since the last reset.
  uint64_t liveBytes = 0;
  uint64_t peakLiveBytes = 0;
};

State& state() {
  static State* s = new State;  // never destroyed: hosts may free blocks during exit
  return *s;
}

// Counts the call and runs the failure countdown. With failAt at 3, two calls lower it to 2 and 1
// and go ahead, the third reaches 0 and fails; from then on 0 reads as off, so exactly one call
// fails.
bool allocationFails() {
  State& s = state();
  ++s.allocationCalls;
  if (s.failAt == 0) return false;
  if (--s.failAt == 0) return true;
  return false;
}

uint8_t* rawAlloc(size_t bytes, bool zero) {
  // At least one byte so that every block has a distinct address.
  size_t n = bytes ? bytes : 1;
  void* p = zero ? std::calloc(n, 1) : std::malloc(n);
  return static_cast<uint8_t*>(p);
}

void addLiveBytes(size_t bytes) {
  State& s = state();
  s.liveBytes += bytes;
  if (s.liveBytes > s.peakLiveBytes) s.peakLiveBytes = s.liveBytes;
}

void dropLiveBytes(size_t bytes) { state().liveBytes -= bytes; }

// Lookup shared by the lock, unlock, resize and size calls; a miss, null included, counts as a bad
// handle use. The returned pointer goes into the map and stays valid until that entry is erased.
Block* findBlock(HGLOBAL mem) {
  State& s = state();
  auto it = s.blocks.find(reinterpret_cast<uintptr_t>(mem));
  if (it == s.blocks.end()) {
    ++s.badHandleUses;
    return nullptr;
  }
  return &it->second;
}

// Bytes that _lread has delivered since the process started.
uint64_t g_bytesRead;
uint32_t g_opens;

}  // namespace

extern "C" {

// ---- Files -------------------------------------------------------------

HFILE WINAPI _lopen(LPCSTR path, int mode) {
  if (!path) return HFILE_ERROR;
  ++g_opens;
  int flags = O_RDONLY;
  // Only the low two bits of mode choose the access; other bits, such as sharing flags, have no
  // effect.
  if ((mode & 3) == 1) flags = O_WRONLY;
  if ((mode & 3) == 2) flags = O_RDWR;
  int fd = ::open(path, flags);
  if (fd < 0) return HFILE_ERROR;
  struct stat st;
  // On Linux a directory can be opened read-only, so it has to be rejected here or the failure
  // would only show up at the first read.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return HFILE_ERROR;
  }
  return fd;
}

UINT WINAPI _lread(HFILE file, LPVOID buffer, UINT count) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  UINT done = 0;
  // read may deliver fewer bytes than asked for, so the loop goes on until count is reached, the
  // file ends or an error occurs.
  while (done < count) {
    ssize_t n = ::read(file, out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      g_bytesRead += done;
      // An error after some bytes have arrived reports those bytes; only an error with nothing
      // read returns HFILE_ERROR.
      return done ? done : UINT(HFILE_ERROR);
    }
    if (n == 0) break;
    done += UINT(n);
  }
  g_bytesRead += done;
  return done;
}

uint64_t WinStubBytesRead(void) { return g_bytesRead; }
uint32_t WinStubOpens(void) { return g_opens; }

LONG WINAPI _llseek(HFILE file, LONG offset, int origin) {
  int whence = origin == FILE_CURRENT ? SEEK_CUR : origin == FILE_END ? SEEK_END : SEEK_SET;
  off_t r = ::lseek(file, off_t(offset), whence);
  // A position above 2147483647 does not fit the signed 32-bit result and is reported as -1, which
  // kFioGetFileData takes as a file it cannot describe.
  if (r < 0 || r > off_t(INT32_MAX)) return -1;
  return LONG(r);
}

HFILE WINAPI _lclose(HFILE file) { return ::close(file) == 0 ? 0 : HFILE_ERROR; }

// ---- Global memory -------------------------------------------------------

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (allocationFails()) return nullptr;
  bool zero = (flags & GMEM_ZEROINIT) != 0;
  uint8_t* data = rawAlloc(bytes, zero);
  if (!data) return nullptr;
  bool moveable = (flags & GMEM_MOVEABLE) != 0;
  uintptr_t handle;
  if (moveable) {
    // A token that is never a block address: a one-byte allocation of its own.
    uint8_t* token = static_cast<uint8_t*>(std::malloc(1));
    if (!token) {
      std::free(data);
      return nullptr;
    }
    handle = reinterpret_cast<uintptr_t>(token);
  } else {
    handle = reinterpret_cast<uintptr_t>(data);
  }
  state().blocks[handle] = Block{data, bytes, moveable, 0};
  addLiveBytes(bytes);
  return reinterpret_cast<HGLOBAL>(handle);
}

LPVOID WINAPI GlobalLock(HGLOBAL mem) {
  Block* b = findBlock(mem);
  if (!b) return nullptr;
  if (!b->moveable) return b->data;
  // Moves only when no lock is held, because the pointer of an earlier lock must stay valid until
  // its unlock. The copy bypasses the failure countdown and the byte counts, and if it cannot be
  // allocated the block is locked where it is.
  if (b->locks == 0 && state().moveOnLock) {
    uint8_t* moved = rawAlloc(b->size, false);
    if (moved) {
      std::memcpy(moved, b->data, b->size ? b->size : 1);
      std::free(b->data);
      b->data = moved;
    }
  }
  ++b->locks;
  return b->data;
}

// TRUE means the block is still locked. After two locks the first unlock returns TRUE and the
// second FALSE; FALSE also answers a bad handle, a fixed block and a block that was not locked.
BOOL WINAPI GlobalUnlock(HGLOBAL mem) {
  Block* b = findBlock(mem);
  if (!b) return FALSE;
  if (!b->moveable) return FALSE;
  if (b->locks == 0) return FALSE;
  --b->locks;
  return b->locks != 0;
}

HGLOBAL WINAPI GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  Block* b = findBlock(mem);
  if (!b) return nullptr;
  // On this and the later failure returns the old block is untouched, and the caller still owns it
  // under its old handle.
  if (allocationFails()) return nullptr;
  // A fixed block may only move when the caller allows it.
  if (!b->moveable && !(flags & GMEM_MOVEABLE) && bytes > b->size) return nullptr;
  uint8_t* grown = rawAlloc(bytes, false);
  if (!grown) return nullptr;
  size_t keep = bytes < b->size ? bytes : b->size;
  std::memcpy(grown, b->data, keep);
  if (bytes > keep) {
    // Growing from 10 to 16 bytes with this flag clears bytes 10 to 15; without it their content
    // is undefined.
    if (flags & GMEM_ZEROINIT)
      std::memset(grown + keep, 0, bytes - keep);
  }
  // Both blocks exist during the copy.
  addLiveBytes(bytes);
  // Dropping the old size after adding the new one lets the peak see both: resizing a lone block
  // from 100 to 150 bytes peaks at 250 and settles at 150.
  dropLiveBytes(b->size);
  std::free(b->data);
  // The handle and lock count survive, but pointers from earlier locks refer to freed memory and
  // must be fetched again.
  if (b->moveable) {
    b->data = grown;
    b->size = bytes;
    return mem;
  }
  Block moved{grown, bytes, false, 0};
  // A fixed block's handle is its address, so the entry moves to a new key and the caller must use
  // the returned handle. b is invalid after this erase.
  state().blocks.erase(reinterpret_cast<uintptr_t>(mem));
  state().blocks[reinterpret_cast<uintptr_t>(grown)] = moved;
  return reinterpret_cast<HGLOBAL>(grown);
}

HGLOBAL WINAPI GlobalFree(HGLOBAL mem) {
  if (!mem) return nullptr;
  State& s = state();
  // Success returns null; an unknown handle is handed back and counted.
  auto it = s.blocks.find(reinterpret_cast<uintptr_t>(mem));
  if (it == s.blocks.end()) {
    ++s.badHandleUses;
    return mem;
  }
  std::free(it->second.data);
  dropLiveBytes(it->second.size);
  // The token is freed only now, so no other live allocation could share its address while the
  // handle was in use. It must be read before the entry is erased.
  if (it->second.moveable) std::free(reinterpret_cast<void*>(it->first));
  s.blocks.erase(it);
  return nullptr;
}

SIZE_T WINAPI GlobalSize(HGLOBAL mem) {
  Block* b = findBlock(mem);
  return b ? b->size : 0;
}

// ---- Modules ----------------------------------------------------------------

// A module is a shared object: loaded at once with every symbol bound, so
// that a missing one fails here rather than in the middle of a read.
HMODULE WINAPI LoadLibraryA(LPCSTR path) { return path ? dlopen(path, RTLD_NOW) : nullptr; }

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  return module && name ? reinterpret_cast<FARPROC>(dlsym(module, name)) : nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

// ---- Strings ----------------------------------------------------------------

int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
  const auto* res = static_cast<const WinStubModuleResources*>(instance);
  if (!res || res->magic != WINSTUB_RESOURCES_MAGIC || !buffer || bufferMax <= 0) return 0;
  for (uint32_t i = 0; i < res->count; ++i) {
    if (res->strings[i].id != id) continue;
    const char* text = res->strings[i].text;
    size_t n = std::strlen(text);
    // bufferMax includes the terminator: with 8, a 20-character text is cut to 7 characters and 7
    // is returned.
    if (n > size_t(bufferMax - 1)) n = size_t(bufferMax - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return int(n);
  }
  buffer[0] = '\0';
  return 0;
}

// ---- Palettes -------------------------------------------------------------

HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette) {
  State& s = state();
  if (!palette || palette->palVersion != 0x300) return nullptr;
  // A palette rejected for its version does not use up the countdown.
  if (s.paletteFailAt != 0 && --s.paletteFailAt == 0) return nullptr;
  uint32_t n = palette->palNumEntries;
  // calloc of zero bytes may return null, which would make an empty palette look like a failed
  // allocation.
  auto* entries = static_cast<PALETTEENTRY*>(std::calloc(n ? n : 1, sizeof(PALETTEENTRY)));
  auto* token = static_cast<uint8_t*>(std::malloc(1));
  if (!entries || !token) {
    std::free(entries);
    std::free(token);
    return nullptr;
  }
  std::memcpy(entries, palette->palPalEntry, n * sizeof(PALETTEENTRY));
  s.palettes[reinterpret_cast<uintptr_t>(token)] = Palette{n, entries};
  return reinterpret_cast<HPALETTE>(token);
}

UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  State& s = state();
  auto it = s.palettes.find(reinterpret_cast<uintptr_t>(palette));
  if (it == s.palettes.end()) {
    ++s.badHandleUses;
    return 0;
  }
  const Palette& p = it->second;
  // A null entries pointer asks for the number of entries.
  if (!entries) return p.count;
  if (start >= p.count) return 0;
  // The check above keeps the subtraction from wrapping. With 256 entries, start 250 and count 10,
  // 6 are copied.
  UINT n = count < p.count - start ? count : p.count - start;
  std::memcpy(entries, p.entries + start, n * sizeof(PALETTEENTRY));
  return n;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  State& s = state();
  auto it = s.palettes.find(reinterpret_cast<uintptr_t>(object));
  if (it == s.palettes.end()) {
    ++s.badHandleUses;
    return FALSE;
  }
  std::free(it->second.entries);
  std::free(reinterpret_cast<void*>(it->first));
  s.palettes.erase(it);
  return TRUE;
}

// ---- Controls -----------------------------------------------------------------

void WinStubFailAllocationAt(uint32_t n) { state().failAt = n; }
uint32_t WinStubAllocationCalls(void) { return state().allocationCalls; }
uint32_t WinStubLiveBlocks(void) { return uint32_t(state().blocks.size()); }
void WinStubResetPeakLiveBytes(void) { state().peakLiveBytes = state().liveBytes; }
uint32_t WinStubLivePalettes(void) { return uint32_t(state().palettes.size()); }
uint32_t WinStubBadHandleUses(void) { return state().badHandleUses; }
uint64_t WinStubLiveBytes(void) { return state().liveBytes; }
uint64_t WinStubPeakLiveBytes(void) { return state().peakLiveBytes; }
void WinStubMoveOnLock(int on) { state().moveOnLock = on != 0; }
void WinStubFailPaletteAt(uint32_t n) { state().paletteFailAt = n; }
// Searches the map directly, so asking about a dead handle does not add to the bad handle uses.
uint32_t WinStubLockCount(HGLOBAL mem) {
  State& s = state();
  auto it = s.blocks.find(reinterpret_cast<uintptr_t>(mem));
  return it == s.blocks.end() ? 0 : it->second.locks;
}
void WinStubResetControls(void) {
  State& s = state();
  s.failAt = 0;
  s.paletteFailAt = 0;
  s.allocationCalls = 0;
  s.badHandleUses = 0;
  s.moveOnLock = false;
  // Live blocks are kept, so the peak restarts from their bytes, not from 0.
  s.peakLiveBytes = s.liveBytes;
}

}  // extern "C"
