#include "base/global_heap.h"

namespace k32psp {

uint8_t* AllocWorkBuffer(uint32_t length) {
  return static_cast<uint8_t*>(GlobalAlloc(kWorkBufferFlags, length ? length : 1));
}

void FreeWorkBuffer(void* buffer) {
  if (buffer) GlobalFree(buffer);
}

}  // namespace k32psp
