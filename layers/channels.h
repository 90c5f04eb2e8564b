// Channel blocks: channel information, stored data, and its decoding into
// a plane of the layer record.
#pragma once

#include <cstdint>

#include "layers/layer_record.h"
#include "plugin/winapi.h"

namespace k32psp {

int32_t ReadChannelBlockV3(HFILE file, LayerRecord* record);
int32_t ReadChannelBlockV4(HFILE file, LayerRecord* record);
int32_t ReadRawChannel(HFILE file, LayerRecord* record);
int32_t ReadRleChannel(HFILE file, LayerRecord* record);
int32_t ReadLz77Channel(HFILE file, LayerRecord* record);

// PSP RLE: runs (control byte 128 and above) and literals (below 128).
// Never reads past packedLength bytes of input nor writes past
// unpackedLength bytes of output. Always 1.
int32_t DecodeRle(uint32_t packedLength, const uint8_t* packed, uint32_t unpackedLength,
                  uint8_t* output);

}  // namespace k32psp
