// Walks past the data of vector and adjustment layers, keeping nothing.
#pragma once

#include <cstdint>

#include "abi/winapi.h"
#include "base/limits.h"
#include "base/status.h"

namespace k32psp {

// Each walk starts at the current position and never reads at or past
// `end` (the end of the layer block that holds the data); every block it
// meets is left at its own declared end. A walk fails (with the reason) on
// a short read, a read past a bound or a wrong block header.
Status WalkAdjustmentExtension(HFILE file, uint32_t end);
Status WalkVectorExtensionV4(HFILE file, uint32_t end);
Status WalkVectorExtensionV5(HFILE file, uint32_t end);
// One version 5 shape block at group depth `depth` (0 for the shapes of the
// extension itself).
Status WalkShapeV5(HFILE file, uint32_t end, uint32_t depth);
Status WalkPaintStyleV4(HFILE file, uint32_t end);
Status WalkPaintStyleV5(HFILE file, uint32_t end);

}  // namespace k32psp
