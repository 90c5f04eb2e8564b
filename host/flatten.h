// Pictures made by the host from what the module delivers: a layer as one
// RGBA image, and the layers flattened onto the canvas.
#pragma once

#include <cstdint>
#include <vector>

#include "host/read_session.h"

namespace fiohost {

struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // 4 bytes per pixel, rows top to bottom
};

// A layer's image bitmap as RGBA at its own size, its transparency mask as
// alpha, multiplied by its user mask when that is enabled and covers the
// same rectangle. Empty when the layer has no image bitmap.
RgbaImage LayerRgba(const ReadSession& s, const LayerCapture& layer);

// Every visible raster layer of a layer read, in file order (bottom first),
// at its position, with its opacity and masks, blended normally over a
// transparent canvas of the image's size.
RgbaImage FlattenLayers(const ReadSession& s);

// The canvas read's image bitmap as RGBA, its transparency mask as alpha
// (opaque without one).
RgbaImage CanvasRgba(const ReadSession& s);

}  // namespace fiohost
