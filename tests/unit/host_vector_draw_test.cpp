// Vector layers drawn by the host: shapes stored as real files store them,
// read back through kFioAction 29 and drawn, checked at points worked out
// by hand; what is not drawn is named; hostile shapes stay bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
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
  // stroke of 4 along y = 28 from x 12 to 28, butt ends.
  DrawnShapePlan line;
  line.type = 6;
  line.object = true;
  line.filled = 0;
  line.fill = {0, 0, 0, 0};
  line.stroke = {1, 250, 250, 0};
  line.strokeWidth = 1;
  line.nodes = {Node(12, 28.5, 0x4001), Node(28, 28.5)};
  const fiohost::VectorLayerDrawing d = Draw({path, ellipse, line});
  ASSERT_EQ(d.image.width, kWidth);
  EXPECT_EQ(d.drawn, 3u);
  EXPECT_TRUE(d.notDrawn.empty());
  EXPECT_EQ(At(d.image, 20, 15), (Px{255, 0, 0, 255}));  // inside: the fill
  EXPECT_EQ(At(d.image, 10, 15), (Px{0, 0, 255, 255}));  // on the edge: the stroke
  EXPECT_EQ(At(d.image, 9, 15), (Px{0, 0, 255, 255}));   // 9..11
  EXPECT_EQ(At(d.image, 8, 15).a, 0);                    // beyond it (the ellipse ends at 8)
  EXPECT_EQ(At(d.image, 12, 15), (Px{255, 0, 0, 255}));
  EXPECT_EQ(At(d.image, 5, 15), (Px{0, 200, 0, 255}));   // the ellipse's centre
  EXPECT_EQ(At(d.image, 1, 15).a, 0);                    // left of it
  EXPECT_EQ(At(d.image, 20, 28), (Px{250, 250, 0, 255}));  // the line, pixel row 28
  EXPECT_EQ(At(d.image, 11, 28).a, 0);                    // butt end at x 12
  EXPECT_EQ(At(d.image, 20, 27).a, 0);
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
  EXPECT_EQ(At(miter.image, 22, 7).a, 255);
  EXPECT_EQ(At(bevel.image, 22, 7).a, 0);
  EXPECT_EQ(At(miter.image, 3, 10).a, 0);  // butt end at x 5
  EXPECT_EQ(At(round.image, 3, 10).a, 255);  // a round cap of radius 3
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
  arrow.firstCap = 4;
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
  EXPECT_EQ(At(d.image, 34, 6), (Px{1, 2, 3, 255}));
  EXPECT_EQ(At(d.image, 7, 4).a, 0);  // the gradient fill is not drawn
  EXPECT_EQ(At(d.image, 10, 20).a, 255);  // the arrow's line is, with plain ends
  ASSERT_GE(d.notDrawn.size(), 2u);
  EXPECT_EQ(d.notDrawn[0], "shape 1 \"Shaded\": its fill is a gradient (not drawn)");
  EXPECT_EQ(d.notDrawn[1], "shape 2 \"Arrow\": its arrowhead ends are drawn plain");
#if !__has_include("host/vector_text.h")  // until the host draws text
  ASSERT_EQ(d.notDrawn.size(), 3u);
  EXPECT_EQ(d.notDrawn[2], "shape 3 \"Label\": text is not drawn");
#endif
  const fiohost::VectorShapes read = ShapesOf({gradient, arrow, text, group});
  EXPECT_FALSE(fiohost::LayerDrawnFaithfully(read.layers[0]));
  EXPECT_TRUE(fiohost::LayerDrawnFaithfully(ShapesOf({inner}).layers[0]));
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
