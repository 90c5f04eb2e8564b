// Gradient paints of vector shapes: the colour a gradient gives each pixel
// of the box it spans, as the editor's composites show them
// (docs/vector-drawing.md#gradients).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/vector_draw.h"
#include "host/vector_shapes.h"

namespace fiohost {

// The box a shape's gradients span, in canvas pixels: the object's
// rectangle (shapes drawn as objects) or the nodes' bounds, widened by half
// the stored stroke width when the shape is stroked.
struct PaintBox {
  double left = 0, top = 0, right = 0, bottom = 0;
};
PaintBox ShapePaintBox(const VectorShape& shape);

// Why the host does not draw the paint's gradient ("" when it does): the
// file does not hold it, or it is of a kind or form no file shows.
std::string GradientShortfall(const VectorPaint& paint);

// A gradient laid over a box: the colour at any canvas point. Colours are
// looked up in a table of kSteps steps along the gradient.
class GradientShader {
 public:
  GradientShader(const VectorGradient& gradient, const PaintBox& box);
  // The colour of pixel (x, y).
  Rgba8 At(int32_t x, int32_t y) const;

  static constexpr int kSteps = 1024;

 private:
  double Position(double x, double y) const;  // 0 to 1 along the gradient, before repeats
  std::array<Rgba8, kSteps> table_{};
  bool radial_ = false;
  double cx_ = 0, cy_ = 0;    // linear: the box's centre; radial: the gradient's
  double dx_ = 0, dy_ = -1;   // linear: the direction from the first stop to the last
  double scale_ = 1;          // 1 / the box's extent along it (linear), 1 / radius (radial)
  bool invert_ = false;
  uint32_t repeats_ = 0;
};

}  // namespace fiohost
