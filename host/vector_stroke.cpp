// Stroke geometry: arrowheads built on the path's end tangents, dashes cut
// from its flattened subpaths.
#include "host/vector_stroke.h"

#include <algorithm>
#include <cmath>

namespace fiohost {

double DrawnStrokeWidth(const VectorShape& shape) {
  const double stored = shape.strokeWidth;
  const bool outline =
      shape.filled || (!shape.nodes.empty() && (shape.nodes.back().flags & FIO_NODE_CLOSES_SUBPATH));
  return stored >= 1.5 || (stored >= 1 && shape.antialias && outline) ? stored - 0.5 : stored;
}

double DashUnit(double storedWidth) { return storedWidth; }

bool ArrowCap(uint8_t kind) { return kind == 3 || kind == 4; }

namespace {

using Op = VectorPath::Op;

struct Point {
  double x = 0, y = 0;
};

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, double k) { return {a.x * k, a.y * k}; }
double Length(Point a) { return std::hypot(a.x, a.y); }

int PointCount(Op op) {
  return op == Op::kCubic ? 3 : op == Op::kQuad ? 2 : op == Op::kClose ? 0 : 1;
}

// The step's end point (a close step has none: {0, 0}).
Point End(const VectorPath::Step& s) {
  const int n = PointCount(s.op);
  if (n == 0) return {};
  return {s.x[n - 1], s.y[n - 1]};
}

// One subpath: steps [from, to) starting with its move; closed when a close
// step ends it.
struct Subpath {
  size_t from = 0, to = 0;
  bool closed = false;
};

std::vector<Subpath> Subpaths(const VectorPath& path) {
  std::vector<Subpath> out;
  const std::vector<VectorPath::Step>& steps = path.steps;
  for (size_t i = 0; i < steps.size();) {
    if (steps[i].op != Op::kMove) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < steps.size() && steps[end].op != Op::kMove && steps[end].op != Op::kClose) ++end;
    const bool closed = end < steps.size() && steps[end].op == Op::kClose;
    out.push_back({i, end, closed});
    i = end + (closed ? 1 : 0);
  }
  return out;
}

// The unit direction in which the segment leaves `from` (its first control
// point that differs from it), or {0, 0}.
Point Leaving(Point from, const VectorPath::Step& s) {
  for (int i = 0; i < PointCount(s.op); ++i) {
    const Point d = Point{s.x[i], s.y[i]} - from;
    const double l = Length(d);
    if (l > 1e-9) return d * (1 / l);
  }
  return {};
}

// The unit direction in which the segment arrives at its end.
Point Arriving(Point from, const VectorPath::Step& s) {
  const Point end = End(s);
  for (int i = PointCount(s.op) - 2; i >= -1; --i) {
    const Point p = i >= 0 ? Point{s.x[i], s.y[i]} : from;
    const Point d = end - p;
    const double l = Length(d);
    if (l > 1e-9) return d * (1 / l);
  }
  return {};
}

bool Usable(const StrokeEnd& e) {
  return ArrowCap(e.kind) && std::isfinite(e.length) && std::isfinite(e.halfWidth) &&
         e.length > 0 && e.halfWidth > 0;
}

// A head at `at` pointing along the unit direction d. Kind 3: a triangle
// whose base lies across the end; kind 4: a barbed head whose tip lies the
// length past the end, its barbs a quarter of it behind, notched back to
// the end (as the composites of v9-colormap3-black and
// v9-compression-black show them).
void AddHead(VectorPath* out, Point at, Point d, const StrokeEnd& e, double width) {
  const double length = std::min(e.length * width, kMaxVectorStrokeWidth);
  const double half = std::min(e.halfWidth * width, kMaxVectorStrokeWidth);
  const Point n{-d.y, d.x};
  const Point tip = at + d * length;
  const Point back = e.kind == 4 ? at - d * (length / 4) : at;
  const Point left = back + n * half, right = back - n * half;
  out->MoveTo(tip.x, tip.y);
  out->LineTo(left.x, left.y);
  if (e.kind == 4) out->LineTo(at.x, at.y);
  out->LineTo(right.x, right.y);
  out->Close();
}

}  // namespace

namespace {

// The ends of each open subpath that moves: where it starts and ends and
// the directions pointing away from it there.
struct OpenEnds {
  Subpath sub;
  Point start, away;   // at the start, pointing back from the path
  Point end, onward;   // at the end, pointing on
};

std::vector<OpenEnds> EndsOf(const VectorPath& path) {
  std::vector<OpenEnds> out;
  const std::vector<VectorPath::Step>& steps = path.steps;
  for (const Subpath& sub : Subpaths(path)) {
    if (sub.closed || sub.to - sub.from < 2) continue;  // a closed outline has no ends
    OpenEnds e;
    e.sub = sub;
    e.start = {steps[sub.from].x[0], steps[sub.from].y[0]};
    e.away = Leaving(e.start, steps[sub.from + 1]) * -1;
    e.end = End(steps[sub.to - 1]);
    e.onward = Arriving(End(steps[sub.to - 2]), steps[sub.to - 1]);
    out.push_back(e);
  }
  return out;
}

bool Pointing(Point d) { return d.x != 0 || d.y != 0; }

// How far the line runs on into a head: where the head is still wider than
// the line, so that no seam of two antialiased edges shows at the end.
double IntoHead(const StrokeEnd& e, double width) {
  if (!Usable(e)) return 0;
  const double length = std::min(e.length * width, kMaxVectorStrokeWidth);
  return length / 2 * std::max(0.0, 1 - 1 / (2 * e.halfWidth));
}

}  // namespace

