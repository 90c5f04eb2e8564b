// The maker's JPEG library: decodes one baseline or progressive JPEG stream.
#pragma once

#include <stdint.h>

#include "abi/fio_abi.h"
#include "platform/kjpglib/kJpgRecords.h"

#if defined(_WIN32) && defined(KJPGLIB_BUILD)
#define KJPGLIB_API __declspec(dllexport)
#elif defined(_WIN32)
#define KJPGLIB_API __declspec(dllimport)
#else
#define KJPGLIB_API __attribute__((visibility("default")))
#endif

extern "C" {

// Decodes source->compressedLength bytes at source->data into the pixel
// buffer of target: rows from the top, whole rows only, never past
// target->pixelLength bytes (a picture that does not fit whole is refused). Colour
// images come out as red, green, blue bytes, greyscale ones as one byte per
// pixel, rows packed with no padding; target->stride is set to that row
// length. target->pixels is left pointing at the given buffer. The head of
// the target tells the decoded size, the bytes per pixel and the rows written.
// On any failure (a source whose targetSize is not 44, no data, no buffer,
// data that is not a JPEG the library can decode, more than 64 scans, a
// picture whose pixels would not all fit the buffer) the stride is 0.
// flags: kJpegNoOptions. Result 1 when the whole image was decoded into the
// buffer, 0 otherwise.
KJPGLIB_API int32_t FIOCALL kJpgDecompress(const k32psp::JpegSource* source, uint32_t flags,
                                           k32psp::JpegTarget* target);
}
