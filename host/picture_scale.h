// Pictures made smaller for a thumbnail, aspect kept.
#pragma once

#include <cstdint>

#include "host/flatten.h"

namespace fiohost {

struct PictureSize {
  int32_t width = 0;
  int32_t height = 0;
};

// The size of a width x height picture fitted into a square of `longest`
// pixels, aspect kept and each side at least 1; the picture's own size when
// it fits already (a picture is never enlarged).
PictureSize FittedSize(int32_t width, int32_t height, int32_t longest);

// The picture at FittedSize: itself when it fits, else resampled with a
// Mitchell filter over premultiplied alpha (so transparent
// pixels lend no colour to their neighbours). Empty when the resampling
// cannot allocate its buffers.
RgbaImage ScaleToFit(const RgbaImage& picture, int32_t longest);

}  // namespace fiohost
