// JPEG composites of the composite image bank.
#pragma once

#include <cstdint>

#include "abi/fio_records.h"
#include "container/file_io.h"
#include "layers/layer_record.h"

namespace k32psp {

// Reads a JPEG composite block from just after its block header, decodes it
// with kJpgDecompress and delivers it as canvas lines. The record holds the
// composite's width, height and bit depth from its attributes chunk.
//
// The pixel buffer given to the decoder holds the declared uncompressed
// length, or the composite's height rows when that is more (real files
// declare 0). The lines are built straight from the decoder's rows, read
// as interleaved red, green, blue at bit depth 24 and as the single plane
// at any other depth; the record's planes stay empty. Nothing is
// delivered (result 0, before the first line) when the info chunk is short,
// the composite's size is negative or its rows cannot be held in 32 bits, a
// buffer cannot be allocated, the decoder did not fill the buffer it was
// given, or its rows do not cover the composite (the JPEG failed to decode,
// or its row stride is shorter than a row of the composite). Otherwise the
// result is DeliverBitmap's. Every buffer is freed before returning.
int32_t ReadJpegComposite(HFILE file, FioFileData* data, LayerRecord* record, ReadMode mode,
                          FioReadRequest* request);

}  // namespace k32psp