VectorPath ArrowHeads(const VectorPath& path, const StrokeEnd& first, const StrokeEnd& last,
                      double width, std::string* why) {
  VectorPath heads;
  for (const StrokeEnd* e : {&first, &last})
    if (ArrowCap(e->kind) && !Usable(*e)) *why = "an arrowhead's size is not a positive number";
  if (!std::isfinite(width) || width <= 0) return heads;
  for (const OpenEnds& e : EndsOf(path)) {
    if (Usable(first) && Pointing(e.away)) AddHead(&heads, e.start, e.away, first, width);
    if (Usable(last) && Pointing(e.onward)) AddHead(&heads, e.end, e.onward, last, width);
  }
  return heads;
}

VectorPath RunIntoHeads(const VectorPath& path, const StrokeEnd& first, const StrokeEnd& last,
                        double width) {
  const double before = std::isfinite(width) && width > 0 ? IntoHead(first, width) : 0;
  const double after = std::isfinite(width) && width > 0 ? IntoHead(last, width) : 0;
  if (before == 0 && after == 0) return path;
  const std::vector<OpenEnds> ends = EndsOf(path);
  VectorPath out;
  size_t next = 0;
  for (size_t i = 0; i < path.steps.size(); ++i) {
    const bool starts = next < ends.size() && ends[next].sub.from == i;
    if (starts && before > 0 && Pointing(ends[next].away)) {
      const Point p = ends[next].start + ends[next].away * before;
      out.MoveTo(p.x, p.y);
      out.LineTo(ends[next].start.x, ends[next].start.y);
    } else {
      out.steps.push_back(path.steps[i]);
    }
    if (next < ends.size() && ends[next].sub.to == i + 1) {
      if (after > 0 && Pointing(ends[next].onward)) {
        const Point p = ends[next].end + ends[next].onward * after;
        out.LineTo(p.x, p.y);
      }
      ++next;
    }
  }
  return out;
}

namespace {

// Appends the points of a curve from p0 (excluded) to its end, flattened
// to within about a tenth of a pixel.
void Flatten(Point p0, const VectorPath::Step& s, std::vector<Point>* out) {
  const Point end = End(s);
  if (s.op == Op::kLine) {
    out->push_back(end);
    return;
  }
  const Point c1{s.x[0], s.y[0]};
  const Point c2 = s.op == Op::kCubic ? Point{s.x[1], s.y[1]} : c1;
  const double hull = Length(c1 - p0) + Length(c2 - c1) + Length(end - c2);
  const int n = int(std::clamp(std::ceil(std::sqrt(hull * 4)), 1.0, 256.0));
  for (int i = 1; i <= n; ++i) {
    const double t = double(i) / n, u = 1 - t;
    Point p;
    if (s.op == Op::kQuad)
      p = p0 * (u * u) + c1 * (2 * u * t) + end * (t * t);
    else
      p = p0 * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + end * (t * t * t);
    out->push_back(p);
  }
}

}  // namespace

bool DashPatternDrawable(const std::vector<double>& lengths, double unit, std::string* why) {
  double period = 0;
  for (double l : lengths) {
    if (!std::isfinite(l) || l < 0) return *why = "its dash lengths are not numbers", false;
    period += l * unit;
  }
  if (lengths.size() < 2 || !std::isfinite(period) || period < kLeastDashPeriod)
    return *why = "its dash pattern is too short to draw", false;
  return true;
}

bool DashedPath(const VectorPath& path, const std::vector<double>& lengths, double unit,
                VectorPath* dashed, std::string* why) {
  if (!DashPatternDrawable(lengths, unit, why)) return false;
  const std::vector<VectorPath::Step>& steps = path.steps;
  // Every flattened point and every step of the pattern counts: what a
  // hostile path or pattern asks for is bounded whatever its form.
  size_t work = 0;
  const char* const tooMany = "its dashes are too many to draw";
  VectorPath out;
  for (const Subpath& sub : Subpaths(path)) {
    std::vector<Point> line{{steps[sub.from].x[0], steps[sub.from].y[0]}};
    for (size_t k = sub.from + 1; k < sub.to; ++k) {
      Flatten(line.back(), steps[k], &line);
      if (line.size() > kMaxDashesPerShape) return *why = tooMany, false;
    }
    work += line.size();
    if (sub.closed) line.push_back(line.front());
    // The pattern starts again on each subpath, with its first dash.
    size_t entry = 0;
    double left = lengths[0] * unit;  // of the current entry
    bool on = true, open = false;
    for (size_t i = 1; i < line.size(); ++i) {
      Point a = line[i - 1];
      const Point b = line[i];
      double segment = Length(b - a);
      while (segment > 0) {
        const double step = std::min(segment, left);
        const Point p = a + (b - a) * (step / segment);
        if (on) {
          if (!open) {
            out.MoveTo(a.x, a.y);
            open = true;
          }
          out.LineTo(p.x, p.y);
        }
        a = p;
        segment -= step;
        left -= step;
        if (++work > kMaxDashesPerShape) return *why = tooMany, false;
        if (left <= 1e-12) {
          entry = (entry + 1) % lengths.size();
          left = lengths[entry] * unit;
          on = entry % 2 == 0;
          open = false;
        }
      }
    }
  }
  *dashed = std::move(out);
  return true;
}

}  // namespace fiohost
