// Vector layers drawn with FreeType: a path becomes an FT_Outline (26.6
// fixed point, y down as the canvas is: the rasteriser reports each span at
// the row its coordinates give), a stroke the outline FT_Stroker makes of
// it; both are rendered as antialiased spans straight onto the canvas.
#include "host/vector_draw.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <climits>
#include <cmath>

#include "host/vector_paint.h"
#include "host/vector_stroke.h"

#if __has_include("host/vector_text.h")
#include "host/vector_text.h"
#define FIOHOST_VECTOR_TEXT 1
#endif

namespace fiohost {

void VectorPath::MoveTo(double x, double y) { steps.push_back({Op::kMove, {x}, {y}}); }
void VectorPath::LineTo(double x, double y) { steps.push_back({Op::kLine, {x}, {y}}); }
void VectorPath::QuadTo(double cx, double cy, double x, double y) {
  steps.push_back({Op::kQuad, {cx, x}, {cy, y}});
}
void VectorPath::CubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
  steps.push_back({Op::kCubic, {c1x, c2x, x}, {c1y, c2y, y}});
}
void VectorPath::Close() { steps.push_back({Op::kClose, {}, {}}); }

namespace {

int Points(VectorPath::Op op) {
  switch (op) {
    case VectorPath::Op::kMove:
    case VectorPath::Op::kLine:
      return 1;
    case VectorPath::Op::kQuad:
      return 2;
    case VectorPath::Op::kCubic:
      return 3;
    case VectorPath::Op::kClose:
      return 0;
  }
  return 0;
}

// A coordinate in 26.6 fixed point, clamped to what the rasteriser holds.

FT_Pos Fixed(double v) {
  v = std::clamp(v, -kMaxVectorCoordinate, kMaxVectorCoordinate);
  return FT_Pos(std::lround(v * 64));
}

FT_Vector Vec(double x, double y) { return {Fixed(x), Fixed(y)}; }

bool Finite(const VectorPath& path) {
  for (const VectorPath::Step& s : path.steps)
    for (int i = 0; i < Points(s.op); ++i)
      if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i])) return false;
  return true;
}

// The outline of a path for filling: every subpath closed. False when it
// holds more points or contours than an FT_Outline can.
bool BuildOutline(const VectorPath& path, std::vector<FT_Vector>* points, std::vector<char>* tags,
                  std::vector<short>* contours) {
  auto endContour = [&] {
    if (!points->empty() && (contours->empty() || size_t(contours->back()) + 1 < points->size()))
      contours->push_back(short(points->size() - 1));
  };
  for (const VectorPath::Step& s : path.steps) {
    if (s.op == VectorPath::Op::kClose) continue;
    if (s.op == VectorPath::Op::kMove) endContour();
    if (points->size() + 3 > size_t(SHRT_MAX) || contours->size() + 1 > size_t(SHRT_MAX))
      return false;
    const int n = Points(s.op);
    for (int i = 0; i < n; ++i) {
      points->push_back(Vec(s.x[i], s.y[i]));
      char tag = FT_CURVE_TAG_ON;
      if (i + 1 < n) tag = s.op == VectorPath::Op::kQuad ? FT_CURVE_TAG_CONIC : FT_CURVE_TAG_CUBIC;
      tags->push_back(tag);
    }
  }
  endContour();
  return true;
}

FT_Stroker_LineCap Cap(StrokeCap c) {
  switch (c) {
    case StrokeCap::kRound:
      return FT_STROKER_LINECAP_ROUND;
    case StrokeCap::kSquare:
      return FT_STROKER_LINECAP_SQUARE;
    case StrokeCap::kButt:
      break;
  }
  return FT_STROKER_LINECAP_BUTT;
}

FT_Stroker_LineJoin Join(StrokeJoin j) {
  switch (j) {
    case StrokeJoin::kRound:
      return FT_STROKER_LINEJOIN_ROUND;
    case StrokeJoin::kBevel:
      return FT_STROKER_LINEJOIN_BEVEL;
    case StrokeJoin::kMiter:
      break;
  }
  return FT_STROKER_LINEJOIN_MITER_VARIABLE;
}

