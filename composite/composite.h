// The composite image bank (version 4 and later) and the version 3 thumbnail.
#pragma once

#include <cstdint>

#include "base/read_request.h"
#include "container/file_io.h"

namespace k32psp {

Status ReadCompositeBank(HFILE file, FioFileData* data, ReadMode mode, FioReadRequest* request);
// Raises CompositeProperties for each composite the bank's attributes
// blocks describe, the file just after the bank's header. Success when
// every composite was reported; a stop when the file fails, or the host's
// answer when it was below 1.
Status ReadCompositeProperties(HFILE file, const FioFileData* data, FioReadRequest* request);
Status ReadThumbnailV3(HFILE file, FioFileData* data, const BlockHeader* header, ReadMode mode,
                       FioReadRequest* request);

}  // namespace k32psp
