// The module's working buffers on the Windows global heap.
#pragma once

#include <cstdint>

#include "abi/winapi.h"

namespace k32psp {

// GlobalAlloc flag combinations.
inline constexpr UINT kHostRecordFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;  // 66
inline constexpr UINT kWorkBufferFlags = GMEM_FIXED | GMEM_ZEROINIT;     // 64

// Zero-filled fixed block of at least one byte (so that an empty plane or
// line is still a block on every platform); 0 when it cannot be allocated.
uint8_t* AllocWorkBuffer(uint32_t length);
void FreeWorkBuffer(void* buffer);

}  // namespace k32psp