struct SpanTarget {
  VectorCanvas* canvas;
  Rgba8 colour;
  bool antialias;
};

void Spans(int y, int count, const FT_Span* spans, void* user) {
  const SpanTarget& t = *static_cast<const SpanTarget*>(user);
  for (int i = 0; i < count; ++i) {
    uint8_t coverage = spans[i].coverage;
    if (!t.antialias) coverage = coverage >= 128 ? 255 : 0;
    if (!coverage) continue;
    if (const GradientShader* shader = t.canvas->shader())
      t.canvas->PaintShadedSpan(y, spans[i].x, spans[i].len, coverage, *shader);
    else
      t.canvas->PaintSpan(y, spans[i].x, spans[i].len, coverage, t.colour);
  }
}

}  // namespace

struct VectorCanvas::Raster {
  FT_Library library = nullptr;
  FT_Stroker stroker = nullptr;
  ~Raster() {
    if (stroker) FT_Stroker_Done(stroker);
    if (library) FT_Done_FreeType(library);
  }
};

VectorCanvas::VectorCanvas(int32_t width, int32_t height, VectorDrawBudget* budget, bool wide)
    : budget_(budget ? budget : &ownBudget_), raster_(std::make_unique<Raster>()) {
  image_.width = std::max(width, 0);
  image_.height = std::max(height, 0);
  const size_t samples = size_t(image_.width) * size_t(image_.height) * 4;
  if (wide)
    image_.wide.assign(samples, 0);
  else
    image_.pixels.assign(samples, 0);
  if (FT_Init_FreeType(&raster_->library) != 0) raster_->library = nullptr;
  if (raster_->library && FT_Stroker_New(raster_->library, &raster_->stroker) != 0)
    raster_->stroker = nullptr;
}

VectorCanvas::~VectorCanvas() = default;

namespace {

// Source over destination, straight alpha: a colour at alpha a (0 to 255).
void Over(uint8_t* px, Rgba8 colour, uint32_t a) {
  const uint32_t da = px[3];
  const uint32_t outA = a * 255 + da * (255 - a);  // alpha times 255
  if (outA == 0) return;
  const uint8_t src[3] = {colour.r, colour.g, colour.b};
  for (int c = 0; c < 3; ++c)
    px[c] = uint8_t((src[c] * a * 255 + px[c] * da * (255 - a) + outA / 2) / outA);
  px[3] = uint8_t((outA + 127) / 255);
}

}  // namespace

void VectorCanvas::PaintSpan(int32_t y, int32_t x, int32_t length, uint8_t coverage,
                             Rgba8 colour) {
  if (y < 0 || y >= image_.height || length <= 0) return;
  const int64_t from = std::max<int64_t>(x, 0);
  const int64_t to = std::min<int64_t>(int64_t(x) + length, image_.width);
  if (!image_.wide.empty()) return PaintWideSpan(y, from, to, coverage, colour);
  const uint32_t a = (uint32_t(colour.a) * coverage + 127) / 255;
  if (a == 0) return;
  uint8_t* px = &image_.pixels[(size_t(y) * size_t(image_.width) + size_t(from)) * 4];
  for (int64_t i = from; i < to; ++i, px += 4) Over(px, colour, a);
}

void VectorCanvas::PaintShadedSpan(int32_t y, int32_t x, int32_t length, uint8_t coverage,
                                   const GradientShader& shader) {
  if (y < 0 || y >= image_.height || length <= 0) return;
  const int64_t from = std::max<int64_t>(x, 0);
  const int64_t to = std::min<int64_t>(int64_t(x) + length, image_.width);
  if (from >= to) return;
  // A canvas of 16 bits takes the shader's colour pixel by pixel at 16 bits.
  if (!image_.wide.empty()) {
    for (int64_t i = from; i < to; ++i) PaintWideSpan(y, i, i + 1, coverage, shader.At(int32_t(i), y));
    return;
  }
  uint8_t* px = &image_.pixels[(size_t(y) * size_t(image_.width) + size_t(from)) * 4];
  for (int64_t i = from; i < to; ++i, px += 4) {
    const Rgba8 colour = shader.At(int32_t(i), y);
    Over(px, colour, (uint32_t(colour.a) * coverage + 127) / 255);
  }
}

