// Vector layers drawn by the host: shapes stored as real files store them,
// read back through kFioAction 29 and drawn, checked at points worked out
// by hand; what is not drawn is named; hostile shapes stay bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "host/vector_draw.h"
#include "host/vector_shapes.h"
#include "tests/support/host_shapes.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/shape_blocks.h"

namespace {

using k32psp::test::DrawnShapePlan;
using k32psp::test::NodePlan;

constexpr int32_t kWidth = 40, kHeight = 30;

// The shapes of one vector layer holding `shapes`, read from a file.
fiohost::VectorShapes ShapesOf(const std::vector<DrawnShapePlan>& shapes) {
  return k32psp::test::HostShapesOf(
      {k32psp::test::VectorLayer("Vector 1", k32psp::test::DrawnVectorExtension(shapes))}, kWidth,
      kHeight);
}

fiohost::VectorLayerDrawing Draw(const std::vector<DrawnShapePlan>& shapes) {
  const fiohost::VectorShapes read = ShapesOf(shapes);
  EXPECT_TRUE(read.complete) << read.shortfall;
  if (read.layers.empty()) return {};
  return fiohost::DrawVectorLayer(read.layers[0], kWidth, kHeight);
}

struct Px {
  int r, g, b, a;
  bool operator==(const Px& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
std::ostream& operator<<(std::ostream& os, const Px& p) {
  return os << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}
Px At(const fiohost::RgbaImage& im, int x, int y) {
  const uint8_t* p = &im.pixels[(size_t(y) * im.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Pixels within 16 of what the geometry gives: the drawing moves paths by
// a fraction of a pixel as the editor's composites show them.
constexpr int kNear = 16;
bool Covered(const Px& p) { return p.a >= 255 - kNear; }
bool Clear(const Px& p) { return p.a <= kNear; }
bool Near(const Px& p, const Px& want) {
  return std::abs(p.r - want.r) <= kNear && std::abs(p.g - want.g) <= kNear &&
         std::abs(p.b - want.b) <= kNear && std::abs(p.a - want.a) <= kNear;
}

NodePlan Node(double x, double y, uint16_t flags = 0x4000) { return {x, y, x, y, x, y, flags}; }

// A closed polygon through the points: first node starts, last closes.
DrawnShapePlan Polygon(std::vector<std::pair<double, double>> points) {
  DrawnShapePlan s;
  for (size_t i = 0; i < points.size(); ++i)
    s.nodes.push_back(Node(points[i].first, points[i].second,
                           i == 0 ? 0x4001 : i + 1 == points.size() ? 0xC000 : 0x4000));
  return s;
}

TEST(HostVectorDraw, FilledAndStrokedPathKinds) {
  // A rectangle 10..30 x 5..25, red fill, a blue stroke stored 2.5 wide
  // (drawn half a pixel thinner: 9..11 on the left edge), drawn as a freely
  // drawn path.
  DrawnShapePlan path = Polygon({{10, 5}, {30, 5}, {30, 25}, {10, 25}});
  path.fill = {1, 255, 0, 0};
  path.stroke = {1, 0, 0, 255};
  path.strokeWidth = 2.5;
  // An ellipse drawn as an object: centre 5, 15, radius 3, green, no stroke
  // (its four curve segments with the usual 0.5523 arms).
  DrawnShapePlan ellipse;
  ellipse.type = 3;
  ellipse.object = true;
  ellipse.stroked = 0;
  ellipse.stroke = {0, 0, 0, 0};
  ellipse.fill = {1, 0, 200, 0};
  const double k = 3 * 0.5523;
  ellipse.nodes = {{5, 12, 5 - k, 12, 5 + k, 12, 0x4301},
                   {8, 15, 8, 15 - k, 8, 15 + k, 0x4300},
                   {5, 18, 5 + k, 18, 5 - k, 18, 0x4300},
                   {2, 15, 2, 15 + k, 2, 15 - k, 0xC300}};
  // An open line drawn as a rectangle object kind (type 6) with no fill: a
  // stroke stored 1.5 wide (drawn 1) along y = 28.5 from x 12 to 28, butt
  // ends.
  DrawnShapePlan line;
  line.type = 6;
  line.object = true;
  line.filled = 0;
  line.fill = {0, 0, 0, 0};
  line.stroke = {1, 250, 250, 0};
  line.strokeWidth = 1.5;
  line.nodes = {Node(12, 28.5, 0x4001), Node(28, 28.5)};
  const fiohost::VectorLayerDrawing d = Draw({path, ellipse, line});
  ASSERT_EQ(d.image.width, kWidth);
  EXPECT_EQ(d.drawn, 3u);
  EXPECT_TRUE(d.notDrawn.empty());
  EXPECT_PRED2(Near, At(d.image, 20, 15), (Px{255, 0, 0, 255}));  // inside: the fill
  EXPECT_PRED2(Near, At(d.image, 10, 15), (Px{0, 0, 255, 255}));  // on the edge: the stroke
  EXPECT_PRED2(Near, At(d.image, 9, 15), (Px{0, 0, 255, 255}));   // 9..11
  EXPECT_PRED1(Clear, At(d.image, 8, 15));                    // beyond it (the ellipse ends at 8)
  EXPECT_PRED2(Near, At(d.image, 12, 15), (Px{255, 0, 0, 255}));
  EXPECT_PRED2(Near, At(d.image, 5, 15), (Px{0, 200, 0, 255}));   // the ellipse's centre
  EXPECT_PRED1(Clear, At(d.image, 1, 15));                    // left of it
  EXPECT_PRED2(Near, At(d.image, 20, 28), (Px{250, 250, 0, 255}));  // the line, pixel row 28
  EXPECT_PRED1(Clear, At(d.image, 11, 28));                    // butt end at x 12
  EXPECT_PRED1(Clear, At(d.image, 20, 27));
  // Antialiased edges: the ellipse's rim is partly covered.
  const int rim = At(d.image, 7, 13).a;
  EXPECT_GT(rim, 0);
  EXPECT_LT(rim, 255);
}

TEST(HostVectorDraw, JoinsCapsAndAntialiasing) {
  // A right angle at 20, 10 stroked 6 wide (stored 6.5): a miter join fills the corner
  // square out to 23, 7; a bevel cuts it; round caps reach past the ends.
  auto corner = [](uint8_t join, uint8_t cap) {
    DrawnShapePlan s;
    s.filled = 0;
    s.fill = {0, 0, 0, 0};
    s.stroke = {1, 0, 0, 0};
    s.strokeWidth = 6.5;
    s.join = join;
    s.firstCap = s.lastCap = cap;
    s.nodes = {Node(5, 10, 0x4001), Node(20, 10), Node(20, 25)};
    return s;
  };
  const fiohost::VectorLayerDrawing miter = Draw({corner(0, 0)});
  const fiohost::VectorLayerDrawing bevel = Draw({corner(2, 0)});
  const fiohost::VectorLayerDrawing round = Draw({corner(1, 1)});
  EXPECT_PRED1(Covered, At(miter.image, 22, 8));
  EXPECT_PRED1(Clear, At(bevel.image, 22, 8));
  EXPECT_PRED1(Clear, At(miter.image, 3, 10));  // butt end at x 5
  EXPECT_PRED1(Covered, At(round.image, 3, 10));  // a round cap of radius 3
  // Without antialiasing (the head's flag 0 and shape flags 4) every pixel
  // is covered or not; bit 0 of the shape flags antialiases all the same.
  DrawnShapePlan aliased = corner(1, 1);
  aliased.antialias = 0;
  aliased.shapeFlags = 4;
  const fiohost::VectorLayerDrawing a = Draw({aliased});
  for (size_t i = 3; i < a.image.pixels.size(); i += 4)
    ASSERT_TRUE(a.image.pixels[i] == 0 || a.image.pixels[i] == 255) << i / 4;
  aliased.shapeFlags = 5;
  const fiohost::VectorLayerDrawing smooth = Draw({aliased});
  size_t partial = 0;
  for (size_t i = 3; i < smooth.image.pixels.size(); i += 4)
    partial += smooth.image.pixels[i] != 0 && smooth.image.pixels[i] != 255;
  EXPECT_GT(partial, 0u);
}

TEST(HostVectorDraw, WhatIsNotDrawnIsNamedAndGroupsAreDrawn) {
  DrawnShapePlan gradient = Polygon({{2, 2}, {10, 2}, {10, 10}});
  gradient.name = "Shaded";
  gradient.fill = {2, 0, 0, 0};
  gradient.stroked = 0;
  gradient.stroke = {0, 0, 0, 0};
  DrawnShapePlan arrow;
  arrow.name = "Arrow";
  arrow.filled = 0;
  arrow.fill = {0, 0, 0, 0};
  arrow.stroke = {1, 0, 0, 0};
  arrow.firstCap = 7;
  arrow.strokeWidth = 1.5;  // drawn 1
  arrow.nodes = {Node(2, 20.5, 0x4001), Node(20, 20.5)};
  DrawnShapePlan text;
  text.type = 1;
  text.name = "Label";
  text.text = U"Hi";
  DrawnShapePlan group;
  group.type = 5;
  group.name = "Group 1";
  DrawnShapePlan inner = Polygon({{30, 2}, {38, 2}, {38, 10}, {30, 10}});
  inner.fill = {1, 1, 2, 3};
  group.children = {inner};
  const fiohost::VectorLayerDrawing d = Draw({gradient, arrow, text, group});
  EXPECT_EQ(d.drawn + d.notDrawn.size(), 4u);  // the group's rectangle drawn, three not
  EXPECT_PRED2(Near, At(d.image, 34, 6), (Px{1, 2, 3, 255}));
  EXPECT_PRED1(Clear, At(d.image, 7, 4));  // the gradient fill is not drawn
  EXPECT_PRED1(Covered, At(d.image, 10, 20));  // the line of an end of unknown kind is, plain
  ASSERT_GE(d.notDrawn.size(), 2u);
  EXPECT_EQ(d.notDrawn[0],
            "shape 1 \"Shaded\": its fill is a gradient (not drawn: the file does not hold its "
            "gradient)");
  EXPECT_EQ(d.notDrawn[1], "shape 2 \"Arrow\": its ends of an unknown kind are drawn plain");
#if !__has_include("host/vector_text.h")  // until the host draws text
  ASSERT_EQ(d.notDrawn.size(), 3u);
  EXPECT_EQ(d.notDrawn[2], "shape 3 \"Label\": text is not drawn");
#endif
  const fiohost::VectorShapes read = ShapesOf({gradient, arrow, text, group});
  EXPECT_FALSE(fiohost::LayerDrawnFaithfully(read.layers[0]));
  EXPECT_TRUE(fiohost::LayerDrawnFaithfully(ShapesOf({inner}).layers[0]));
}

// A black stroke of the stored width, not filled.
DrawnShapePlan BlackLine(double width) {
  DrawnShapePlan s;
  s.filled = 0;
  s.fill = {0, 0, 0, 0};
  s.stroke = {1, 0, 0, 0};
  s.strokeWidth = width;
  return s;
}

// Arrowhead ends at their stored sizes in drawn stroke widths, dashes in
// stored widths, object shapes through their transform; worked out by hand.
TEST(HostVectorDraw, ArrowheadsDashesAndTransforms) {
  // A line along y = 10.5 from 12 to 25, stored 2.5 wide (drawn 2). Its
  // first end, kind 3 sized 4 and 2: a triangle based across x 12 (y 6.5
  // to 14.5), its tip at 4. Its last, kind 4: the tip at 33, the barbs at
  // 23 (a quarter of the length behind), notched back to 25.
  DrawnShapePlan arrow = BlackLine(2.5);
  arrow.firstCap = 3;
  arrow.lastCap = 4;
  arrow.firstCapSizes[0] = arrow.lastCapSizes[0] = 4;
  arrow.firstCapSizes[1] = arrow.lastCapSizes[1] = 2;
  arrow.nodes = {Node(12, 10.5, 0x4001), Node(25, 10.5)};
  const fiohost::VectorLayerDrawing a = Draw({arrow});
  EXPECT_TRUE(a.notDrawn.empty()) << a.notDrawn[0];
  EXPECT_PRED1(Covered, At(a.image, 8, 10));   // inside the triangle
  EXPECT_PRED1(Clear, At(a.image, 2, 10));     // past its tip
  EXPECT_PRED1(Covered, At(a.image, 11, 7));   // at its base's corner
  EXPECT_PRED1(Clear, At(a.image, 12, 7));     // behind the base: the line is 2 wide
  EXPECT_PRED1(Covered, At(a.image, 30, 10));  // inside the barbed head
  EXPECT_PRED1(Clear, At(a.image, 34, 10));    // past its tip at 33
  EXPECT_PRED1(Covered, At(a.image, 25, 8));   // a barb beside the end, off the line
  EXPECT_GT(At(a.image, 24, 8).a, 200);   // and behind it
  EXPECT_PRED1(Clear, At(a.image, 22, 8));     // behind the barb
  DrawnShapePlan closed = Polygon({{2, 20}, {10, 20}, {10, 28}});
  closed.lastCap = 4;
  closed.lastCapSizes[0] = 8;
  const fiohost::VectorLayerDrawing c = Draw({closed});
  EXPECT_PRED1(Clear, At(c.image, 14, 28));  // a closed outline has no ends
  const fiohost::VectorShapes read = ShapesOf({arrow});
  EXPECT_TRUE(fiohost::LayerDrawnFaithfully(read.layers[0]));

  // Dashes of 1 and 2 stored widths (2 pixels on, 4 off) along y = 20.5
  // from x 2, butt ends.
  DrawnShapePlan dashed = arrow;
  dashed.firstCap = dashed.lastCap = 0;
  dashed.strokeWidth = 2;
  dashed.dashes = {1, 2};
  dashed.nodes = {Node(2, 20.5, 0x4001), Node(38, 20.5)};
  const fiohost::VectorLayerDrawing d = Draw({dashed});
  EXPECT_TRUE(d.notDrawn.empty()) << d.notDrawn[0];
  for (int x : {2, 3, 8, 9, 14, 33}) EXPECT_PRED1(Covered, At(d.image, x, 20)) << x;
  for (int x : {4, 7, 10, 13, 34, 37}) EXPECT_PRED1(Clear, At(d.image, x, 20)) << x;

  // A square 10..20 rotated a quarter turn about 15, 15 by its transform
  // is the same square; moved by 10, 0 it lies at 20..30.
  DrawnShapePlan square = Polygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}});
  square.type = FIO_SHAPE_RECTANGLE;
  square.object = true;
  square.stroked = 0;
  square.stroke = {0, 0, 0, 0};
  square.fill = {1, 9, 9, 9};
  const double moved[6] = {0, -1, 40, 1, 0, 0};  // x' = 40 - y, y' = x
  std::copy(moved, moved + 6, square.transform);
  const fiohost::VectorLayerDrawing t = Draw({square});
  EXPECT_PRED1(Covered, At(t.image, 25, 15));
  EXPECT_PRED1(Clear, At(t.image, 15, 15));
}

// A stroke of subpaths that do not move, or of segments of no length, is
// drawn without them (the stroker overran its counts on them).
TEST(HostVectorDraw, SegmentsOfNoLengthAreLeftOut) {
  DrawnShapePlan s = BlackLine(2.5);
  s.nodes = {Node(5, 5, 0x4001), Node(5, 5), Node(5, 5),
             Node(5, 15.5, 0x4001), Node(5, 15.5), Node(20, 15.5), Node(20, 15.5)};
  const fiohost::VectorLayerDrawing d = Draw({s});
  EXPECT_TRUE(d.notDrawn.empty()) << d.notDrawn[0];
  EXPECT_PRED1(Covered, At(d.image, 12, 15));
  EXPECT_PRED1(Clear, At(d.image, 5, 5));
}

// Hostile shapes, built as the host holds them: each drawing ends soon,
// within its bounds, and says what it left out.
fiohost::VectorShape PathShape(std::vector<fiohost::VectorNode> nodes, double width) {
  fiohost::VectorShape s;
  s.shapeIndex = 1;
  s.shapeType = FIO_SHAPE_PATH_FIRST;
  s.name = "Hostile";
  s.stroked = s.filled = true;
  s.stroke.style = s.fill.style = FIO_PAINT_SOLID;
  s.antialias = true;
  s.strokeWidth = width;
  s.miterLimit = 10;
  s.nodes = std::move(nodes);
  return s;
}

fiohost::VectorNode N(double x, double y, uint32_t flags = 0) { return {x, y, x, y, x, y, flags}; }

fiohost::VectorShape Ends(fiohost::VectorShape s, double length, double halfWidth) {
  s.firstCap = s.lastCap = 4;
  s.firstCapLength = s.lastCapLength = length;
  s.firstCapWidth = s.lastCapWidth = halfWidth;
  return s;
}

fiohost::VectorShape Dashes(fiohost::VectorShape s, std::vector<double> lengths) {
  s.dashes = std::move(lengths);
  return s;
}

TEST(HostVectorDraw, HostileShapesStayBounded) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    fiohost::VectorShape shape;
    const char* named;  // part of what the drawing says, "" when drawn
  };
  std::vector<fiohost::VectorNode> zigzag;
  for (int i = 0; i < 40000; ++i) zigzag.push_back(N(i % 40, (i * 7) % 30, i == 0 ? 1 : 0));
  std::vector<fiohost::VectorNode> manySubpaths;
  for (int i = 0; i < 20000; ++i) manySubpaths.push_back(N(i % 40, i % 30, (i % 2) ? 0 : 1));
  const Case cases[] = {
      {"40000 nodes in one subpath", PathShape(zigzag, 1), "more points than the rasteriser"},
      // Stroked subpath by subpath: drawn.
      {"20000 two-node subpaths", PathShape(manySubpaths, 1), ""},
      {"a stroke of 1e300", PathShape({N(0, 0, 1), N(40, 30)}, 1e300), ""},
      // Clamped to 12000 and drawn; with the widest stroke its miters
      // reach beyond what the rasteriser takes.
      {"coordinates of 1e308", PathShape({N(-1e308, -1e308, 1), N(1e308, 1e308), N(0, 1e308)}, 3),
       ""},
      {"coordinates of 1e308, a stroke of 1e300",
       PathShape({N(-1e308, -1e308, 1), N(1e308, 1e308), N(0, 1e308)}, 1e300),
       "its stroke is not drawn: it reaches further than the rasteriser draws"},
      {"NaN coordinates", PathShape({N(nan, 0, 1), N(10, 10), N(0, 10)}, 1), "not numbers"},
      {"a NaN width", PathShape({N(0, 0, 1), N(10, 10)}, nan), "not numbers"},
      {"arrowheads of NaN and 1e308", Ends(PathShape({N(0, 0, 1), N(10, 10)}, 2), nan, 1e308),
       "an arrowhead's size is not a positive number"},
      {"arrowheads of 1e308", Ends(PathShape({N(0, 0, 1), N(10, 10)}, 2), 1e308, 1e308), ""},
      {"dashes of NaN", Dashes(PathShape({N(0, 0, 1), N(10, 10)}, 2), {nan, 1}),
       "its dash lengths are not numbers: drawn solid"},
      {"dashes of 1e-300", Dashes(PathShape({N(0, 0, 1), N(10, 10)}, 2), {1e-300, 1e-300}),
       "too short to draw: drawn solid"},
      {"dashes of 0.2 on 40000 nodes", Dashes(PathShape(zigzag, 1), {0.2, 0.2}),
       "its dashes are too many to draw: drawn solid"},
      // Subpaths of one point, open and closed, and of points closer than
      // the stroker's 1/64 pixel.
      {"an open subpath of one point", PathShape({N(5, 5, 1), N(5, 5)}, 3), ""},
      {"a closed subpath of one point", PathShape({N(5, 5, 1), N(5, 5), N(5, 5, 0x8000)}, 3), ""},
      {"an open subpath within 1/64 pixel", PathShape({N(5, 5, 1), N(5.001, 5), N(5, 5.001)}, 3),
       ""},
      {"a closed subpath within 1/64 pixel",
       PathShape({N(5, 5, 1), N(5.001, 5), N(5, 5.001, 0x8000)}, 3), ""},
      {"a subpath ending in segments of no length",
       PathShape({N(5, 5, 1), N(10, 5), N(10, 5), N(10, 5.001)}, 3), ""},
  };
  for (const Case& c : cases) {
    fiohost::VectorLayerShapes layer;
    layer.shapes.push_back(c.shape);
    const auto t0 = std::chrono::steady_clock::now();
    const fiohost::VectorLayerDrawing d = fiohost::DrawVectorLayer(layer, kWidth, kHeight);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(seconds, 20) << c.what;  // a hang guard, not a speed test
    if (*c.named) {
      ASSERT_EQ(d.notDrawn.size(), 1u) << c.what;
      EXPECT_NE(d.notDrawn[0].find(c.named), std::string::npos) << c.what << ": " << d.notDrawn[0];
    } else {
      EXPECT_TRUE(d.notDrawn.empty()) << c.what << ": " << d.notDrawn[0];
    }
  }
  // Deep groups: the shapes inside are drawn, whatever the depth.
  fiohost::VectorLayerShapes deep;
  for (uint32_t i = 1; i <= 64; ++i) {
    fiohost::VectorShape g;
    g.shapeIndex = i;
    g.groupIndex = i - 1;
    g.depth = i - 1;
    g.shapeType = FIO_SHAPE_GROUP;
    deep.shapes.push_back(g);
  }
  deep.shapes.push_back(PathShape({N(0, 0, 1), N(40, 0), N(40, 30), N(0, 30, 0x8000)}, 1));
  EXPECT_EQ(fiohost::DrawVectorLayer(deep, kWidth, kHeight).drawn, 1u);
  // The work bound: paths covering the canvas, more of them than the
  // bound allows, stop being drawn once it is spent.
  fiohost::VectorDrawBudget budget;
  budget.pixels = 10 * uint64_t(kWidth) * kHeight;
  fiohost::VectorLayerShapes many;
  for (int i = 0; i < 20; ++i)
    many.shapes.push_back(PathShape({N(0, 0, 1), N(40, 0), N(40, 30), N(0, 30, 0x8000)}, 0));
  const fiohost::VectorLayerDrawing d = fiohost::DrawVectorLayer(many, kWidth, kHeight, &budget);
  EXPECT_EQ(d.drawn, 10u);
  ASSERT_EQ(d.notDrawn.size(), 10u);
  EXPECT_NE(d.notDrawn[0].find("work bound"), std::string::npos) << d.notDrawn[0];
}

}  // namespace

