#define K32ZLIB_BUILD
#include "platform/k32zlib/k32zlib.h"

#include <zlib.h>

#include <libdeflate.h>

#include <cstring>

namespace {

// zlib's inflate into the whole output; what it writes of a damaged stream
// stays in the output.
int32_t InflateWithZlib(uint32_t packedLength, const void* packed, uint32_t* unpackedLength,
                        void* output, uint32_t capacity) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) return 0;
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(packed));
  zs.avail_in = packedLength;
  zs.next_out = static_cast<Bytef*>(output);
  zs.avail_out = capacity;
  int rc = inflate(&zs, Z_FINISH);
  *unpackedLength = capacity - zs.avail_out;
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? 1 : 0;
}

// libdeflate inflates whole buffers about twice as fast as zlib, but leaves
// the output undefined when it refuses a stream (damaged, truncated, longer
// than the output, wrong checksum). Then the output is zeroed again and
// zlib inflates it, so a damaged stream gives exactly zlib's partial output.
// -1 when libdeflate cannot be used (no memory for its decompressor).
int32_t InflateWithLibdeflate(uint32_t packedLength, const void* packed, uint32_t* unpackedLength,
                              void* output, uint32_t capacity) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  if (!d) return -1;
  size_t consumed = 0;
  size_t produced = 0;
  const libdeflate_result rc = libdeflate_zlib_decompress_ex(d, packed, packedLength, output,
                                                             capacity, &consumed, &produced);
  libdeflate_free_decompressor(d);
  if (rc != LIBDEFLATE_SUCCESS) {
    std::memset(output, 0, capacity);
    return -1;
  }
  *unpackedLength = uint32_t(produced);
  return 1;
}

}  // namespace

extern "C" int32_t FIOCALL kzDecompress(uint32_t packedLength, const void* packed,
                                        uint32_t* unpackedLength, void* output) {
  if (!unpackedLength) return 0;
  uint32_t capacity = *unpackedLength;
  *unpackedLength = 0;
  if (!packed || !output || packedLength == 0 || capacity == 0) return 0;
  const int32_t fast = InflateWithLibdeflate(packedLength, packed, unpackedLength, output, capacity);
  if (fast >= 0) return fast;
  return InflateWithZlib(packedLength, packed, unpackedLength, output, capacity);
}