// The same at 16 bits: the colour's samples times 257, the coverage's
// alpha kept to 1/65535, each composite rounded once at 16 bits.
void VectorCanvas::PaintWideSpan(int32_t y, int64_t from, int64_t to, uint8_t coverage,
                                 Rgba8 colour) {
  constexpr uint64_t kMax = 65535;
  const uint64_t a = (uint64_t(colour.a) * coverage * 257 + 127) / 255;
  if (a == 0) return;
  uint16_t* px = &image_.wide[(size_t(y) * size_t(image_.width) + size_t(from)) * 4];
  const uint64_t src[3] = {colour.r * 257u, colour.g * 257u, colour.b * 257u};
  for (int64_t i = from; i < to; ++i, px += 4) {
    const uint64_t da = px[3];
    const uint64_t outA = a * kMax + da * (kMax - a);  // alpha times 65535
    if (outA == 0) continue;
    for (int c = 0; c < 3; ++c)
      px[c] = uint16_t((src[c] * a * kMax + px[c] * da * (kMax - a) + outA / 2) / outA);
    px[3] = uint16_t((outA + kMax / 2) / kMax);
  }
}

namespace {

// Renders an outline's coverage onto the canvas, inside its box clipped to
// the canvas, once the budget allows that box.
bool Render(FT_Library library, FT_Outline* outline, SpanTarget* target, VectorDrawBudget* budget,
            std::string* why) {
  FT_BBox box;
  FT_Outline_Get_CBox(outline, &box);
  const FT_Pos extent = FT_Pos(kMaxVectorExtent * 64);
  if (box.xMin < -extent || box.yMin < -extent || box.xMax > extent || box.yMax > extent) {
    *why = "it reaches further than the rasteriser draws";
    return false;
  }
  const int64_t x0 = std::max<int64_t>(box.xMin >> 6, 0);
  const int64_t y0 = std::max<int64_t>(box.yMin >> 6, 0);
  const int64_t x1 = std::min<int64_t>((box.xMax + 63) >> 6, target->canvas->width());
  const int64_t y1 = std::min<int64_t>((box.yMax + 63) >> 6, target->canvas->height());
  if (x1 <= x0 || y1 <= y0) return true;  // off the canvas
  const uint64_t area = uint64_t(x1 - x0) * uint64_t(y1 - y0);
  if (area > budget->pixels) {
    *why = "the drawing's work bound is reached";
    return false;
  }
  budget->pixels -= area;
  FT_Raster_Params params{};
  params.source = outline;
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = &Spans;
  params.user = target;
  params.clip_box = {FT_Pos(x0), FT_Pos(y0), FT_Pos(x1), FT_Pos(y1)};
  if (FT_Outline_Render(library, outline, &params) != 0) {
    *why = "the rasteriser failed";
    return false;
  }
  return true;
}

}  // namespace

bool VectorCanvas::Fill(const VectorPath& path, Rgba8 colour, bool antialias, bool evenOdd,
                        std::string* why) {
  if (!raster_->library) return *why = "the rasteriser could not start", false;
  if (!Finite(path)) return *why = "its coordinates are not numbers", false;
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;
  if (!BuildOutline(path, &points, &tags, &contours))
    return *why = "it holds more points than the rasteriser takes", false;
  if (contours.empty()) return true;
  FT_Outline outline{};
  outline.n_points = short(points.size());
  outline.n_contours = short(contours.size());
  outline.points = points.data();
  outline.tags = tags.data();
  outline.contours = contours.data();
  outline.flags = evenOdd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
  SpanTarget target{this, colour, antialias};
  return Render(raster_->library, &outline, &target, budget_, why);
}

namespace {

// Whether every point of steps [from, end) lies at start in the stroker's
// 1/64 pixels: such a subpath has no length, and FreeType's stroker reads
// before its buffers when it ends one (FT_Stroker_EndSubPath). Nothing is
// drawn for it.
bool AtOnePoint(const std::vector<VectorPath::Step>& steps, size_t from, size_t end,
                FT_Vector start) {
  for (size_t k = from; k < end; ++k)
    for (int j = 0; j < Points(steps[k].op); ++j) {
      const FT_Vector p = Vec(steps[k].x[j], steps[k].y[j]);
      if (p.x != start.x || p.y != start.y) return false;
    }
  return true;
}

}  // namespace

