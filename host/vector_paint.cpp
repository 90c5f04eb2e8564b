// Gradients as the editor's composites show them: a linear gradient runs
// its stops across the box along its angle (0: from the bottom up, 180:
// from the top down), a radial one in circles about its centre (percent of
// the box) out to the box's furthest corner; invert runs the stops from the
// end back. Between two stops the colour and the opacity go evenly, or
// through half-way at the first stop's midpoint.
#include "host/vector_paint.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fiohost {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The value of a list of stops at position t (0 to 1), by the channel
// `get` picks; the first stop's value before it, the last's after.
template <typename Get>
double StopValue(const std::vector<VectorGradientStop>& stops, double t, Get get) {
  if (stops.empty()) return 0;
  const double at = t * 100;
  if (at <= stops.front().location) return get(stops.front());
  for (size_t i = 0; i + 1 < stops.size(); ++i) {
    const VectorGradientStop& a = stops[i];
    const VectorGradientStop& b = stops[i + 1];
    if (at > b.location) continue;
    const double span = double(b.location) - a.location;
    double u = span > 0 ? (at - a.location) / span : 1;
    const double m = std::clamp(a.midpoint / 100.0, 0.01, 0.99);
    u = u < m ? 0.5 * u / m : 0.5 + 0.5 * (u - m) / (1 - m);
    return get(a) + (get(b) - get(a)) * u;
  }
  return get(stops.back());
}

uint8_t Byte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// Stops sorted by location, as the editor lays them (files store them so).
std::vector<VectorGradientStop> Sorted(std::vector<VectorGradientStop> stops) {
  std::stable_sort(stops.begin(), stops.end(),
                   [](const VectorGradientStop& a, const VectorGradientStop& b) {
                     return a.location < b.location;
                   });
  return stops;
}

bool Finite(const PaintBox& b) {
  return std::isfinite(b.left) && std::isfinite(b.top) && std::isfinite(b.right) &&
         std::isfinite(b.bottom);
}

}  // namespace

PaintBox ShapePaintBox(const VectorShape& s) {
  PaintBox box;
  const bool object = s.shapeType == FIO_SHAPE_ELLIPSE || s.shapeType == FIO_SHAPE_RECTANGLE;
  if (object && s.objectRect[2] > 0 && s.objectRect[3] > 0) {
    box = {s.objectRect[0], s.objectRect[1], s.objectRect[0] + s.objectRect[2],
           s.objectRect[1] + s.objectRect[3]};
  } else if (!s.nodes.empty()) {
    box = {s.nodes[0].x, s.nodes[0].y, s.nodes[0].x, s.nodes[0].y};
    for (const VectorNode& n : s.nodes) {
      box.left = std::min(box.left, n.x);
      box.top = std::min(box.top, n.y);
      box.right = std::max(box.right, n.x);
      box.bottom = std::max(box.bottom, n.y);
    }
  }
  if (s.stroked && std::isfinite(s.strokeWidth) && s.strokeWidth > 0) {
    const double half = std::min(s.strokeWidth, kMaxVectorStrokeWidth) / 2;
    box = {box.left - half, box.top - half, box.right + half, box.bottom + half};
  }
  if (!Finite(box)) box = {};
  const double c = kMaxVectorCoordinate;
  return {std::clamp(box.left, -c, c), std::clamp(box.top, -c, c), std::clamp(box.right, -c, c),
          std::clamp(box.bottom, -c, c)};
}

std::string GradientShortfall(const VectorPaint& p) {
  if (!p.hasGradient) return "the file does not hold its gradient";
  const VectorGradient& g = p.gradient;
  if (g.kind != FIO_GRADIENT_LINEAR && g.kind != FIO_GRADIENT_RADIAL)
    return "its gradient is of kind " + std::to_string(g.kind) + ", which no file shows";
  if (g.colours.empty()) return "its gradient has no colours";
  if (g.repeats != 0) return "its gradient repeats, which no file shows";
  return "";
}

GradientShader::GradientShader(const VectorGradient& g, const PaintBox& box) {
  const std::vector<VectorGradientStop> colours = Sorted(g.colours);
  const std::vector<VectorGradientStop> opacities = Sorted(g.opacities);
  for (int i = 0; i < kSteps; ++i) {
    const double t = double(i) / (kSteps - 1);
    Rgba8& c = table_[size_t(i)];
    c.r = Byte(StopValue(colours, t, [](const VectorGradientStop& s) { return s.red; }));
    c.g = Byte(StopValue(colours, t, [](const VectorGradientStop& s) { return s.green; }));
    c.b = Byte(StopValue(colours, t, [](const VectorGradientStop& s) { return s.blue; }));
    c.a = opacities.empty()
              ? 255
              : Byte(StopValue(opacities, t,
                               [](const VectorGradientStop& s) {
                                 return std::min<double>(s.opacity, 100);
                               }) * 2.55);
  }
  invert_ = g.invert;
  repeats_ = g.repeats;
  const double w = box.right - box.left, h = box.bottom - box.top;
  radial_ = g.kind == FIO_GRADIENT_RADIAL;
  if (radial_) {
    cx_ = box.left + w * std::clamp(g.centreX, -1000, 1000) / 100.0;
    cy_ = box.top + h * std::clamp(g.centreY, -1000, 1000) / 100.0;
    double radius = 0;
    for (double x : {box.left, box.right})
      for (double y : {box.top, box.bottom}) radius = std::max(radius, std::hypot(x - cx_, y - cy_));
    scale_ = radius > 0 ? 1 / radius : 0;
  } else {
    const double angle = std::isfinite(g.angle) ? g.angle * kPi / 180 : 0;
    dx_ = std::sin(angle);
    dy_ = -std::cos(angle);
    cx_ = box.left + w / 2;
    cy_ = box.top + h / 2;
    // The stops run from half a pixel inside the box to half a pixel
    // inside its far side.
    const double extent = std::abs(w * dx_) + std::abs(h * dy_) - 1;
    scale_ = extent > 0 ? 1 / extent : 0;
  }
}

double GradientShader::Position(double x, double y) const {
  if (radial_) return std::hypot(x - cx_, y - cy_) * scale_;
  return 0.5 + ((x - cx_) * dx_ + (y - cy_) * dy_) * scale_;
}

Rgba8 GradientShader::At(int32_t x, int32_t y) const {
  // Linear gradients are sampled at the pixel's centre, radial ones at its
  // corner: each as its composites agree with best.
  const double at = radial_ ? 0 : 0.5;
  double t = std::clamp(Position(x + at, y + at), 0.0, 1.0);
  if (repeats_) t = std::fmod(t * (repeats_ + 1.0), 1.0);
  if (invert_) t = 1 - t;
  return table_[size_t(std::lround(t * (kSteps - 1)))];
}

}  // namespace fiohost
