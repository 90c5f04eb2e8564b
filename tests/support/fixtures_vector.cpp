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

}  // namespace k32psp::test
