// JPEG composites of the composite image bank.
#pragma once

#include <cstdint>

#include "container/file_io.h"
#include "layers/layer_record.h"
#include "plugin/fio_records.h"

namespace k32psp {

// Reads a JPEG composite block from just after its block header, decodes it
// with kJpgDecompress and delivers it as canvas lines. The record holds the
// composite's width, height and bit depth from its attributes chunk.
//
// At bit depth 24 the decoder's red-green-blue rows become three planes; at
// any other depth its buffer is the single plane. Nothing is delivered
// (result 0, before the first line) when the info chunk is short, a buffer
// cannot be allocated, the decoder did not fill the buffer it was given, or
// its rows do not cover the composite: the row stride shorter than a row of
// the composite, or height rows of it longer than the declared uncompressed
// length. Otherwise the result is DeliverBitmap's. Every buffer is freed
// before returning.
int32_t ReadJpegComposite(HFILE file, FioFileData* data, LayerRecord* record, ReadMode mode,
                          FioReadRequest* request);

}  // namespace k32psp
