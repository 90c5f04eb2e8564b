// Owners of what the host holds: global blocks, locks on them, palettes,
// file handles. Each lets go of its handle once, when it goes out of scope,
// so that no path of a command can leak one or release one twice.
#pragma once

#include <cstdio>
#include <utility>

#include "include/k32psp_fio.h"
#include "include/k32psp_win32.h"

namespace fiohost {

// A handle, released by Traits::Close unless it is Traits::None().
template <class Handle, class Traits>
class Owner {
 public:
  Owner() = default;
  explicit Owner(Handle handle) : handle_(handle) {}
  Owner(Owner&& other) noexcept : handle_(other.release()) {}
  Owner& operator=(Owner&& other) noexcept {
    reset(other.release());
    return *this;
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  ~Owner() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != Traits::None(); }
  Handle release() { return std::exchange(handle_, Traits::None()); }
  void reset(Handle handle = Traits::None()) {
    if (handle_ != Traits::None()) Traits::Close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = Traits::None();
};

struct GlobalFreeTraits {
  static HGLOBAL None() { return nullptr; }
  static void Close(HGLOBAL block) { GlobalFree(block); }
};
struct DeleteObjectTraits {
  static HPALETTE None() { return nullptr; }
  static void Close(HPALETTE palette) { DeleteObject(palette); }
};
struct LcloseTraits {
  static HFILE None() { return HFILE_ERROR; }
  static void Close(HFILE file) { _lclose(file); }
};

struct FcloseTraits {
  static std::FILE* None() { return nullptr; }
  static void Close(std::FILE* file) { std::fclose(file); }
};

// A global block the module handed over (GlobalFree).
using HandedBlock = Owner<HGLOBAL, GlobalFreeTraits>;
// A logical palette of a record (DeleteObject).
using PaletteHandle = Owner<HPALETTE, DeleteObjectTraits>;
// A file opened with _lopen (_lclose); HFILE_ERROR when it did not open.
using HostFile = Owner<HFILE, LcloseTraits>;

// A stdio stream (fclose). A stream that was written is closed with
// CloseWritten, which says whether everything reached the file.
using StdioFile = Owner<std::FILE*, FcloseTraits>;
inline bool CloseWritten(StdioFile& file) { return std::fclose(file.release()) == 0; }

inline HostFile OpenForReading(const char* path) { return HostFile(_lopen(path, OF_READ)); }

// A global block locked for as long as this lives: its memory as T, null
// when the block is null or the lock fails.
template <class T>
class Locked {
 public:
  explicit Locked(HGLOBAL block)
      : block_(block), data_(block ? static_cast<T*>(GlobalLock(block)) : nullptr) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  ~Locked() {
    if (data_) GlobalUnlock(block_);
  }

  T* get() const { return data_; }
  T* operator->() const { return data_; }
  T& operator*() const { return *data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  HGLOBAL block_;
  T* data_;
};

}  // namespace fiohost
