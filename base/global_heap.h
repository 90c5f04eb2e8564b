// The module's blocks on the Windows global heap, and their owners.
//
// Every block the module allocates has one owner that frees it when the
// owner leaves scope, on every path. A block handed to the host (a record,
// a descriptor's extra record, an attachment) leaves its owner through an
// explicit Release(), which is where ownership visibly changes hands.
#pragma once

#include <cstdint>
#include <utility>

#include "abi/winapi.h"

namespace k32psp {

// GlobalAlloc flag combinations.
inline constexpr UINT kHostRecordFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;  // 66
inline constexpr UINT kWorkBufferFlags = GMEM_FIXED | GMEM_ZEROINIT;     // 64

// Zero-filled fixed block of at least one byte (so that an empty plane or
// line is still a block on every platform); 0 when it cannot be allocated.
uint8_t* AllocWorkBuffer(uint32_t length);
void FreeWorkBuffer(void* buffer);

// Asks for large pages for the block of a whole plane or picture, before it
// is first written: on Linux, where the kernel gives them on request, the
// first write of a fresh block then costs one page fault per 2 MiB instead
// of one per 4 KiB (for a 48 MB picture about 4 ms instead of 28 on the
// benchmark machine). Elsewhere it does nothing.
void AdviseLargePages(uint8_t* data, uint32_t length);

// Owner of one fixed, zero-filled work block and its length in bytes.
class WorkBuffer {
 public:
  WorkBuffer() = default;
  // Allocates; check with `bool` (an empty owner when the allocation failed).
  explicit WorkBuffer(uint32_t length)
      : data_(AllocWorkBuffer(length)), length_(data_ ? length : 0) {}
  // Takes a block allocated elsewhere.
  WorkBuffer(uint8_t* data, uint32_t length) : data_(data), length_(data ? length : 0) {}
  WorkBuffer(WorkBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0)) {}
  WorkBuffer& operator=(WorkBuffer&& other) noexcept {
    if (this != &other) {
      FreeWorkBuffer(data_);
      data_ = std::exchange(other.data_, nullptr);
      length_ = std::exchange(other.length_, 0);
    }
    return *this;
  }
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;
  ~WorkBuffer() { FreeWorkBuffer(data_); }

  explicit operator bool() const { return data_ != nullptr; }
  uint8_t* data() const { return data_; }
  uint32_t length() const { return length_; }
  // Gives the block up without freeing it; the caller owns it from then on.
  uint8_t* Release() {
    length_ = 0;
    return std::exchange(data_, nullptr);
  }
  void Reset() { *this = WorkBuffer(); }

 private:
  uint8_t* data_ = nullptr;
  uint32_t length_ = 0;
};

// Owner of one global memory handle (moveable or fixed), freed with
// GlobalFree unless released.
class GlobalBlock {
 public:
  GlobalBlock() = default;
  GlobalBlock(UINT flags, uint32_t bytes) : handle_(GlobalAlloc(flags, bytes)) {}
  explicit GlobalBlock(HGLOBAL handle) : handle_(handle) {}
  GlobalBlock(GlobalBlock&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  GlobalBlock& operator=(GlobalBlock&& other) noexcept {
    if (this != &other) {
      if (handle_) GlobalFree(handle_);
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  ~GlobalBlock() {
    if (handle_) GlobalFree(handle_);
  }

  explicit operator bool() const { return handle_ != nullptr; }
  HGLOBAL get() const { return handle_; }
  // Hands the block over (to the host, or to another owner).
  HGLOBAL Release() { return std::exchange(handle_, nullptr); }

 private:
  HGLOBAL handle_ = nullptr;
};

// A lock on a global block, unlocked when the lock leaves scope.
template <typename T = void>
class BlockLock {
 public:
  explicit BlockLock(HGLOBAL handle)
      : handle_(handle), data_(handle ? static_cast<T*>(GlobalLock(handle)) : nullptr) {}
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;
  ~BlockLock() { Unlock(); }

  explicit operator bool() const { return data_ != nullptr; }
  T* get() const { return data_; }
  T* operator->() const { return data_; }
  // Unlocks early (before the handle is handed over or reallocated).
  void Unlock() {
    if (data_) GlobalUnlock(handle_);
    data_ = nullptr;
  }

 private:
  HGLOBAL handle_;
  T* data_;
};

}  // namespace k32psp