namespace gradients {

// A rectangle over the whole canvas (40 x 30), filled with the gradient.
fiohost::VectorShape Shaded(const fiohost::VectorGradient& g) {
  fiohost::VectorShape s;
  s.shapeIndex = 1;
  s.shapeType = FIO_SHAPE_PATH_FIRST;
  s.name = "Shaded";
  s.filled = true;
  s.antialias = true;
  s.fill.style = FIO_PAINT_GRADIENT;
  s.fill.hasGradient = true;
  s.fill.gradient = g;
  s.nodes = {{0, 0, 0, 0, 0, 0, FIO_NODE_STARTS_SUBPATH},
             {40, 0, 40, 0, 40, 0, 0},
             {40, 30, 40, 30, 40, 30, 0},
             {0, 30, 0, 30, 0, 30, FIO_NODE_CLOSES_SUBPATH}};
  return s;
}

fiohost::VectorGradient BlackToWhite(uint16_t kind, double angle, bool invert) {
  fiohost::VectorGradient g;
  g.kind = kind;
  g.angle = angle;
  g.invert = invert;
  g.colours = {{0, 50, 0, 0, 0, 0}, {100, 50, 255, 255, 255, 0}};
  g.opacities = {{0, 50, 0, 0, 0, 100}, {100, 50, 0, 0, 0, 100}};
  return g;
}

fiohost::RgbaImage DrawOne(const fiohost::VectorShape& s) {
  fiohost::VectorLayerShapes layer;
  layer.shapes = {s};
  fiohost::VectorLayerDrawing d = fiohost::DrawVectorLayer(layer, kWidth, kHeight);
  EXPECT_EQ(d.drawn, 1u);
  EXPECT_TRUE(d.notDrawn.empty()) << d.notDrawn[0];
  return std::move(d.image);
}

// Worked out by hand: a linear gradient runs from half a pixel inside the
// box (y 0.5) to half a pixel inside its far side (29.5), sampled at pixel
// centres; angle 180 runs down, 0 up, invert swaps the ends.
TEST(HostVectorDraw, LinearGradientsAcrossTheBox) {
  struct Row {
    double angle;
    bool invert;
    int top, middle, bottom;  // red of rows 0, 14, 29
  };
  for (const Row& r : {Row{180, false, 0, 123, 255}, Row{0, false, 255, 132, 0},
                       Row{180, true, 255, 132, 0}}) {
    SCOPED_TRACE(r.angle + r.invert);
    const fiohost::RgbaImage im = DrawOne(Shaded(BlackToWhite(FIO_GRADIENT_LINEAR, r.angle, r.invert)));
    EXPECT_EQ(At(im, 3, 0), (Px{r.top, r.top, r.top, 255}));
    EXPECT_EQ(At(im, 30, 14).r, r.middle);
    EXPECT_EQ(At(im, 30, 29).r, r.bottom);
    EXPECT_EQ(At(im, 0, 14), At(im, 39, 14));  // across the bands: one colour
  }
}

// On a canvas of 16 bits (a 16-bit file's drawn layers) a gradient paints
// the same colours, each sample times 257.
TEST(HostVectorDraw, GradientOnASixteenBitCanvas) {
  fiohost::VectorLayerShapes layer;
  layer.shapes = {Shaded(BlackToWhite(FIO_GRADIENT_LINEAR, 180, false))};
  const fiohost::RgbaImage narrow = fiohost::DrawVectorLayer(layer, kWidth, kHeight).image;
  const fiohost::VectorLayerDrawing d =
      fiohost::DrawVectorLayer(layer, kWidth, kHeight, nullptr, true);
  ASSERT_EQ(d.drawn, 1u);
  ASSERT_EQ(d.image.wide.size(), narrow.pixels.size());
  for (size_t i = 0; i < narrow.pixels.size(); ++i)
    ASSERT_EQ(d.image.wide[i], narrow.pixels[i] * 257) << "sample " << i;
}

// A radial gradient about its centre (percent of the box) out to the
// box's furthest corner; the first stop's midpoint puts half-way nearer;
// opacity stops fade it.
TEST(HostVectorDraw, RadialGradientWithMidpointAndOpacity) {
  fiohost::VectorGradient g = BlackToWhite(FIO_GRADIENT_RADIAL, 0, false);
  g.centreX = 50;
  g.centreY = 50;  // (20, 15); radius 25 to the corners
  g.colours[0].midpoint = 25;
  g.opacities[1].opacity = 0;
  const fiohost::RgbaImage im = DrawOne(Shaded(g));
  EXPECT_EQ(At(im, 20, 15), (Px{0, 0, 0, 255}));
  // (26, 15): 6 from the centre, t 0.24: 0.48 of the way to white; alpha
  // 1 - 0.24.
  EXPECT_NEAR(At(im, 26, 15).r, 122, 1);
  EXPECT_NEAR(At(im, 26, 15).a, 194, 1);
  EXPECT_EQ(At(im, 0, 0).a, 0);
  EXPECT_EQ(At(im, 20, 5), At(im, 30, 15));  // 10 from the centre both
}

// A stroke takes its gradient over the shape's box widened by half its
// width; kinds and forms no file shows, and gradients the file does not
// hold, are not drawn and not taken as faithful.
TEST(HostVectorDraw, GradientStrokesAndWhatIsNotDrawn) {
  fiohost::VectorShape line = Shaded(BlackToWhite(FIO_GRADIENT_LINEAR, 90, false));
  line.filled = false;
  line.stroked = true;
  line.strokeWidth = 4;  // drawn 3.5 wide; the box 3 .. 37 across
  line.stroke = line.fill;
  line.fill = {};
  line.nodes = {{5, 10, 5, 10, 5, 10, FIO_NODE_STARTS_SUBPATH}, {35, 10, 35, 10, 35, 10, 0}};
  const fiohost::RgbaImage im = DrawOne(line);
  EXPECT_EQ(At(im, 5, 10).r, 15);   // t (5.5 - 3.5) / 33
  EXPECT_EQ(At(im, 34, 10).r, 240);  // t (34.5 - 3.5) / 33
  EXPECT_EQ(At(im, 20, 5).a, 0);
  EXPECT_TRUE(fiohost::DrawnFaithfully(line));

  fiohost::VectorShape rectangular = Shaded(BlackToWhite(1, 0, false));
  fiohost::VectorShape repeating = Shaded(BlackToWhite(FIO_GRADIENT_LINEAR, 0, false));
  repeating.fill.gradient.repeats = 2;
  fiohost::VectorShape missing = Shaded(BlackToWhite(FIO_GRADIENT_LINEAR, 0, false));
  missing.fill.hasGradient = false;
  for (const fiohost::VectorShape& s : {rectangular, repeating, missing}) {
    EXPECT_FALSE(fiohost::DrawnFaithfully(s));
    fiohost::VectorLayerShapes layer;
    layer.shapes = {s};
    const fiohost::VectorLayerDrawing d = fiohost::DrawVectorLayer(layer, kWidth, kHeight);
    ASSERT_EQ(d.notDrawn.size(), 1u);
    EXPECT_EQ(d.notDrawn[0].rfind("shape 1 \"Shaded\": its fill is a gradient (not drawn: ", 0), 0u)
        << d.notDrawn[0];
    EXPECT_EQ(At(d.image, 20, 15).a, 0);
  }
}

// The host's copy takes the gradient and texture block when the record's
// size covers it, and leaves it out of a record of the first size.
TEST(HostVectorDraw, CopyTakesGradientsWhenTheRecordHoldsThem) {
  const FioGradientStop stops[3] = {{0, 50, 1, 2, 3, 0}, {100, 40, 4, 5, 6, 0}, {100, 50, 0, 0, 0, 77}};
  FioGradient g{};
  g.size = FIO_GRADIENT_SIZE;
  g.index = 4;
  g.name = "Grau";
  g.kind = FIO_GRADIENT_RADIAL;
  g.invert = 1;
  g.centreX = 27;
  g.centreY = 23;
  g.colourStopCount = 2;
  g.colourStops = stops;
  g.opacityStopCount = 1;
  g.opacityStops = stops + 2;
  FioShape s{};
  s.size = FIO_SHAPE_SIZE;
  s.shapeType = FIO_SHAPE_RECTANGLE;
  s.fillStyle = FIO_PAINT_GRADIENT;
  s.fillGradient = &g;
  s.strokeStyle = FIO_PAINT_TEXTURE;
  s.strokeTexture = "Corel_15_023";
  const fiohost::VectorShape v = fiohost::CopyShape(s);
  ASSERT_TRUE(v.fill.hasGradient);
  EXPECT_EQ(v.fill.gradient.name, "Grau");
  EXPECT_EQ(v.fill.gradient.kind, FIO_GRADIENT_RADIAL);
  EXPECT_TRUE(v.fill.gradient.invert);
  EXPECT_EQ(v.fill.gradient.centreX, 27);
  ASSERT_EQ(v.fill.gradient.colours.size(), 2u);
  EXPECT_EQ(v.fill.gradient.colours[1].midpoint, 40);
  EXPECT_EQ(v.fill.gradient.colours[1].blue, 6);
  ASSERT_EQ(v.fill.gradient.opacities.size(), 1u);
  EXPECT_EQ(v.fill.gradient.opacities[0].opacity, 77);
  EXPECT_EQ(v.stroke.texture, "Corel_15_023");
  s.size = FIO_SHAPE_SIZE_FIRST;
  const fiohost::VectorShape first = fiohost::CopyShape(s);
  EXPECT_FALSE(first.fill.hasGradient);
  EXPECT_EQ(first.stroke.texture, "");
}

}  // namespace gradients