bool VectorCanvas::Stroke(const VectorPath& path, const StrokeStyle& style, Rgba8 colour,
                          bool antialias, std::string* why) {
  if (!raster_->stroker) return *why = "the rasteriser could not start", false;
  if (!Finite(path) || !std::isfinite(style.width))
    return *why = "its coordinates are not numbers", false;
  if (style.width <= 0) return true;
  const double limit = std::clamp(std::isfinite(style.miterLimit) ? style.miterLimit : 1, 1.0, 100.0);
  FT_Stroker stroker = raster_->stroker;
  FT_Stroker_Set(stroker, Fixed(std::min(style.width, kMaxVectorStrokeWidth) / 2), Cap(style.cap), Join(style.join),
                 FT_Fixed(limit * 65536));
  // Subpath by subpath, each an outline of its own: a long path does not
  // need one outline for the whole stroke.
  size_t i = 0;
  const std::vector<VectorPath::Step>& steps = path.steps;
  while (i < steps.size()) {
    if (steps[i].op != VectorPath::Op::kMove) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < steps.size() && steps[end].op != VectorPath::Op::kMove &&
           steps[end].op != VectorPath::Op::kClose)
      ++end;
    const bool closed = end < steps.size() && steps[end].op == VectorPath::Op::kClose;
    if (end - i < 2) {
      i = end + (closed ? 1 : 0);
      continue;
    }
    // Segments of no length in fixed point are left out, and a subpath of
    // none is not stroked: the stroker mishandles them (dashes of no length
    // made the release build fail with a heap fault in its export; a
    // subpath within 1/64 pixel read outside its buffers).
    FT_Vector start = Vec(steps[i].x[0], steps[i].y[0]);
    if (AtOnePoint(steps, i + 1, end, start)) {
      i = end + (closed ? 1 : 0);
      continue;
    }
    FT_Stroker_Rewind(stroker);
    FT_Error error = FT_Stroker_BeginSubPath(stroker, &start, closed ? 0 : 1);
    FT_Vector last = start;
    for (size_t k = i + 1; k < end && !error; ++k) {
      const VectorPath::Step& s = steps[k];
      FT_Vector p[3];
      bool still = true;
      for (int j = 0; j < Points(s.op); ++j) {
        p[j] = Vec(s.x[j], s.y[j]);
        still = still && p[j].x == last.x && p[j].y == last.y;
      }
      if (still) continue;
      last = p[Points(s.op) - 1];
      if (s.op == VectorPath::Op::kLine)
        error = FT_Stroker_LineTo(stroker, &p[0]);
      else if (s.op == VectorPath::Op::kQuad)
        error = FT_Stroker_ConicTo(stroker, &p[0], &p[1]);
      else if (s.op == VectorPath::Op::kCubic)
        error = FT_Stroker_CubicTo(stroker, &p[0], &p[1], &p[2]);
    }
    if (!error && closed && (steps[end - 1].x[Points(steps[end - 1].op) - 1] != steps[i].x[0] ||
                             steps[end - 1].y[Points(steps[end - 1].op) - 1] != steps[i].y[0]))
      error = FT_Stroker_LineTo(stroker, &start);
    if (!error) error = FT_Stroker_EndSubPath(stroker);
    FT_UInt nPoints = 0, nContours = 0;
    if (!error) error = FT_Stroker_GetCounts(stroker, &nPoints, &nContours);
    if (error) return *why = "the stroker failed", false;
    if (nPoints > FT_UInt(SHRT_MAX) || nContours > FT_UInt(SHRT_MAX))
      return *why = "its stroke holds more points than the rasteriser takes", false;
    if (nPoints > 0) {
      std::vector<FT_Vector> points(nPoints);
      std::vector<char> tags(nPoints);
      std::vector<short> contours(nContours);
      FT_Outline outline{};
      outline.points = points.data();
      outline.tags = tags.data();
      outline.contours = contours.data();
      FT_Stroker_Export(stroker, &outline);
      SpanTarget target{this, colour, antialias};
      if (!Render(raster_->library, &outline, &target, budget_, why)) return false;
    }
    i = end + (closed ? 1 : 0);
  }
  return true;
}

