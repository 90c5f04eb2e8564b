// JPEG composites of the composite image bank.
#pragma once

#include <cstdint>

#include "base/read_request.h"
#include "container/file_io.h"
#include "layers/layer_record.h"

namespace k32psp {

// Reads a JPEG composite block from just after its block header, decodes it
// with kJpgDecompress and delivers it as canvas lines. The record holds the
// composite's width, height and bit depth from its attributes chunk.
//
// The JPEG data is read first and its frame header looked at: the pixel
// buffer is allocated only for a stream whose frame is the composite (its
// width and height, three components at bit depth 24 and one otherwise)
// and whose scans x pixels stay within the JPEG library's budget. It holds
// the declared uncompressed length, but no less than the composite's
// height rows (real files declare 0) and no more than the decoded picture.
// The lines are built straight from the decoder's rows, read
// as interleaved red, green, blue at bit depth 24 and as the single plane
// at any other depth; the record's planes stay empty. Nothing is
// delivered (result 0, before the first line) when the info chunk is short,
// the composite's size is negative or its rows cannot be held in 32 bits,
// the stream has no frame of this composite or asks for more decoding than
// the budget, a buffer cannot be allocated, the decoder did not fill the
// buffer it was given, or its rows do not cover the composite (the JPEG
// failed to decode, or its row stride is shorter than a row of the
// composite). Otherwise the result is DeliverBitmap's. Every buffer is
// freed before returning.
Status ReadJpegComposite(HFILE file, FioFileData* data, LayerRecord* record, ReadMode mode,
                         FioReadRequest* request);

}  // namespace k32psp
