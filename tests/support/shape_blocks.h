// Vector layer extensions with shapes as real files store them (version 6
// and later): paths with their stroke, paints and nodes, text with its
// font and characters, groups. The walk-shaped writer of layer_blocks.h
// fills the bytes it does not read; this one writes values to be read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace k32psp::test {

struct NodePlan {
  double x = 0, y = 0, inX = 0, inY = 0, outX = 0, outY = 0;
  uint16_t flags = 0;
};

struct PaintPlan {
  uint16_t flags = 0;  // 1 solid colour, 2 gradient, 8 texture
  uint8_t red = 0, green = 0, blue = 0;
};

struct DrawnShapePlan {
  uint16_t type = 2;  // 1 text, 2 to 4 and 6 path, 5 group, others without a body
  std::string name = "Path";
  uint32_t shapeFlags = 5;
  // Paths.
  uint8_t stroked = 1, filled = 1, antialias = 1;
  double strokeWidth = 1;
  uint8_t firstCap = 0, lastCap = 0, join = 0;
  double miterLimit = 10;
  bool object = false;  // the 180-byte head of object shapes: rectangle and transform
  double objectRect[4] = {0, 0, 0, 0};
  double transform[6] = {1, 0, 0, 0, 1, 0};
  PaintPlan stroke, fill;
  std::vector<NodePlan> nodes;
  int64_t declaredNodes = -1;  // a node count other than nodes.size()
  // Text (a font element, then one element a character).
  std::u32string text;
  std::string font = "Sans";
  int32_t weight = 400;
  double fontSize = 12;
  uint8_t fontSizeUnit = 1;  // versions 8 and later: 1 points, 0 pixels
  int32_t x = 0, y = 0;
  uint8_t alignment = 0;
  int64_t declaredElements = -1;  // an element count other than the elements written
  // The font element's spacing (versions 7 and later) and outline (6 and
  // later), as the editor stores them.
  struct FontPlan {
    std::string name = "Sans";
    int32_t weight = 400;
    double size = 12;
    uint32_t flags = 0x18;
    double letterSpacing = 0, tracking = 0, leading = 0;
    uint8_t autoKern = 1;
    uint8_t outlined = 0, filled = 1;
    double outlineWidth = 1;
    uint8_t join = 0;
    double miterLimit = 10;
    PaintPlan stroke, fill;
  };
  FontPlan fontDetails;  // the first font's: its name, weight, size and paints from the fields above
  // Further font elements, each before the character at `at`.
  struct FontChange {
    size_t at = 0;
    FontPlan font;
  };
  std::vector<FontChange> fontChanges;
  // Groups: the shapes follow the group's block, which holds only their
  // count (as real files store them), or lie inside it.
  std::vector<DrawnShapePlan> children;
  bool childrenInside = false;
};

// The vector extension block (id 13) holding the shapes, in the layout of
// files of major version `major` (6 and later; the font size is an integer
// before version 8).
std::vector<uint8_t> DrawnVectorExtension(const std::vector<DrawnShapePlan>& shapes,
                                          uint16_t major = 8);

}  // namespace k32psp::test
