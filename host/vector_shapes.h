// The host's own copy of a file's vector shapes, from one kFioAction 29 read
// (the module's records are valid only during each event): per vector layer
// its shapes in file order, a group before the shapes it holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "include/k32psp_fio.h"

namespace fiohost {

class Document;

// One node of a path, as FioShapeNode gives it (canvas pixels, y down).
struct VectorNode {
  double x = 0, y = 0;
  double inX = 0, inY = 0;    // control point of the segment before it
  double outX = 0, outY = 0;  // control point of the segment after it
  uint32_t flags = 0;         // FIO_NODE_* and the stored node kind bits
};

// A gradient as FioGradient gives it, its stops copied.
struct VectorGradientStop {
  uint16_t location = 0;  // percent along the gradient
  uint16_t midpoint = 50;  // percent towards the next stop where the value is half-way
  uint8_t red = 0, green = 0, blue = 0;
  uint8_t opacity = 100;  // opacity stops: percent
};
struct VectorGradient {
  std::string name;
  uint16_t kind = FIO_GRADIENT_LINEAR;  // FIO_GRADIENT_*, or what else the file stores
  uint16_t repeats = 0;
  bool invert = false;
  int32_t centreX = 50, centreY = 50;  // percent of the painted box
  int32_t focusX = 50, focusY = 50;
  double angle = 0;  // degrees
  std::vector<VectorGradientStop> colours;
  std::vector<VectorGradientStop> opacities;
};

// A paint as FioShape gives it: FIO_PAINT_* flags, the colour of a solid
// one, the gradient of a gradient one (when the file holds it), the name of
// a texture.
struct VectorPaint {
  uint16_t style = 0;
  uint8_t red = 0, green = 0, blue = 0, extra = 0;
  bool hasGradient = false;
  VectorGradient gradient;
  std::string texture;
  bool solid() const { return (style & FIO_PAINT_SOLID) != 0; }
  bool isGradient() const { return style == FIO_PAINT_GRADIENT; }
};

// One run of a text's characters in one font, as FioTextRun gives it.
struct VectorTextRun {
  uint32_t textOffset = 0, textBytes = 0;  // bytes of VectorShape::text
  std::string fontName;
  int32_t fontWeight = 400;
  uint32_t fontFlags = 0;
  double fontSize = 0;
  bool fontSizeInPoints = false;
  VectorPaint outline, fill;
  bool outlined = false, filled = true, antialias = true;
  double outlineWidth = 0;
  double letterSpacing = 0;  // thousandths of the em after each character
  double tracking = 0, leading = 0;  // as stored
  double miterLimit = 0;
  uint8_t join = 0;
  bool autoKern = true;
  uint8_t runAlignment = 0;
};

// Every FioShape field, its strings and nodes copied.
struct VectorShape {
  int32_t layerIndex = 0;
  uint32_t shapeIndex = 0;  // from 1 over the layer's shapes, nested ones included
  uint32_t groupIndex = 0;  // shapeIndex of the group holding it, 0: none
  uint32_t depth = 0;       // groups around it
  uint16_t shapeType = 0;   // FIO_SHAPE_*, or what else the file stores
  bool stroked = false;
  bool filled = false;
  uint32_t shapeFlags = 0;
  std::string name;
  std::vector<VectorNode> nodes;
  VectorPaint stroke;
  VectorPaint fill;
  bool antialias = false;
  uint8_t firstCap = 0, lastCap = 0, join = 0;
  double strokeWidth = 0;
  double miterLimit = 0;
  std::string text;  // UTF-8
  std::string fontName;
  int32_t fontWeight = 0;
  double fontSize = 0;
  bool fontSizeInPoints = false;  // else pixels
  double pixelsPerInch = 72;      // the file's resolution, for sizes in points
  int32_t textX = 0, textY = 0;
  uint8_t textAlignment = 0;
  bool hasTransform = false;
  // x' = a x + b y + tx, y' = c x + d y + ty: a, b, tx, c, d, ty.
  std::array<double, 6> transform{1, 0, 0, 0, 1, 0};
  std::array<double, 4> objectRect{};  // left, top, width, height (object shapes)
  // Stroke ends (cap kinds 3 and 4: arrowheads, their length and half width
  // in stroke widths) and the dash lengths (empty: solid), when the
  // module's record holds them.
  bool firstCapSized = false, lastCapSized = false;
  double firstCapLength = 0, firstCapWidth = 0;
  double lastCapLength = 0, lastCapWidth = 0;
  std::vector<double> dashes;
  std::vector<VectorTextRun> runs;     // text: one a font element (modules that report them)

  bool isPath() const {
    return (shapeType >= FIO_SHAPE_PATH_FIRST && shapeType <= FIO_SHAPE_PATH_LAST) ||
           shapeType == FIO_SHAPE_RECTANGLE;
  }
  bool isText() const { return shapeType == FIO_SHAPE_TEXT; }
  bool isGroup() const { return shapeType == FIO_SHAPE_GROUP; }
};

// The shapes of one vector layer, in file order.
struct VectorLayerShapes {
  int32_t layerIndex = 0;  // as action 26 announces the layer
  std::vector<VectorShape> shapes;
  // The positions in shapes of those the group with this shapeIndex holds
  // directly (0: those of the layer itself), in file order.
  std::vector<size_t> Children(uint32_t groupIndex) const;
};

// What one read copied.
struct VectorShapes {
  int32_t result = 0;  // kFioAction 29's result (1: every shape reported)
  bool complete = false;  // result 1 and nothing beyond the host's bounds
  // Why the copy is not complete ("" when it is).
  std::string shortfall;
  std::vector<VectorLayerShapes> layers;  // in file order, only layers with shapes
  // The layer with this layerIndex, or null.
  const VectorLayerShapes* Find(int32_t layerIndex) const;
};

// The host's bounds on a copy: a file cannot hold more nodes than its bytes
// allow (55 bytes a node), but the host keeps its memory well below what a
// 32-bit process has for the pictures besides.
inline constexpr uint64_t kMaxVectorShapeBytes = 256ull << 20;
inline constexpr uint32_t kMaxVectorShapes = 1u << 20;

// One kFioAction 29 on the document's record for the layers the selector
// admits.
VectorShapes ReadVectorShapes(FioModule& module, Document& doc,
                              int32_t selector = FIO_SELECT_ALL_LAYERS);

// The copy of one FioShape event (exposed for the tests).
VectorShape CopyShape(const FioShape& s);

}  // namespace fiohost
