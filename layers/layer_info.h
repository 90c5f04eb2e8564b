// The layer info that both layer walks read: the layer bank's (events and
// bitmaps) and the layer properties' (kFioAction 27). One reader of the
// chunk, and one reading of the rectangles the layer fields store.
#pragma once

#include <cstdint>

#include "base/limits.h"
#include "container/block_reader.h"
#include "container/psp_format.h"
#include "raster/bitmap_view.h"

namespace k32psp {

// A layer's info chunk of version 4 and later: the name (what fits, with
// its NUL) and the layer fields.
struct LayerInfoV4 {
  char name[kLayerNameRoom];
  uint8_t fields[layer_fields::kSize];
};

// Reads the info chunk that opens a layer block, the reader at its start:
// the name and the fields, then past the rest of the chunk (that skip
// stops at the layer block's end). kShortRead when the chunk's head, name
// or fields pass the end of the layer block.
Expected<LayerInfoV4> ReadLayerInfoV4(const BlockReader& layer);

// The rectangles of the layer fields as offset and size; the arithmetic on
// their stored values wraps as 32-bit values do. The image rectangle is
// where the stored pixels lie: the saved image rectangle inside the image
// rectangle, at the sum of the two offsets, of the saved rectangle's size.
struct StoredRects {
  Rect image;
  Rect mask;
  Rect savedMask;
};
StoredRects LoadStoredRects(const uint8_t* fields);

}  // namespace k32psp
