// The composite image bank (version 4 and later) and the version 3 thumbnail.
#pragma once

#include <cstdint>

#include "abi/fio_records.h"
#include "container/file_io.h"

namespace k32psp {

int32_t ReadCompositeBank(HFILE file, FioFileData* data, ReadMode mode, FioReadRequest* request);
int32_t ReadThumbnailV3(HFILE file, FioFileData* data, const BlockHeader* header, ReadMode mode,
                        FioReadRequest* request);

}  // namespace k32psp
