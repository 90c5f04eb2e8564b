// Vector layers drawn by the host: a layer's shapes (host/vector_shapes.h)
// painted onto a transparent canvas of the image's size with FreeType's
// outline rasteriser (antialiased coverage) and stroker. Paths are drawn
// with their solid or gradient (host/vector_paint.h) fill and stroke; text
// is drawn by host/vector_text.h
// when the build has it; what is not drawn is named.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/flatten.h"
#include "host/vector_shapes.h"

namespace fiohost {

// A path as the rasteriser takes it: subpaths of lines and curves, in
// canvas pixels (y down).
struct VectorPath {
  enum class Op : uint8_t { kMove, kLine, kQuad, kCubic, kClose };
  struct Step {
    Op op;
    double x[3], y[3];  // the control points, then the end point (as many as the op takes)
  };
  std::vector<Step> steps;
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void QuadTo(double cx, double cy, double x, double y);
  void CubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
  void Close();
};

// The stroke of a path. Caps and joins as the rasteriser knows them.
enum class StrokeCap : uint8_t { kButt, kRound, kSquare };
enum class StrokeJoin : uint8_t { kMiter, kRound, kBevel };
struct StrokeStyle {
  double width = 1;
  StrokeCap cap = StrokeCap::kButt;
  StrokeJoin join = StrokeJoin::kMiter;
  double miterLimit = 10;
};

struct Rgba8 {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

class GradientShader;  // host/vector_paint.h

// Pixels of coverage the drawing of one file may compute at most (the
// canvas pixels each path's box covers, summed): a file's
// shapes cannot make the host work beyond this (several seconds' work),
// whatever their number or size.
inline constexpr uint64_t kMaxVectorDrawPixels = 1ull << 30;
// Coordinates beyond this many pixels are clamped to it before drawing,
// stroke widths to kMaxVectorStrokeWidth; an outline reaching beyond
// kMaxVectorExtent is not drawn: FreeType's rasteriser, in a 32-bit
// process, works without end on outlines past about 16384 pixels.
inline constexpr double kMaxVectorCoordinate = 12000;
inline constexpr double kMaxVectorStrokeWidth = 4000;
inline constexpr double kMaxVectorExtent = 16000;

// One vector layer being drawn: a transparent 8-bit RGBA canvas, each
// filled or stroked path composited over what is there. Its work is bounded
// (kMaxVectorDrawPixels); what goes beyond is not drawn and says so.
// What the drawing of one file may still compute, shared by its layers.
struct VectorDrawBudget {
  uint64_t pixels = kMaxVectorDrawPixels;
};

class VectorCanvas {
 public:
  // budget: shared with the file's other layers; null: the canvas's own.
  // wide: 16 bits a sample (RgbaImage::wide), each span composited at 16
  // bits, for the pictures of a 16-bit read.
  VectorCanvas(int32_t width, int32_t height, VectorDrawBudget* budget = nullptr,
               bool wide = false);
  ~VectorCanvas();
  VectorCanvas(const VectorCanvas&) = delete;
  VectorCanvas& operator=(const VectorCanvas&) = delete;

  // False, with why, when the path could not be drawn (too many points for
  // the rasteriser, coordinates that are not numbers, the work bound).
  // evenOdd: the even-odd rule, else non-zero winding.
  bool Fill(const VectorPath& path, Rgba8 colour, bool antialias, bool evenOdd, std::string* why);
  bool Stroke(const VectorPath& path, const StrokeStyle& style, Rgba8 colour, bool antialias,
              std::string* why);
  // Composites a colour at coverage 0 to 255 over pixels x .. x + length - 1
  // of row y (clipped to the canvas): for drawers with their own coverage.
  void PaintSpan(int32_t y, int32_t x, int32_t length, uint8_t coverage, Rgba8 colour);
  // While set (not null), Fill and Stroke take each pixel's colour from
  // the shader instead of their colour argument.
  void SetShader(const GradientShader* shader) { shader_ = shader; }
  const GradientShader* shader() const { return shader_; }
  // PaintSpan with each pixel's colour from the shader.
  void PaintShadedSpan(int32_t y, int32_t x, int32_t length, uint8_t coverage,
                       const GradientShader& shader);

  int32_t width() const { return image_.width; }
  int32_t height() const { return image_.height; }
  RgbaImage Take() { return std::move(image_); }

 private:
  void PaintWideSpan(int32_t y, int64_t from, int64_t to, uint8_t coverage, Rgba8 colour);
  struct Raster;
  RgbaImage image_;
  VectorDrawBudget ownBudget_;
  VectorDrawBudget* budget_;
  std::unique_ptr<Raster> raster_;
  const GradientShader* shader_ = nullptr;
};

// What drawing one layer gave: shapes drawn, and each one not drawn (or
// drawn only in part) with why ("shape 2 \"Text\": text is not drawn").
struct VectorLayerDrawing {
  int32_t layerIndex = 0;
  RgbaImage image;  // the canvas's size, straight RGBA (8 bits, or 16 in wide when asked)
  size_t drawn = 0;
  std::vector<std::string> notDrawn;
};

// Draws the layer's shapes, in file order, onto a transparent canvas of
// width x height. budget: shared by the file's layers (null: the layer's own);
// wide: at 16 bits a sample.
VectorLayerDrawing DrawVectorLayer(const VectorLayerShapes& layer, int32_t width, int32_t height,
                                   VectorDrawBudget* budget = nullptr, bool wide = false);

// The path of a path shape: its nodes' subpaths, segments curved where a
// control point differs from its node, closed where the node says so.
VectorPath ShapePath(const VectorShape& shape);

// Whether the host draws the shape as the editor does, as measured on the
// corpus (docs/vector-drawing.md): paths with solid paints or the gradients
// the host draws, and plain ends.
// Groups are; text and other kinds are not (yet).
bool DrawnFaithfully(const VectorShape& shape);

// The vector layers a flattening draws (ReadSession::vectorLayers): the
// file's shapes, and what the last flattening that painted drew of them.
struct VectorLayerUse {
  VectorShapes shapes;
  bool faithfulOnly = false;  // draw only layers LayerDrawnFaithfully accepts
  size_t drawn = 0;           // vector layers painted
  std::vector<std::string> notDrawn;  // "layer 3: shape 2 \"Text\": text is not drawn"
};

// Whether every shape of the layer is drawn faithfully.
bool LayerDrawnFaithfully(const VectorLayerShapes& layer);

// Whether the flattening draws the visible vector layer with this
// layerIndex: its shapes were all read, and (faithfulOnly) every one is
// drawn faithfully. why: what keeps it from being drawn.
bool VectorLayerDrawn(const VectorLayerUse* use, int32_t layerIndex, std::string* why = nullptr);

// One vector layer drawn as a raster layer of the canvas's size (for the
// layered documents, `--layers` and the sheet); empty image when the layer
// has no shapes or use is null.
VectorLayerDrawing DrawnVectorLayer(const VectorLayerUse* use, int32_t layerIndex, int32_t width,
                                    int32_t height, bool wide = false);

}  // namespace fiohost
