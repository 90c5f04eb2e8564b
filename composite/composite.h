// The composite image bank (version 4 and later) and the version 3 thumbnail.
#pragma once

#include <cstdint>

#include "base/read_request.h"
#include "container/file_io.h"

namespace k32psp {

int32_t ReadCompositeBank(HFILE file, FioFileData* data, ReadMode mode, FioReadRequest* request);
// Raises CompositeProperties for each composite the bank's attributes
// blocks describe, the file just after the bank's header. 1 when every
// composite was reported, 0 when the file fails, or the host's answer when
// it was below 1.
int32_t ReadCompositeProperties(HFILE file, const FioFileData* data, FioReadRequest* request);
int32_t ReadThumbnailV3(HFILE file, FioFileData* data, const BlockHeader* header, ReadMode mode,
                        FioReadRequest* request);

}  // namespace k32psp
