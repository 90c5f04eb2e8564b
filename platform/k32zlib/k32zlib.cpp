#define K32ZLIB_BUILD
#include "platform/k32zlib/k32zlib.h"

#include <zlib.h>

#include <cstring>

extern "C" int32_t FIOCALL kzDecompress(uint32_t packedLength, const void* packed,
                                        uint32_t* unpackedLength, void* output) {
  if (!unpackedLength) return 0;
  uint32_t capacity = *unpackedLength;
  *unpackedLength = 0;
  if (!packed || !output || packedLength == 0 || capacity == 0) return 0;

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
