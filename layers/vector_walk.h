// Walks past the data of vector and adjustment layers, keeping nothing.
#pragma once

#include <cstdint>

#include "plugin/winapi.h"

namespace k32psp {

// Deepest nesting of shape groups that a walk follows; a deeper group
// makes its walk fail like a damaged block.
inline constexpr uint32_t kMaxShapeGroupDepth = 64;

int32_t WalkAdjustmentExtension(HFILE file);
int32_t WalkVectorExtensionV4(HFILE file);
int32_t WalkVectorExtensionV5(HFILE file);
int32_t WalkShapeV5(HFILE file, uint32_t depth);
int32_t WalkPaintStyleV4(HFILE file);
int32_t WalkPaintStyleV5(HFILE file);

}  // namespace k32psp
