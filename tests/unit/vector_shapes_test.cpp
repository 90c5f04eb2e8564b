// kFioAction 29: the shapes of vector layers, one event a shape, decoded
// from fixtures stored as real files store them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/limits.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/module_harness.h"
#include "tests/support/psp_blocks.h"
#include "tests/support/shape_blocks.h"

namespace k32psp {
namespace {

using Bytes = std::vector<uint8_t>;
using test::DrawnShapePlan;
using test::LayerPlan;

// A gradient as the host saw it, with copies of its name and stops.
struct SeenGradient {
  alignas(8) FioGradient record{};
  bool given = false;
  std::string name;
  std::vector<FioGradientStop> colours, opacities;
};

SeenGradient CopyGradient(const FioGradient* g) {
  SeenGradient seen;
  if (!g) return seen;
  seen = {*g, true, g->name ? g->name : "", {}, {}};
  if (g->colourStops) seen.colours.assign(g->colourStops, g->colourStops + g->colourStopCount);
  if (g->opacityStops)
    seen.opacities.assign(g->opacityStops, g->opacityStops + g->opacityStopCount);
  return seen;
}

// A shape event as the host saw it, with copies of what its pointers held.
struct SeenShape {
  FioShape record;
  std::string name, text, font;
  std::vector<FioShapeNode> nodes;
  SeenGradient strokeGradient, fillGradient;
  std::string strokeTexture, fillTexture;
  std::vector<double> dashes;
  std::vector<FioTextRun> runs;
  std::vector<std::string> runFonts;
};

struct Seen {
  std::vector<SeenShape> shapes;
  std::vector<uint32_t> otherEvents;
  int32_t stopAfter = -1;
};
Seen* g_seen;

int32_t FIOCALL Record(uint32_t event, void* data, uint32_t, uint32_t) {
  Seen& s = *g_seen;
  if (event != ShapeEvent) {
    s.otherEvents.push_back(event);
    return 1;
  }
  const FioShape* r = static_cast<const FioShape*>(data);
  SeenShape seen{*r, r->name ? r->name : "", r->text ? r->text : "",
                 r->fontName ? r->fontName : "", {}, {}, {}, "", "", {}, {}, {}};
  if (r->nodes) seen.nodes.assign(r->nodes, r->nodes + r->nodeCount);
  seen.strokeGradient = CopyGradient(r->strokeGradient);
  seen.fillGradient = CopyGradient(r->fillGradient);
  if (r->strokeTexture) seen.strokeTexture = r->strokeTexture;
  if (r->fillTexture) seen.fillTexture = r->fillTexture;
  if (r->dashes) seen.dashes.assign(r->dashes, r->dashes + r->dashCount);
  if (r->textRuns) seen.runs.assign(r->textRuns, r->textRuns + r->textRunCount);
  for (const FioTextRun& run : seen.runs) seen.runFonts.push_back(run.fontName ? run.fontName : "");
  s.shapes.push_back(seen);
  return int32_t(s.shapes.size()) - 1 == s.stopAfter ? 0 : 1;
}

// table: a top-level block (the gradient table) before the layer bank.
Bytes File(uint16_t major, const std::vector<LayerPlan>& layers, const Bytes& table = {}) {
  test::PspWriter w(major, 0);
  test::ImageAttributes a;
  a.width = 40;
  a.height = 30;
  a.bitDepth = 24;
  a.compression = test::kCompressionNone;
  a.layerCount = uint16_t(layers.size());
  test::AddImageAttributes(w, a);
  w.Bytes(table.data(), table.size());
  test::AddLayerBankOf(w, layers, test::kCompressionNone);
  return w.bytes();
}

int32_t ShapesOf(const Bytes& bytes, Seen* seen, int32_t selector = -1) {
  test::TempFile file(bytes);
  HGLOBAL record = test::GetFileDataAt(file.path());
  g_seen = seen;
  const int32_t result = kFioAction(record, kActionVectorShapes, &Record, 7, selector);
  test::ReleaseRecord(record);
  return result;
}

LayerPlan Vector(const std::vector<DrawnShapePlan>& shapes, uint16_t major = 8) {
  return test::VectorLayer("Vector 1", test::DrawnVectorExtension(shapes, major));
}

// A closed triangle: black stroke of 2.5, red fill, round join.
DrawnShapePlan Triangle() {
  DrawnShapePlan s;
  s.name = "Triangle";
  s.strokeWidth = 2.5;
  s.join = 1;
  s.firstCap = 3;
  s.lastCap = 4;
  s.miterLimit = 15;
  s.stroke = {1, 0, 0, 0};
  s.fill = {1, 200, 16, 32};
  s.nodes = {{10, 5, 10, 5, 10, 5, 0x4001},
             {30, 25, 28, 20, 32, 27, 0x4300},
             {10, 25, 10, 25, 10, 25, 0xC000}};
  return s;
}

class VectorShapesTest : public test::LeakCheckedTest {};

TEST_F(VectorShapesTest, PathGeometryAndPaintAsStored) {
  Seen seen;
  LayerPlan raster = test::RasterLayer("Background", {0, 0, 40, 30}, 24, 1);
  ASSERT_EQ(ShapesOf(File(8, {raster, Vector({Triangle()})}), &seen), 1);
  ASSERT_EQ(seen.shapes.size(), 1u);
  EXPECT_TRUE(seen.otherEvents.empty());
  const SeenShape& s = seen.shapes[0];
  const FioShape& r = s.record;
  EXPECT_EQ(r.size, uint32_t(FIO_SHAPE_SIZE));
  EXPECT_EQ(r.strokeGradient, nullptr);
  EXPECT_EQ(r.fillTexture, nullptr);
  EXPECT_EQ(r.dashCount, 0u);
  EXPECT_EQ(r.dashes, nullptr);
  EXPECT_EQ(r.textRunCount, 0u);
  EXPECT_EQ(r.layerIndex, 2);
  EXPECT_EQ(r.shapeIndex, 1u);
  EXPECT_EQ(r.groupIndex, 0u);
  EXPECT_EQ(r.depth, 0u);
  EXPECT_EQ(r.shapeType, 2);
  EXPECT_EQ(r.shapeFlags, 5u);
  EXPECT_EQ(s.name, "Triangle");
  EXPECT_EQ(r.stroked, 1);
  EXPECT_EQ(r.filled, 1);
  EXPECT_EQ(r.antialias, 1);
  EXPECT_EQ(r.strokeWidth, 2.5);
  EXPECT_EQ(r.firstCap, 3);
  EXPECT_EQ(r.lastCap, 4);
  EXPECT_EQ(r.join, 1);
  EXPECT_EQ(r.miterLimit, 15);
  EXPECT_EQ(r.strokeStyle, FIO_PAINT_SOLID);
  EXPECT_EQ(r.fillStyle, FIO_PAINT_SOLID);
  EXPECT_EQ((std::vector<int>{r.fillRed, r.fillGreen, r.fillBlue}), (std::vector<int>{200, 16, 32}));
  EXPECT_EQ((std::vector<int>{r.strokeRed, r.strokeGreen, r.strokeBlue}), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(r.hasTransform, 0);
  EXPECT_EQ(r.transform[0], 1);
  EXPECT_EQ(r.transform[4], 1);
  EXPECT_EQ(r.text, nullptr);
  ASSERT_EQ(s.nodes.size(), 3u);
  EXPECT_EQ(s.nodes[1].x, 30);
  EXPECT_EQ(s.nodes[1].y, 25);
  EXPECT_EQ(s.nodes[1].inX, 28);
  EXPECT_EQ(s.nodes[1].inY, 20);
  EXPECT_EQ(s.nodes[1].outX, 32);
  EXPECT_EQ(s.nodes[1].outY, 27);
  EXPECT_EQ(s.nodes[0].flags, 0x4001u);
  EXPECT_EQ(s.nodes[2].flags & FIO_NODE_CLOSES_SUBPATH, FIO_NODE_CLOSES_SUBPATH);
}

// Paint kinds: none, a gradient (no colour), a rectangle drawn as an
// object with its rectangle and transform.
TEST_F(VectorShapesTest, PaintKindsAndObjectShapes) {
  DrawnShapePlan outline = Triangle();
  outline.filled = 0;
  outline.fill = {};
  DrawnShapePlan gradient = Triangle();
  gradient.stroke = {2};
  DrawnShapePlan ellipse = Triangle();
  ellipse.type = FIO_SHAPE_RECTANGLE;
  ellipse.name = "New Rectangle";
  ellipse.object = true;
  ellipse.objectRect[0] = 4.5;
  ellipse.objectRect[1] = 3.5;
  ellipse.objectRect[2] = 27;
  ellipse.objectRect[3] = 19;
  ellipse.transform[2] = 6;
  ellipse.transform[5] = -2;
  Seen seen;
  ASSERT_EQ(ShapesOf(File(9, {Vector({outline, gradient, ellipse}, 9)}), &seen), 1);
  ASSERT_EQ(seen.shapes.size(), 3u);
  EXPECT_EQ(seen.shapes[0].record.fillStyle, 0);
  EXPECT_EQ(seen.shapes[0].record.filled, 0);
  EXPECT_EQ(seen.shapes[1].record.strokeStyle, FIO_PAINT_GRADIENT);
  EXPECT_EQ(seen.shapes[1].record.strokeRed, 0);
  const FioShape& e = seen.shapes[2].record;
  EXPECT_EQ(e.shapeType, FIO_SHAPE_RECTANGLE);
  EXPECT_EQ(seen.shapes[2].nodes.size(), 3u);
  EXPECT_EQ(e.shapeIndex, 3u);
  EXPECT_EQ(e.hasTransform, 1);
  EXPECT_EQ((std::vector<double>(e.objectRect, e.objectRect + 4)),
            (std::vector<double>{4.5, 3.5, 27, 19}));
  EXPECT_EQ((std::vector<double>(e.transform, e.transform + 6)),
            (std::vector<double>{1, 0, 6, 0, 1, -2}));
}

// The two gradients of the gradient table (written before the layer bank
// as real files store it), decoded by hand: a radial one of three colours
// and two opacities, an inverted linear one at 180 degrees.
std::vector<test::GradientPlan> TwoGradients() {
  test::GradientPlan radial;
  radial.name = "Corel_06_001";
  radial.kind = FIO_GRADIENT_RADIAL;
  radial.centreX = 20;
  radial.centreY = 23;
  radial.colours = {{20, 50, 0, 0, 0}, {64, 36, 0x6b, 0x6b, 0x6b}, {100, 50, 255, 255, 255}};
  radial.opacities = {{0, 80, 0, 0, 0, 100}, {100, 50, 0, 0, 0, 23}};
  test::GradientPlan linear;
  linear.kind = FIO_GRADIENT_LINEAR;
  linear.invert = 1;
  linear.centreX = linear.centreY = 0;
  linear.angle = 180;
  linear.colours = {{0, 50, 255, 255, 0}, {100, 50, 0, 0, 0}};
  linear.opacities = {{0, 50, 0, 0, 0, 100}, {100, 50, 0, 0, 0, 100}};
  return {radial, linear};
}

TEST_F(VectorShapesTest, GradientAndTexturePaintsFromTheTable) {
  DrawnShapePlan ring = Triangle();
  ring.stroke = {2, 0, 0, 0};
  ring.fill = {9, 10, 20, 30};
  ring.fillTexture = "Corel_15_023";
  DrawnShapePlan bar = Triangle();
  bar.stroke = {2, 0, 0, 0};
  bar.strokeGradient = 7;  // an index the table does not hold
  bar.fill = {2, 0, 0, 0};
  bar.fillGradient = 1;
  Seen seen;
  ASSERT_EQ(ShapesOf(File(12, {Vector({ring, bar}, 12)}, test::GradientTableBank(TwoGradients(), 12)),
                     &seen),
            1);
  ASSERT_EQ(seen.shapes.size(), 2u);
  const SeenShape& r = seen.shapes[0];
  ASSERT_TRUE(r.strokeGradient.given);
  const FioGradient& g = r.strokeGradient.record;
  EXPECT_EQ(g.size, uint32_t(FIO_GRADIENT_SIZE));
  EXPECT_EQ(g.index, 0u);
  EXPECT_EQ(r.strokeGradient.name, "Corel_06_001");
  EXPECT_EQ(g.kind, FIO_GRADIENT_RADIAL);
  EXPECT_EQ(g.invert, 0);
  EXPECT_EQ(g.repeats, 0);
  EXPECT_EQ((std::vector<int32_t>{g.centreX, g.centreY, g.focusX, g.focusY}),
            (std::vector<int32_t>{20, 23, 20, 23}));
  ASSERT_EQ(r.strokeGradient.colours.size(), 3u);
  const FioGradientStop& grey = r.strokeGradient.colours[1];
  EXPECT_EQ((std::vector<int>{grey.location, grey.midpoint, grey.red, grey.green, grey.blue}),
            (std::vector<int>{64, 36, 0x6b, 0x6b, 0x6b}));
  ASSERT_EQ(r.strokeGradient.opacities.size(), 2u);
  const FioGradientStop& end = r.strokeGradient.opacities[1];
  EXPECT_EQ((std::vector<int>{end.location, end.midpoint, end.opacity}),
            (std::vector<int>{100, 50, 23}));
  EXPECT_EQ(r.strokeTexture, "");
  // Solid colour and texture together: the colour and the texture's name.
  EXPECT_EQ(r.record.fillStyle, 9);
  EXPECT_EQ((std::vector<int>{r.record.fillRed, r.record.fillGreen, r.record.fillBlue}),
            (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(r.fillTexture, "Corel_15_023");
  EXPECT_FALSE(r.fillGradient.given);

  const SeenShape& b = seen.shapes[1];
  EXPECT_FALSE(b.strokeGradient.given);  // not in the table
  ASSERT_TRUE(b.fillGradient.given);
  EXPECT_EQ(b.fillGradient.record.index, 1u);
  EXPECT_EQ(b.fillGradient.name, "");
  EXPECT_EQ(b.fillGradient.record.kind, FIO_GRADIENT_LINEAR);
  EXPECT_EQ(b.fillGradient.record.invert, 1);
  const double angle = b.fillGradient.record.angle;
  EXPECT_EQ(angle, 180);
  EXPECT_EQ(b.fillGradient.colours.size(), 2u);
}

// A table whose stop count goes beyond its bytes is not read: its
// gradients are not reported, and the shapes stand.
TEST_F(VectorShapesTest, DamagedGradientTableReportsNoGradient) {
  std::vector<test::GradientPlan> gradients = TwoGradients();
  gradients[1].declaredColours = 0xFFFF;
  DrawnShapePlan ring = Triangle();
  ring.stroke = {2, 0, 0, 0};
  Seen seen;
  ASSERT_EQ(ShapesOf(File(12, {Vector({ring}, 12)}, test::GradientTableBank(gradients, 12)), &seen),
            1);
  ASSERT_EQ(seen.shapes.size(), 1u);
  EXPECT_EQ(seen.shapes[0].record.strokeStyle, FIO_PAINT_GRADIENT);
  EXPECT_FALSE(seen.shapes[0].strokeGradient.given);
}

// Each end's byte and two sizes after its cap kind (an arrowhead's length
// and half width: v8-tension stores 4, 1, 4.0, 2.0 at offsets 15 to 32 of
// its head), and the dash lengths after block 19's chunk (v6-sin: count 2
// at offset 41, then u32 1 and u32 5).
TEST_F(VectorShapesTest, ArrowheadEndsAndDashesAsStored) {
  DrawnShapePlan arrow = Triangle();
  arrow.firstCap = 4;
  arrow.firstCapSized = 1;
  arrow.firstCapSizes[0] = 4;
  arrow.firstCapSizes[1] = 2;
  arrow.lastCap = 3;
  arrow.lastCapSizes[0] = 0.5;
  arrow.lastCapSizes[1] = 0.25;
  arrow.dashes = {1, 5, 3, 2};
  Seen seen;
  ASSERT_EQ(ShapesOf(File(6, {Vector({arrow, Triangle()}, 6)}), &seen), 1);
  ASSERT_EQ(seen.shapes.size(), 2u);
  const FioShape& a = seen.shapes[0].record;
  EXPECT_EQ((std::vector<int>{a.firstCap, a.firstCapSized, a.lastCap, a.lastCapSized}),
            (std::vector<int>{4, 1, 3, 0}));
  EXPECT_EQ((std::vector<double>{a.firstCapLength, a.firstCapWidth, a.lastCapLength,
                                 a.lastCapWidth}),
            (std::vector<double>{4, 2, 0.5, 0.25}));
  EXPECT_EQ(a.dashCount, 4u);
  EXPECT_EQ(seen.shapes[0].dashes, (std::vector<double>{1, 5, 3, 2}));
  // The nodes after the lengths are read where they are.
  ASSERT_EQ(seen.shapes[0].nodes.size(), 3u);
  EXPECT_EQ(seen.shapes[0].nodes[1].x, 30);
  EXPECT_EQ(seen.shapes[1].record.dashCount, 0u);
  EXPECT_EQ(seen.shapes[1].record.firstCapLength, 1);
}

TEST_F(VectorShapesTest, TextCharactersFontAndPosition) {
  DrawnShapePlan text;
  text.type = 1;
  text.name = "Text";
  text.text = std::u32string(U"H\u00e9\u20ac\U0001F600\r2") + char32_t(0) + char32_t(0xD800) +
              char32_t(0x110000);
  text.font = "Arial Black";
  text.weight = 700;
  text.fontSize = 20.5;
  text.x = 681;
  text.y = 526;
  text.alignment = 1;
  text.transform[0] = 0.75;
  text.transform[2] = 40;
  text.stroke = {};
  text.fill = {1, 0x5a, 0x98, 0xf8};
  for (uint16_t major : {uint16_t(7), uint16_t(12)}) {
    SCOPED_TRACE(major);
    Seen seen;
    ASSERT_EQ(ShapesOf(File(major, {Vector({text}, major)}), &seen), 1);
    ASSERT_EQ(seen.shapes.size(), 1u);
    const SeenShape& s = seen.shapes[0];
    EXPECT_EQ(s.record.shapeType, 1);
    // A code of 0 is dropped; a surrogate and a code beyond Unicode become U+FFFD.
    EXPECT_EQ(s.text, "H\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\r2\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(s.record.textLength, s.text.size());
    EXPECT_EQ(s.font, "Arial Black");
    EXPECT_EQ(s.record.fontWeight, 700);
    // Versions before 8 store the size as an integer.
    EXPECT_EQ(s.record.fontSize, major >= 8 ? 20.5 : 20);
    EXPECT_EQ(s.record.textX, 681);
    EXPECT_EQ(s.record.textY, 526);
    EXPECT_EQ(s.record.textAlignment, 1);
    EXPECT_EQ(s.record.hasTransform, 1);
    EXPECT_EQ(s.record.transform[0], 0.75);
    EXPECT_EQ(s.record.transform[2], 40);
    EXPECT_EQ(s.record.strokeStyle, 0);
    EXPECT_EQ(s.record.fillStyle, FIO_PAINT_SOLID);
    EXPECT_EQ(s.record.fillBlue, 0xf8);
    EXPECT_EQ(s.record.nodeCount, 0u);
  }
}

// Runs of fonts as the editor stores them (the values of v12-splash's
// "The Fisherman\rin" and v8-icon2's outline): each font element begins a
// run at the characters after it, with its own size, paints, letter
// spacing and outline; what each version stores of them.
TEST_F(VectorShapesTest, TextRunsWithSpacingAndOutline) {
  DrawnShapePlan text;
  text.type = 1;
  text.name = "Text";
  text.text = U"Fish\r\u00e9n";
  text.font = "Arial";
  text.weight = 700;
  text.fontSize = 26;
  text.stroke = {1, 0, 0, 0};
  text.fill = {1, 0x36, 0x1e, 0x1e};
  text.fontDetails.letterSpacing = 25;
  text.fontDetails.outlined = 1;
  text.fontDetails.outlineWidth = 0.4324;
  DrawnShapePlan::FontChange change;
  change.at = 4;  // before the line break
  change.font.name = "Verdana";
  change.font.size = 22;
  change.font.flags = 0x1c;
  change.font.tracking = 3;
  change.font.leading = -0.1;
  change.font.autoKern = 0;
  change.font.filled = 0;
  change.font.join = 2;
  change.font.miterLimit = 6;
  change.font.stroke = {1, 0xbe, 0xc6, 0xf8};
  change.font.fill = {};
  text.fontChanges = {change};
  for (uint16_t major : {uint16_t(6), uint16_t(7), uint16_t(12)}) {
    SCOPED_TRACE(major);
    Seen seen;
    ASSERT_EQ(ShapesOf(File(major, {Vector({text}, major)}), &seen), 1);
    ASSERT_EQ(seen.shapes.size(), 1u);
    const SeenShape& s = seen.shapes[0];
    EXPECT_EQ(s.text, "Fish\r\xc3\xa9n");
    ASSERT_EQ(s.record.textRunCount, 2u);
    ASSERT_EQ(s.runs.size(), 2u);
    EXPECT_EQ(s.runFonts, (std::vector<std::string>{"Arial", "Verdana"}));
    const FioTextRun& a = s.runs[0];
    const FioTextRun& b = s.runs[1];
    EXPECT_EQ(a.textOffset, 0u);
    EXPECT_EQ(a.textBytes, 4u);
    EXPECT_EQ(b.textOffset, 4u);
    EXPECT_EQ(b.textBytes, 4u);  // "\r", two bytes of e acute, "n"
    EXPECT_EQ(a.fontWeight, 700);
    EXPECT_EQ(b.fontWeight, 400);
    EXPECT_EQ(a.fontFlags, 0x18u);
    EXPECT_EQ(b.fontFlags, 0x1cu);
    EXPECT_EQ(a.fontSize, 26);
    EXPECT_EQ(b.fontSize, 22);
    EXPECT_EQ(a.fontSizeInPoints, major >= 8 ? 1 : 0);
    EXPECT_EQ(a.outlineStyle, FIO_PAINT_SOLID);
    EXPECT_EQ(a.fillStyle, FIO_PAINT_SOLID);
    EXPECT_EQ(a.fillRed, 0x36);
    EXPECT_EQ(b.outlineBlue, 0xf8);
    EXPECT_EQ(b.fillStyle, 0);
    // The outline, in every version from 6.
    EXPECT_EQ(a.outlined, 1);
    EXPECT_EQ(a.filled, 1);
    EXPECT_EQ(a.antialias, 1);
    EXPECT_EQ(a.outlineWidth, 0.4324);
    EXPECT_EQ(b.outlined, 0);
    EXPECT_EQ(b.filled, 0);
    EXPECT_EQ(b.join, 2);
    EXPECT_EQ(b.miterLimit, 6);
    // The spacing, from version 7.
    const bool spacing = major >= 7;
    EXPECT_EQ(a.letterSpacing, spacing ? 25 : 0);
    EXPECT_EQ(b.tracking, spacing ? 3 : 0);
    EXPECT_EQ(b.leading, spacing ? -0.1 : 0);
    EXPECT_EQ(a.autoKern, 1);
    EXPECT_EQ(b.autoKern, spacing ? 0 : 1);
    // The shape's own font fields are the first run's.
    EXPECT_EQ(s.font, "Arial");
    EXPECT_EQ(s.record.fillRed, 0x36);
  }
}

// A group before what it holds, nested groups with their depth (the shapes
// after the group's block, as real files store them, or inside it), a
// shape type without a body, and the selector.
TEST_F(VectorShapesTest, GroupsNestAndSelectorPicksALayer) {
  for (bool inside : {false, true}) {
    SCOPED_TRACE(inside);
    DrawnShapePlan inner;
    inner.type = 5;
    inner.name = "Inner";
    inner.children = {Triangle()};
    inner.childrenInside = inside;
    DrawnShapePlan outer = inner;
    outer.name = "Outer";
    outer.children = {Triangle(), inner};
    DrawnShapePlan later;
    later.type = 7;
    later.name = "Later";
    Seen seen;
    ASSERT_EQ(ShapesOf(File(8, {Vector({outer, later})}), &seen), 1);
    ASSERT_EQ(seen.shapes.size(), 5u);
    std::vector<std::string> names;
    std::vector<uint32_t> groups, depths;
    for (const SeenShape& s : seen.shapes) {
      names.push_back(s.name);
      groups.push_back(s.record.groupIndex);
      depths.push_back(s.record.depth);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Outer", "Triangle", "Inner", "Triangle", "Later"}));
    EXPECT_EQ(groups, (std::vector<uint32_t>{0, 1, 1, 3, 0}));
    EXPECT_EQ(depths, (std::vector<uint32_t>{0, 1, 1, 2, 0}));
    EXPECT_EQ(seen.shapes[4].record.shapeType, 7);
  }
  const Bytes bytes = File(8, {Vector({Triangle(), Triangle()}), Vector({Triangle()})});
  Seen seen;
  ASSERT_EQ(ShapesOf(bytes, &seen), 1);
  ASSERT_EQ(seen.shapes.size(), 3u);
  EXPECT_EQ(seen.shapes[2].record.layerIndex, 2);
  EXPECT_EQ(seen.shapes[2].record.shapeIndex, 1u);

  Seen second;
  ASSERT_EQ(ShapesOf(bytes, &second, 2), 1);
  ASSERT_EQ(second.shapes.size(), 1u);
  EXPECT_EQ(second.shapes[0].record.layerIndex, 2);

  Seen stopped;
  stopped.stopAfter = 1;
  EXPECT_EQ(ShapesOf(bytes, &stopped), 0);
  EXPECT_EQ(stopped.shapes.size(), 2u);
}

// Counts beyond what the block holds (or a dash list beyond the limit) fail
// before anything is allocated for them; a file without vector layers and a version 3 file report nothing.
TEST_F(VectorShapesTest, DamagedCountsFailAndOtherFilesReportNothing) {
  DrawnShapePlan nodes = Triangle();
  nodes.declaredNodes = 0x7FFFFFFF;
  DrawnShapePlan elements;
  elements.type = 1;
  elements.text = U"ab";
  elements.declaredElements = 0x40000000;
  DrawnShapePlan dashes = Triangle();
  dashes.dashes = {1, 1};
  dashes.declaredDashes = 0x40000000;
  DrawnShapePlan manyDashes = Triangle();
  manyDashes.dashes.assign(kMaxShapeDashes + 1, 1);
  for (const DrawnShapePlan& bad : {nodes, elements, dashes, manyDashes}) {
    Seen seen;
    EXPECT_EQ(ShapesOf(File(8, {Vector({bad})}), &seen), 0);
    EXPECT_TRUE(seen.shapes.empty());
  }
  Seen none;
  EXPECT_EQ(ShapesOf(File(8, {test::RasterLayer("R", {0, 0, 4, 2}, 24, 1)}), &none), 1);
  EXPECT_TRUE(none.shapes.empty());
  Seen v4;
  EXPECT_EQ(ShapesOf(File(4, {test::VectorLayer("V", test::VectorExtensionV4({{}}))}), &v4), 0);
  EXPECT_TRUE(v4.shapes.empty());
}

}  // namespace
}  // namespace k32psp