// The editor's composites cover pixels as if every path lay 3/64 of a pixel
// to the left of and 2/64 below where its nodes say (the right edges of
// v7-gauge's vertical ticks cover 5/8 of their column, the left ones 3/4;
// over the paths-only files this offset raised the mean share within 16
// from 77.2 % to 80.1 %, the largest loss 0.9 points): a bias of its
// sampling, applied to the geometry.
constexpr double kPathOffsetX = -3.0 / 64;
constexpr double kPathOffsetY = 2.0 / 64;

VectorPath ShapePath(const VectorShape& shape) {
  VectorPath path;
  const std::vector<VectorNode>& n = shape.nodes;
  size_t first = 0;
  for (size_t i = 0; i < n.size(); ++i) {
    const bool starts = i == 0 || (n[i].flags & FIO_NODE_STARTS_SUBPATH);
    if (starts) {
      path.MoveTo(n[i].x, n[i].y);
      first = i;
    } else {
      const VectorNode& a = n[i - 1];
      const VectorNode& b = n[i];
      if (a.outX == a.x && a.outY == a.y && b.inX == b.x && b.inY == b.y)
        path.LineTo(b.x, b.y);
      else
        path.CubicTo(a.outX, a.outY, b.inX, b.inY, b.x, b.y);
    }
    const bool lastOfSubpath = i + 1 == n.size() || (n[i + 1].flags & FIO_NODE_STARTS_SUBPATH);
    if ((n[i].flags & FIO_NODE_CLOSES_SUBPATH) && lastOfSubpath) {
      // The closing segment, with this node's out and the first node's in
      // control points.
      const VectorNode& a = n[i];
      const VectorNode& b = n[first];
      if (!(a.outX == a.x && a.outY == a.y && b.inX == b.x && b.inY == b.y))
        path.CubicTo(a.outX, a.outY, b.inX, b.inY, b.x, b.y);
      else if (a.x != b.x || a.y != b.y)
        path.LineTo(b.x, b.y);
      path.Close();
    }
  }
  // Object shapes store their nodes before their transform (the rotated
  // rectangle of v8-stress2); then the editor's sampling offset.
  const std::array<double, 6> identity{1, 0, 0, 0, 1, 0};
  const std::array<double, 6>& t = shape.hasTransform ? shape.transform : identity;
  for (VectorPath::Step& step : path.steps)
    for (int k = 0; k < Points(step.op); ++k) {
      const double x = step.x[k], y = step.y[k];
      step.x[k] = t[0] * x + t[1] * y + t[2] + kPathOffsetX;
      step.y[k] = t[3] * x + t[4] * y + t[5] + kPathOffsetY;
    }
  return path;
}

