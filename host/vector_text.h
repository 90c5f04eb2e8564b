// Text shapes drawn: the characters shaped with HarfBuzz in the font
// fontconfig chooses (host/font_choice.h), their outlines from FreeType
// filled with antialiasing in the text's colour, laid out at the anchor with
// the stored alignment and size and mapped by the shape's transform.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <vector>

#include "host/font_choice.h"
#include "host/vector_draw.h"
#include "host/vector_shapes.h"

namespace fiohost {

// One run of the text's characters in one font and paint.
struct TextRun {
  size_t begin = 0, end = 0;  // bytes of TextShape::text
  std::string fontName;
  int32_t fontWeight = 400;
  double fontSize = 0;  // the em, in canvas pixels before the transform
  bool filled = false;  // a solid fill
  Rgba8 fill;
  bool outlined = false;  // a solid outline, stroked along the glyphs' outlines
  Rgba8 outline;
  double outlineWidth = 0;  // pixels
  StrokeJoin join = StrokeJoin::kMiter;
  double miterLimit = 10;
  double letterSpacing = 0;  // thousandths of the em added after each character
  bool kerning = true;       // the font's kerning applies
};

// What drawing a text takes of a text shape.
struct TextShape {
  std::string text;  // UTF-8; code 13 (and 10) break lines
  std::string fontName;
  int32_t fontWeight = 400;  // 400 regular, 700 bold
  double fontSize = 0;       // the em, in canvas pixels before the transform
  int32_t x = 0, y = 0;      // the anchor: on the first line's baseline
  uint8_t alignment = 0;     // 0 left, 1 centre, 2 right of the anchor
  // x' = a x + b y + tx, y' = c x + d y + ty: a, b, tx, c, d, ty.
  std::array<double, 6> transform{1, 0, 0, 0, 1, 0};
  bool filled = false;  // a solid fill
  uint8_t red = 0, green = 0, blue = 0;
  bool antialias = true;
  // The runs of the text; none: the whole text in the font and fill above.
  std::vector<TextRun> runs;
};

// A text shape's fields: its runs (each font element's font, size, fill,
// outline and letter spacing), else the first font's name, weight, size and
// fill. A size stored in points is made pixels at the file's resolution
// (VectorShape::pixelsPerInch).
TextShape TextShapeOf(const VectorShape& shape);

enum class TextDrawStatus {
  kDrawn,        // every glyph that falls on the canvas painted
  kNothing,      // nothing to paint (no characters, no solid fill, off the canvas)
  kNoFont,       // no font found, or its file cannot be read
  kUnbounded,    // beyond the host's bounds: size, transform or coverage
};

struct TextDrawing {
  TextDrawStatus status = TextDrawStatus::kNothing;
  FontChoice font;  // the first run's
  bool syntheticBold = false;  // bold asked, the chosen face regular: outlines emboldened
  uint32_t glyphs = 0;         // glyphs painted
  std::string why;             // for any status but kDrawn
};

// Host bounds on one text's drawing: the em after the transform, and the
// pixels its glyphs may cover, summed, as a multiple of the canvas (real text
// covers a fraction of it; a crafted one could repeat huge glyphs).
inline constexpr double kMaxTextEmPixels = 1 << 16;
inline constexpr uint64_t kMaxTextCoverageCanvases = 64;

// Draws the text over the canvas: run by run in its font, each fill colour's
// glyphs' coverage (the union of their outlines) painted once, then each
// outlined glyph stroked through the canvas.
TextDrawing DrawText(const TextShape& text, VectorCanvas* canvas);

// The vector drawing's text: false, with why, when the shape is not drawn
// whole.
bool DrawTextShape(const VectorShape& shape, VectorCanvas* canvas, std::string* why);

// The fonts the text shapes of the layers (all when empty) are drawn with,
// once each font named and font used, in file order.
std::vector<FontChoice> TextFontChoices(const VectorShapes& shapes,
                                        const std::vector<int32_t>& layers = {});

// The substitutions among them: "text font Arial drawn with Liberation
// Sans", "text font Foo: no font found"; nothing for a font installed.
std::vector<std::string> TextFontNotes(const VectorShapes& shapes,
                                       const std::vector<int32_t>& layers = {});

}  // namespace fiohost
