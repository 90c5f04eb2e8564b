// Stroke geometry as the editor draws it, measured on the corpus composites
// (docs/vector-drawing.md): the width its strokes cover, arrowhead ends
// (cap kinds 3 and 4) and dash patterns, made into paths the canvas fills
// or strokes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/vector_draw.h"

namespace fiohost {

// The width the editor's strokes cover: half a pixel less than stored from
// 1.5 pixels on (a width-3 tick covers about 2.4 pixels in its composites),
// and from 1 on for outlines (filled, or closed by their last node) whose
// path head's antialiasing flag is set (the light width-1 outlines of
// v8-spitze, v10-707, v9-expand-image-black cover half a pixel; the
// aliased-head gear of v6-singen and the open scribbles of v7-image1 a
// whole one); thinner strokes as stored. Arrowheads are sized in this width.
double DrawnStrokeWidth(const VectorShape& shape);

// The length one unit of a stored dash pattern covers: a stored stroke
// width (the dotted lines of v6-sin and v6-tan agree best so; their period
// is not fully explained, docs/vector-drawing.md).
double DashUnit(double storedWidth);

// Cap kinds 3 (a triangle on the end) and 4 (a barbed head past the end).
bool ArrowCap(uint8_t kind);

// One end of a stroke as stored: its cap kind and an arrowhead's length and
// half width in stroke widths.
struct StrokeEnd {
  uint8_t kind = 0;
  double length = 0, halfWidth = 0;
};

// The arrowheads at the open ends of the path's subpaths, as closed outlines
// to fill: `first` at each subpath's start, `last` at its end, pointing
// away from the path; width: the drawn stroke width. Sizes that are not
// numbers, or not above 0, draw no head (*why says so).
VectorPath ArrowHeads(const VectorPath& path, const StrokeEnd& first, const StrokeEnd& last,
                      double width, std::string* why);

// The path with each open subpath run on along its end tangents into the
// arrowheads that ArrowHeads puts there (as far as a head is wider than the
// line), so that the line and the head meet without a seam.
VectorPath RunIntoHeads(const VectorPath& path, const StrokeEnd& first, const StrokeEnd& last,
                        double width);

// At most this many pieces (flattened points and dashes and gaps) are made
// of one shape: a longer pattern (a tiny dash over a long path) is drawn
// solid and named.
inline constexpr size_t kMaxDashesPerShape = size_t(1) << 18;
// Dash patterns whose period is shorter than this many pixels are drawn
// solid (they would cover the line anyway).
inline constexpr double kLeastDashPeriod = 0.25;

// Whether a dash pattern can be drawn whatever the path: lengths that are
// numbers, at least two, a period of kLeastDashPeriod or more.
bool DashPatternDrawable(const std::vector<double>& lengths, double unit, std::string* why);

// The dashes of the path: its subpaths flattened to lines and cut into the
// on-lengths of `lengths` (dash, gap, dash...) times unit, each dash an
// open subpath of its own. False (with why, the path left solid) when the
// pattern cannot be drawn: lengths that are not numbers or not above 0, a
// period too short, too many dashes.
bool DashedPath(const VectorPath& path, const std::vector<double>& lengths, double unit,
                VectorPath* dashed, std::string* why);

}  // namespace fiohost