namespace {

Rgba8 Colour(const VectorPaint& p) { return {p.red, p.green, p.blue, 255}; }

// The stored cap and join kinds, as the corpus composites show them.
StrokeCap CapOf(uint8_t stored) { return stored == 2 ? StrokeCap::kSquare : stored == 1 ? StrokeCap::kRound : StrokeCap::kButt; }
StrokeJoin JoinOf(uint8_t stored) {
  return stored == 1 ? StrokeJoin::kRound : stored == 2 ? StrokeJoin::kBevel : StrokeJoin::kMiter;
}

// Cap kinds the drawing knows: butt, round, square and the two arrowheads.
bool KnownCap(uint8_t stored) { return stored <= 2 || ArrowCap(stored); }

// Whether the editor antialiases the shape: bit 0 of the shape flags,
// whatever the head's flag says (the composites show antialiased edges on
// shapes of flags 5 and 7 whose head says 0, in v6-singen, and aliased ones
// on flags 4 whose head says 1, in v8-icon).
bool Antialiased(const VectorShape& s) { return (s.shapeFlags & 1) != 0; }

std::string Label(const VectorShape& s) {
  return "shape " + std::to_string(s.shapeIndex) + " \"" + s.name + "\"";
}

// What of a paint is not drawn ("" when all of it is).
std::string PaintShortfall(const VectorPaint& p, const char* what) {
  if (p.isGradient()) {
    const std::string why = GradientShortfall(p);
    return why.empty() ? why : std::string("its ") + what + " is a gradient (not drawn: " + why + ")";
  }
  if (p.style & FIO_PAINT_GRADIENT) return std::string("its ") + what + " is a gradient (not drawn)";
  if (p.style & FIO_PAINT_TEXTURE) return std::string("its ") + what + " is a texture (not drawn)";
  if (p.style & ~FIO_PAINT_SOLID) return std::string("its ") + what + " is of an unknown kind (not drawn)";
  return "";
}

// Whether the paint is drawn: a solid colour, or a gradient the host draws.
bool Drawable(const VectorPaint& p) {
  return p.solid() || (p.isGradient() && GradientShortfall(p).empty());
}

// The paint laid on the canvas while one fill or stroke is drawn: a
// gradient's shader over the shape's box.
class PaintOnCanvas {
 public:
  PaintOnCanvas(VectorCanvas* canvas, const VectorShape& s, const VectorPaint& p)
      : canvas_(canvas) {
    if (p.solid()) return;
    shader_ = std::make_unique<GradientShader>(p.gradient, ShapePaintBox(s));
    canvas_->SetShader(shader_.get());
  }
  ~PaintOnCanvas() { canvas_->SetShader(nullptr); }
  PaintOnCanvas(const PaintOnCanvas&) = delete;
  PaintOnCanvas& operator=(const PaintOnCanvas&) = delete;

 private:
  VectorCanvas* canvas_;
  std::unique_ptr<GradientShader> shader_;
};

// The stroke as the editor draws it (host/vector_stroke.h): its drawn
// width, dashed when it has a pattern, then the arrowheads of its ends.
void DrawStroke(VectorCanvas* canvas, const VectorShape& s, const VectorPath& path,
                std::vector<std::string>* shortfalls) {
  StrokeStyle style;
  style.width = DrawnStrokeWidth(s);
  style.cap = ArrowCap(s.firstCap) ? StrokeCap::kButt : CapOf(s.firstCap);
  style.join = JoinOf(s.join);
  style.miterLimit = s.miterLimit;
  if (!KnownCap(s.firstCap) || !KnownCap(s.lastCap))
    shortfalls->push_back("its ends of an unknown kind are drawn plain");
  const StrokeEnd first{s.firstCap, s.firstCapLength, s.firstCapWidth};
  const StrokeEnd last{s.lastCap, s.lastCapLength, s.lastCapWidth};
  std::string why;
  VectorPath dashed;
  const bool dashes = !s.dashes.empty() && DashedPath(path, s.dashes, DashUnit(s.strokeWidth),
                                                      &dashed, &why);
  if (!s.dashes.empty() && !dashes) shortfalls->push_back(why + ": drawn solid");
  const Rgba8 colour = Colour(s.stroke);
  const VectorPath line = dashes ? dashed : RunIntoHeads(path, first, last, style.width);
  if (!canvas->Stroke(line, style, colour, Antialiased(s), &why))
    shortfalls->push_back("its stroke is not drawn: " + why);
  std::string headWhy;
  const VectorPath heads = ArrowHeads(path, first, last, style.width, &headWhy);
  if (!headWhy.empty()) shortfalls->push_back(headWhy);
  if (!heads.steps.empty() && !canvas->Fill(heads, colour, Antialiased(s), false, &why))
    shortfalls->push_back("its arrowheads are not drawn: " + why);
}

void DrawPath(VectorCanvas* canvas, const VectorShape& s, VectorLayerDrawing* out) {
  const VectorPath path = ShapePath(s);
  std::vector<std::string> shortfalls;
  std::string why;
  // The fill, then the stroke over it.
  if (s.filled) {
    const std::string paint = PaintShortfall(s.fill, "fill");
    if (!paint.empty()) shortfalls.push_back(paint);
    if (Drawable(s.fill)) {
      const PaintOnCanvas paint(canvas, s, s.fill);
      if (!canvas->Fill(path, Colour(s.fill), Antialiased(s), false, &why))
        shortfalls.push_back("its fill is not drawn: " + why);
    }
  }
  if (s.stroked) {
    const std::string paint = PaintShortfall(s.stroke, "stroke");
    if (!paint.empty()) shortfalls.push_back(paint);
    if (Drawable(s.stroke)) {
      const PaintOnCanvas paint(canvas, s, s.stroke);
      DrawStroke(canvas, s, path, &shortfalls);
    }
  }
  if (shortfalls.empty()) {
    ++out->drawn;
    return;
  }
  std::string text = Label(s) + ": ";
  for (size_t i = 0; i < shortfalls.size(); ++i) text += (i ? "; " : "") + shortfalls[i];
  out->notDrawn.push_back(text);
}

}  // namespace

