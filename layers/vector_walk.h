// Walks past the data of vector and adjustment layers, keeping nothing.
#pragma once

#include <cstdint>

#include "abi/winapi.h"
#include "base/limits.h"

namespace k32psp {

// Reads count bytes and drops them: a read, not a skip, so that data the
// file does not hold makes the caller fail. False on a short read.
bool DiscardBytes(HFILE file, uint64_t count);

// Each walk starts at the current position and never reads at or past
// `end` (the end of the layer block that holds the data); every block it
// meets is left at its own declared end.
int32_t WalkAdjustmentExtension(HFILE file, uint32_t end);
int32_t WalkVectorExtensionV4(HFILE file, uint32_t end);
int32_t WalkVectorExtensionV5(HFILE file, uint32_t end);
// One version 5 shape block at group depth `depth` (0 for the shapes of the
// extension itself).
int32_t WalkShapeV5(HFILE file, uint32_t end, uint32_t depth);
int32_t WalkPaintStyleV4(HFILE file, uint32_t end);
int32_t WalkPaintStyleV5(HFILE file, uint32_t end);

}  // namespace k32psp
