#include "base/global_heap.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace k32psp {

uint8_t* AllocWorkBuffer(uint32_t length) {
  return static_cast<uint8_t*>(GlobalAlloc(kWorkBufferFlags, length ? length : 1));
}

void FreeWorkBuffer(void* buffer) {
  if (buffer) GlobalFree(buffer);
}

void AdviseLargePages(uint8_t* data, uint32_t length) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // The whole large pages inside the block; the advice may be refused.
  constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
  const uintptr_t begin = (uintptr_t(data) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (uintptr_t(data) + length) & ~(kLargePage - 1);
  if (data && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)length;
#endif
}

}  // namespace k32psp