VectorLayerDrawing DrawVectorLayer(const VectorLayerShapes& layer, int32_t width, int32_t height,
                                   VectorDrawBudget* budget, bool wide) {
  VectorLayerDrawing out;
  out.layerIndex = layer.layerIndex;
  VectorCanvas canvas(width, height, budget, wide);
  for (const VectorShape& s : layer.shapes) {
    if (s.isGroup()) continue;  // its shapes follow it
    if (s.isPath()) {
      DrawPath(&canvas, s, &out);
    } else if (s.isText()) {
#ifdef FIOHOST_VECTOR_TEXT
      std::string why;
      if (DrawTextShape(s, &canvas, &why))
        ++out.drawn;
      else
        out.notDrawn.push_back(Label(s) + ": " + why);
#else
      out.notDrawn.push_back(Label(s) + ": text is not drawn");
#endif
    } else {
      out.notDrawn.push_back(Label(s) + ": shapes of type " + std::to_string(s.shapeType) +
                             " are not drawn");
    }
  }
  out.image = canvas.Take();
  return out;
}

bool DrawnFaithfully(const VectorShape& s) {
  if (s.isGroup()) return true;
  if (!s.isPath()) return false;
  // A paint of style 0 paints nothing: drawn as it is. Solid paints and
  // the gradients the host draws (linear and radial, measured) are drawn
  // as the editor draws them.
  auto faithful = [](const VectorPaint& p) { return p.style == 0 || Drawable(p); };
  if (s.filled && !faithful(s.fill)) return false;
  if (s.stroked && s.stroke.style != 0 &&
      (!faithful(s.stroke) || !KnownCap(s.firstCap) || !KnownCap(s.lastCap)))
    return false;
  std::string why;
  if (s.stroked && !s.dashes.empty() && !DashPatternDrawable(s.dashes, DashUnit(s.strokeWidth), &why))
    return false;
  return true;
}

bool LayerDrawnFaithfully(const VectorLayerShapes& layer) {
  for (const VectorShape& s : layer.shapes)
    if (!DrawnFaithfully(s)) return false;
  return true;
}

bool VectorLayerDrawn(const VectorLayerUse* use, int32_t layerIndex, std::string* why) {
  std::string local;
  std::string& w = why ? *why : local;
  if (!use) return w = "the host did not read its shapes", false;
  if (!use->shapes.complete) return w = "its shapes were not all read", false;
  const VectorLayerShapes* layer = use->shapes.Find(layerIndex);
  if (!layer) return true;  // no shapes: nothing to draw
  if (!use->faithfulOnly) return true;
  for (const VectorShape& s : layer->shapes)
    if (!DrawnFaithfully(s))
      return w = Label(s) + " is " + (s.isText() ? "text" : "not drawn as the editor draws it"),
             false;
  return true;
}

VectorLayerDrawing DrawnVectorLayer(const VectorLayerUse* use, int32_t layerIndex, int32_t width,
                                    int32_t height, bool wide) {
  const VectorLayerShapes* layer = use ? use->shapes.Find(layerIndex) : nullptr;
  if (!layer) {
    VectorLayerDrawing none;
    none.layerIndex = layerIndex;
    return none;
  }
  return DrawVectorLayer(*layer, width, height, nullptr, wide);
}

}  // namespace fiohost
