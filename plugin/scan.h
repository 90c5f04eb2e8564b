// The main block scans of kFioGetFileData.
#pragma once

#include <cstdint>

#include "abi/fio_records.h"

namespace k32psp {

// Main block scans: 1 when the end of the file was reached, 0 when stopped early.
int32_t ScanBlocksV3(HFILE file, FioFileData* data);
int32_t ScanBlocksV4(HFILE file, FioFileData* data);

}  // namespace k32psp
