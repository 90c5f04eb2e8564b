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
  std::vector<uint8_t> pixels;  // 4 bytes per pixel, rows top to bottom, straight alpha
};

// A layer's image bitmap as RGBA at its own size, its transparency mask as
// alpha, multiplied by its user mask when that is enabled: at the mask's
// own rectangle when the layer properties give it (0 outside the mask),
// else when it covers the layer's rectangle. Empty when the layer has no
// image bitmap.
RgbaImage LayerRgba(const ReadSession& s, const LayerCapture& layer);

// Every visible layer with pixels of a layer read, in file order (bottom
// first), at its position, with its opacity, masks and blend mode, onto a
// transparent canvas of the image's size. Groups (from the layer
// properties) are flattened on their own and composited with their own
// opacity and blend mode; a hidden group hides its layers. Layers without
// pixels (vector, adjustment, group masks) are not applied; blend modes
// the host does not reproduce blend as normal.
RgbaImage FlattenLayers(const ReadSession& s);

// How many layers FlattenLayers paints.
size_t FlattenedLayerCount(const ReadSession& s);

// The canvas read's image bitmap as RGBA, its transparency mask as alpha
// (opaque without one).
RgbaImage CanvasRgba(const ReadSession& s);

}  // namespace fiohost
