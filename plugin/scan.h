// The main block scans of kFioGetFileData.
#pragma once

#include <cstdint>

#include "base/read_request.h"

namespace k32psp {

// Main block scans: success when the end of the file was reached, the
// reason when the scan stopped early.
Status ScanBlocksV3(HFILE file, FioFileData* data);
Status ScanBlocksV4(HFILE file, FioFileData* data);

}  // namespace k32psp
