// The vector shapes walk (kFioAction 29): every shape of the vector layers,
// its geometry, paint and text, one event a shape.
#pragma once

#include "base/read_request.h"
#include "container/file_io.h"

namespace k32psp {

// Walks a layer bank of version 4 or later from its first layer block (the
// file at layerBankPos) and raises a Shape event for every shape of each
// vector layer the request's selector admits. Success when every layer was
// walked; a stop when the file fails (a damaged layer or shape), when a
// selected vector layer has the version 4 form (its shapes are not read),
// or the host's answer when it was below 1 (the walk then ends).
Status ReadVectorShapes(HFILE file, const FioFileData* data, FioReadRequest* request);

}  // namespace k32psp
