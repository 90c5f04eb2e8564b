// A sample whose vector layer holds one shape of each kind as real files
// store them: a path, an ellipse and a rectangle drawn as objects, a text
// and a group.
#include <algorithm>

#include "tests/support/fixtures.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/psp_blocks.h"
#include "tests/support/shape_blocks.h"

namespace k32psp::test {

K32PSP_FIXTURE("v8_vector_shapes.psp",
               "version 8: a raster layer under a vector layer of a path, an ellipse, a "
               "rectangle, a text and a group") {
  DrawnShapePlan path;
  path.name = "Line";
  path.filled = 0;
  path.strokeWidth = 2;
  path.stroke = {1, 0, 0, 128};
  path.nodes = {{2, 2, 2, 2, 2, 2, 0x4001}, {30, 20, 30, 20, 30, 20, 0x4000}};
  DrawnShapePlan ellipse;
  ellipse.type = 3;
  ellipse.name = "New Ellipse";
  ellipse.object = true;
  ellipse.stroked = 0;
  ellipse.fill = {1, 255, 246, 193};
  const double rect[4] = {4, 4, 16, 12};
  std::copy(rect, rect + 4, ellipse.objectRect);
  ellipse.nodes = {{12, 4, 7.58, 4, 16.42, 4, 0x4301},
                   {20, 10, 20, 6.69, 20, 13.31, 0x4300},
                   {12, 16, 16.42, 16, 7.58, 16, 0x4300},
                   {4, 10, 4, 13.31, 4, 6.69, 0xC300}};
  DrawnShapePlan rectangle = ellipse;
  rectangle.type = 6;
  rectangle.name = "New Rectangle";
  rectangle.fill = {1, 0, 160, 0};
  const double square[4] = {22, 2, 8, 8};
  std::copy(square, square + 4, rectangle.objectRect);
  rectangle.nodes = {{22, 2, 22, 2, 22, 2, 0x4001},
                     {30, 2, 30, 2, 30, 2, 0x4000},
                     {30, 10, 30, 10, 30, 10, 0x4000},
                     {22, 10, 22, 10, 22, 10, 0xC000}};
  DrawnShapePlan text;
  text.type = 1;
  text.name = "Text";
  text.text = U"Hi\u00e9";
  text.font = "Arial";
  text.weight = 700;
  text.fontSize = 9;
  text.x = 16;
  text.y = 22;
  text.alignment = 1;
  text.fill = {1, 255, 255, 255};
  DrawnShapePlan group;
  group.type = 5;
  group.name = "Group";
  group.children = {path};
  PspWriter w(8, 0);
  ImageAttributes a;
  a.width = 32;
  a.height = 24;
  a.bitDepth = 24;
  a.compression = kCompressionNone;
  a.layerCount = 2;
  AddImageAttributes(w, a);
  AddLayerBankOf(w,
                 {RasterLayer("Background", {0, 0, 32, 24}, 24, 4),
                  VectorLayer("Vector 1",
                              DrawnVectorExtension({path, ellipse, rectangle, text, group}))},
                 kCompressionNone);
  return w.bytes();
}

K32PSP_FIXTURE("v12_vector_gradients.psp",
               "version 12: a vector layer of a rectangle filled with a linear gradient and "
               "an ellipse stroked with a radial one, from the file's gradient table") {
  GradientPlan linear;
  linear.name = "Yellow to black";
  linear.angle = 180;
  linear.colours = {{0, 50, 255, 255, 0}, {50, 50, 255, 0, 0}, {100, 50, 0, 0, 0}};
  linear.opacities = {{0, 50, 0, 0, 0, 100}, {100, 50, 0, 0, 0, 100}};
  GradientPlan radial = linear;
  radial.name = "Grey rings";
  radial.kind = 3;
  radial.colours = {{20, 50, 0, 0, 0}, {64, 50, 0x6b, 0x6b, 0x6b}, {100, 50, 255, 255, 255}};
  DrawnShapePlan bar;
  bar.type = 6;
  bar.name = "New Rectangle";
  bar.object = true;
  bar.stroked = 0;
  bar.fill = {2, 0, 0, 0};
  const double rect[4] = {4.5, 2.5, 11, 19};
  std::copy(rect, rect + 4, bar.objectRect);
  bar.nodes = {{4.5, 2.5, 4.5, 2.5, 4.5, 2.5, 0x4001},
               {15.5, 2.5, 15.5, 2.5, 15.5, 2.5, 0x4000},
               {15.5, 21.5, 15.5, 21.5, 15.5, 21.5, 0x4000},
               {4.5, 21.5, 4.5, 21.5, 4.5, 21.5, 0xC000}};
  DrawnShapePlan ring;
  ring.type = 3;
  ring.name = "New Ellipse";
  ring.object = true;
  ring.filled = 0;
  ring.strokeWidth = 3;
  ring.stroke = {2, 0, 0, 0};
  ring.strokeGradient = 1;
  const double circle[4] = {18, 2, 12, 12};
  std::copy(circle, circle + 4, ring.objectRect);
  ring.nodes = {{24, 2, 20.69, 2, 27.31, 2, 0x4301},
                {30, 8, 30, 4.69, 30, 11.31, 0x4300},
                {24, 14, 27.31, 14, 20.69, 14, 0x4300},
                {18, 8, 18, 11.31, 18, 4.69, 0xC300}};
  PspWriter w(12, 0);
  ImageAttributes a;
  a.width = 32;
  a.height = 24;
  a.bitDepth = 24;
  a.compression = kCompressionNone;
  a.layerCount = 1;
  AddImageAttributes(w, a);
  w.Bytes(GradientTableBank({linear, radial}, 12));
  AddLayerBankOf(w, {VectorLayer("Vector 1", DrawnVectorExtension({bar, ring}, 12))},
                 kCompressionNone);
  return w.bytes();
}

}  // namespace k32psp::test
