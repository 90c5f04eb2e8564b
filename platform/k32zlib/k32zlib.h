// The maker's zlib-based decompression library.
#pragma once

#include <stdint.h>

#include "abi/fio_abi.h"

#if defined(_WIN32) && defined(K32ZLIB_BUILD)
#define K32ZLIB_API __declspec(dllexport)
#elif defined(_WIN32)
#define K32ZLIB_API __declspec(dllimport)
#else
#define K32ZLIB_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Inflates the zlib stream of packedLength bytes into output, which holds
// *unpackedLength bytes; never writes past them, whatever the input. On
// return *unpackedLength holds the number of bytes written. Result 1 when
// the stream was inflated to its end, 0 otherwise. The output is expected
// zero-filled: a stream that cannot be inflated to its end may leave bytes
// past *unpackedLength zeroed again.
K32ZLIB_API int32_t FIOCALL kzDecompress(uint32_t packedLength, const void* packed,
                                         uint32_t* unpackedLength, void* output);

#ifdef __cplusplus
}
#endif
