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

// A gradient of the file's gradient table.
struct GradientStopPlan {
  uint16_t location = 0, midpoint = 50;
  uint8_t red = 0, green = 0, blue = 0;
  uint8_t opacity = 100;  // opacity stops
};
struct GradientPlan {
  std::string name;
  uint16_t kind = 0;  // 0 linear, 3 radial
  uint8_t invert = 0;
  int32_t centreX = 50, centreY = 50;
  double angle = 0;
  uint16_t repeats = 0;
  std::vector<GradientStopPlan> colours, opacities;
  int64_t declaredColours = -1;  // a colour stop count other than colours.size()
};

struct DrawnShapePlan {
  uint16_t type = 2;  // 1 text, 2 to 4 and 6 path, 5 group, others without a body
  std::string name = "Path";
  uint32_t shapeFlags = 5;
  // Paths.
  uint8_t stroked = 1, filled = 1, antialias = 1;
  double strokeWidth = 1;
  uint8_t firstCap = 0, lastCap = 0, join = 0;
  // Each end: the byte after its cap kind and its two sizes.
  uint8_t firstCapSized = 0, lastCapSized = 0;
  double firstCapSizes[2] = {1, 1}, lastCapSizes[2] = {1, 1};
  // Block 19: the dash lengths after its chunk, counted in it.
  std::vector<uint32_t> dashes;
  int64_t declaredDashes = -1;  // a dash count other than dashes.size()
  double miterLimit = 10;
  bool object = false;  // the 180-byte head of object shapes: rectangle and transform
  double objectRect[4] = {0, 0, 0, 0};
  double transform[6] = {1, 0, 0, 0, 1, 0};
  PaintPlan stroke, fill;
  // Their gradients' indices in the file's table, their textures' names.
  uint32_t strokeGradient = 0, fillGradient = 0;
  std::string strokeTexture, fillTexture;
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

// The top-level table bank (id 20) of one gradient table holding the
// gradients, as real files store it before the layer bank.
std::vector<uint8_t> GradientTableBank(const std::vector<GradientPlan>& gradients,
                                       uint16_t major = 8);

}  // namespace k32psp::test
