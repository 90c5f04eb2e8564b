// Module-wide state and the calls into the host utility library.
#pragma once

#include <cstdint>

#include "abi/winapi.h"

namespace k32psp {

// Reports an error through the host utility library.
void ReportError(uint32_t entryPoint, uint32_t spot, uint32_t errorCode);

// kFioShowProperty of the host utility library.
int32_t CallUtilShowProperty(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5);

}  // namespace k32psp
