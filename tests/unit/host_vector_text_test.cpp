// Text shapes drawn: the font fontconfig chooses (the named one, else a
// substitute from Debian's font packages, which the set-up installs), where
// the glyphs land for each alignment, size unit and transform, and hostile
// texts bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "host/document.h"
#include "host/vector_draw.h"
#include "host/vector_shapes.h"
#include "host/vector_text.h"
#include "tests/support/host_shapes.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/module_harness.h"
#include "tests/support/psp_blocks.h"
#include "tests/support/psp_writer.h"
#include "tests/support/shape_blocks.h"

namespace {

using fiohost::TextDrawStatus;
using fiohost::TextShape;

struct FontCase {
  const char* asked;
  int32_t weight;
  const char* used;
  bool substitute;
  int32_t usedWeight;
};

TEST(TextFonts, TheNamedFontOrItsMetricCompatibleSubstitute) {
  const FontCase cases[] = {
      {"DejaVu Sans", 400, "DejaVu Sans", false, 400},
      {"dejavusans", 400, "DejaVu Sans", false, 400},  // case and blanks ignored
      {"Arial", 400, "Liberation Sans", true, 400},
      {"Arial", 700, "Liberation Sans", true, 700},
      // URW's metric-compatible faces come first in fontconfig's aliases.
      {"Times New Roman", 400, "Nimbus Roman", true, 400},
      {"Courier New", 400, "Nimbus Mono PS", true, 400},
      // Not installed, nor aliased: the family without its last words, their
      // weight taken; else fontconfig's default.
      {"Arial Rounded MT Bold", 400, "Liberation Sans", true, 700},
      {"Arial Black", 700, "Liberation Sans", true, 700},
      {"Inkpen2 Chords", 400, "DejaVu Sans", true, 400},
      // Fontconfig's rules give URW's dingbats for it (through fantasy):
      // a face of signs, so sans-serif's instead.
      {"Impact", 400, "DejaVu Sans", true, 400},
  };
  for (const FontCase& c : cases) {
    const fiohost::FontChoice f = fiohost::ChooseFont(c.asked, c.weight);
    EXPECT_TRUE(f.found()) << c.asked;
    EXPECT_EQ(f.asked, c.asked);
    EXPECT_EQ(f.used, c.used) << c.asked;
    EXPECT_EQ(f.substitute, c.substitute) << c.asked;
    EXPECT_EQ(f.weight, c.usedWeight) << c.asked;
  }
  EXPECT_EQ(fiohost::DescribeFontChoice(fiohost::ChooseFont("Arial", 400)),
            "Arial drawn with Liberation Sans");
  EXPECT_EQ(fiohost::DescribeFontChoice(fiohost::ChooseFont("DejaVu Sans", 400)), "DejaVu Sans");
}

// The box of the pixels a drawing painted (x0, y0, x1, y1 inclusive); all -1
// when none.
struct Box {
  int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
};
Box Painted(const fiohost::RgbaImage& image) {
  Box b;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      if (image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 4 + 3] == 0) continue;
      if (b.x0 < 0) b = {x, y, x, y};
      b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
      b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
    }
  return b;
}

TextShape Bar() {
  // "I" in Liberation Sans (Arial's substitute): one upright stem on the
  // baseline, cap height 1409 of 2048 units, the stem from 191 to 385 of an
  // advance of 569.
  TextShape t;
  t.text = "I";
  t.fontName = "Arial";
  t.fontSize = 40;
  t.x = 20;
  t.y = 50;
  t.filled = true;
  t.red = 200, t.green = 10, t.blue = 20;
  return t;
}

fiohost::RgbaImage Draw(const TextShape& t, fiohost::TextDrawing* drawing = nullptr,
                        int width = 120, int height = 80) {
  fiohost::VectorCanvas canvas(width, height);
  const fiohost::TextDrawing d = fiohost::DrawText(t, &canvas);
  if (drawing) *drawing = d;
  return canvas.Take();
}

TEST(TextDrawing, TheGlyphsStandOnTheBaselineAtTheAnchorInTheFillColour) {
  fiohost::TextDrawing d;
  const fiohost::RgbaImage image = Draw(Bar(), &d);
  EXPECT_EQ(d.status, TextDrawStatus::kDrawn);
  EXPECT_EQ(d.glyphs, 1u);
  EXPECT_TRUE(d.font.substitute);
  const Box b = Painted(image);
  // The stem: 20 + 40 * 191 / 2048 = 23.7 to 20 + 40 * 385 / 2048 = 27.5;
  // from 50 - 40 * 1409 / 2048 = 22.5 to the baseline.
  EXPECT_EQ(b.x0, 23);
  EXPECT_EQ(b.x1, 27);
  EXPECT_EQ(b.y0, 22);
  EXPECT_EQ(b.y1, 49);
  const uint8_t* inside = &image.pixels[(size_t(35) * 120 + 25) * 4];
  EXPECT_EQ((std::vector<int>{inside[0], inside[1], inside[2], inside[3]}),
            (std::vector<int>{200, 10, 20, 255}));
  // The stem's edges partly covered: antialiased.
  const int edge = image.pixels[(size_t(35) * 120 + 23) * 4 + 3];
  EXPECT_GT(edge, 0);
  EXPECT_LT(edge, 255);
}

struct PlaceCase {
  const char* what;
  uint8_t alignment;
  std::array<double, 6> transform;
  Box expected;
};

TEST(TextDrawing, AlignmentAndTransformPlaceTheLine) {
  // The advance of "I" at 40 pixels: 11.1; the stem 23.7 to 27.5 when left
  // aligned at 20.
  const PlaceCase cases[] = {
      {"left", 0, {1, 0, 0, 0, 1, 0}, {23, 22, 27, 49}},
      {"centre: the advance's middle at the anchor", 1, {1, 0, 0, 0, 1, 0}, {18, 22, 21, 49}},
      {"right: the advance ends at the anchor", 2, {1, 0, 0, 0, 1, 0}, {12, 22, 16, 49}},
      {"moved", 0, {1, 0, 30, 0, 1, -10}, {53, 12, 57, 39}},
      {"twice as wide", 0, {2, 0, 0, 0, 1, 0}, {47, 22, 54, 49}},
  };
  for (const PlaceCase& c : cases) {
    TextShape t = Bar();
    t.alignment = c.alignment;
    t.transform = c.transform;
    const Box b = Painted(Draw(t));
    EXPECT_EQ(b.x0, c.expected.x0) << c.what;
    EXPECT_EQ(b.y0, c.expected.y0) << c.what;
    EXPECT_EQ(b.x1, c.expected.x1) << c.what;
    EXPECT_EQ(b.y1, c.expected.y1) << c.what;
  }
}

TEST(TextDrawing, LinesBreakAtCode13OneLineHeightApart) {
  TextShape t = Bar();
  t.fontSize = 20;
  t.y = 20;
  t.text = "I\rI";
  const Box b = Painted(Draw(t));
  // The line height of Liberation Sans: 2355 of 2048 units, 23 pixels.
  EXPECT_EQ(b.y0, 20 - 14);
  EXPECT_EQ(b.y1, 20 + 23 - 1);
}

const uint8_t* PixelAt(const fiohost::RgbaImage& image, int x, int y) {
  return &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
}

// Runs as the font elements give them: each in its own font size and
// colour, one after another along the line; the letter spacing after each
// character (thousandths of the em); the outline stroked along the glyphs'
// edges in its own colour, alone when there is no fill.
TEST(TextDrawing, RunsSetTheirOwnSizeColourSpacingAndOutline) {
  fiohost::TextRun red;
  red.fontName = "Arial";
  red.fontSize = 40;
  red.filled = true;
  red.fill = {200, 10, 20, 255};
  {
    // "II": the second stem one advance (11.1) to the right of the first;
    // with a spacing of 500, half an em (20 pixels) more.
    for (const double spacing : {0.0, 500.0}) {
      TextShape t = Bar();
      t.text = "II";
      t.runs = {red};
      t.runs[0].letterSpacing = spacing;
      t.runs[0].end = 2;
      const fiohost::RgbaImage image = Draw(t);
      const int second = 20 + int(std::lround(11.1 + spacing * 40 / 1000)) + 4;
      EXPECT_EQ(PixelAt(image, second + 1, 35)[3], 255) << spacing;
      EXPECT_EQ(PixelAt(image, 36, 35)[3], spacing == 0 ? 255 : 0) << spacing;
    }
  }
  {
    // Two runs: the second twice the size, in blue, after the first's advance.
    TextShape t = Bar();
    t.text = "II";
    fiohost::TextRun blue = red;
    blue.fontSize = 80;
    blue.fill = {0, 0, 255, 255};
    red.end = 1;
    blue.begin = 1;
    blue.end = 2;
    t.runs = {red, blue};
    fiohost::TextDrawing d;
    const fiohost::RgbaImage image = Draw(t, &d, 160, 80);
    EXPECT_EQ(d.status, TextDrawStatus::kDrawn);
    EXPECT_EQ(d.glyphs, 2u);
    EXPECT_EQ((std::vector<int>(PixelAt(image, 25, 35), PixelAt(image, 25, 35) + 4)),
              (std::vector<int>{200, 10, 20, 255}));
    // The blue stem: 31.1 + 80 * 191 / 2048 = 38.6 to 46.2, from 50 - 55 up.
    EXPECT_EQ((std::vector<int>(PixelAt(image, 42, 10), PixelAt(image, 42, 10) + 4)),
              (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(PixelAt(image, 25, 10)[3], 0);
  }
  {
    // An outline 2 pixels wide alone: the stem's edges painted a pixel
    // beyond the fill's, its middle (1.9 pixels from each edge) not.
    TextShape t = Bar();
    fiohost::TextRun outline = red;
    outline.filled = false;
    outline.outlined = true;
    outline.outline = {0, 128, 0, 255};
    outline.outlineWidth = 2;
    t.runs = {outline};
    fiohost::TextDrawing d;
    const fiohost::RgbaImage image = Draw(t, &d);
    EXPECT_EQ(d.status, TextDrawStatus::kDrawn);
    const Box b = Painted(image);
    EXPECT_EQ(b.x0, 22);
    EXPECT_EQ(b.x1, 28);
    EXPECT_EQ(b.y0, 21);
    EXPECT_EQ(b.y1, 50);
    EXPECT_EQ((std::vector<int>(PixelAt(image, 23, 35), PixelAt(image, 23, 35) + 3)),
              (std::vector<int>{0, 128, 0}));
    EXPECT_EQ(PixelAt(image, 25, 35)[3], 0);
    // Beneath a fill the outline is painted over it.
    t.runs[0].filled = true;
    const fiohost::RgbaImage both = Draw(t);
    EXPECT_EQ((std::vector<int>(PixelAt(both, 25, 35), PixelAt(both, 25, 35) + 3)),
              (std::vector<int>{200, 10, 20}));
    EXPECT_EQ((std::vector<int>(PixelAt(both, 23, 35), PixelAt(both, 23, 35) + 3)),
              (std::vector<int>{0, 128, 0}));
  }
}

// Glyphs hold contours of one point (DejaVu Sans has them): such a closed
// subpath is not stroked, and the subpaths after it are (FreeType's stroker,
// given one, overran its buffers).
TEST(TextDrawing, AContourOfOnePointLeavesTheOutlinesAfterItWhole) {
  fiohost::VectorPath path;
  for (int repeat = 0; repeat < 3; ++repeat) {
    path.MoveTo(10, 10);
    path.LineTo(10, 10);
    path.Close();
    path.MoveTo(20, 20 + 20 * repeat);
    path.QuadTo(40, 10 + 20 * repeat, 60, 20 + 20 * repeat);
    path.LineTo(60, 30 + 20 * repeat);
    path.Close();
  }
  fiohost::VectorCanvas canvas(80, 80);
  fiohost::StrokeStyle style;
  style.width = 1;
  std::string why;
  EXPECT_TRUE(canvas.Stroke(path, style, {0, 0, 0, 255}, true, &why)) << why;
  const fiohost::RgbaImage image = canvas.Take();
  for (int repeat = 0; repeat < 3; ++repeat)
    EXPECT_GT(PixelAt(image, 60, 25 + 20 * repeat)[3], 100) << repeat;
  EXPECT_EQ(PixelAt(image, 10, 10)[3], 0);
}

// A file of one vector layer holding the text, at the resolution given.
std::vector<uint8_t> TextFile(const k32psp::test::DrawnShapePlan& text, double resolution) {
  k32psp::test::PspWriter w(8, 0);
  k32psp::test::ImageAttributes a;
  a.width = 120;
  a.height = 80;
  a.bitDepth = 24;
  a.resolution = resolution;
  a.compression = k32psp::test::kCompressionNone;
  a.layerCount = 1;
  k32psp::test::AddImageAttributes(w, a);
  k32psp::test::AddLayerBankOf(
      w, {k32psp::test::VectorLayer("Vector 1", k32psp::test::DrawnVectorExtension({text}))},
      k32psp::test::kCompressionNone);
  return w.bytes();
}

TEST(TextDrawing, AStoredTextShapeIsDrawnInTheVectorLayerSizedByItsUnit) {
  k32psp::test::DrawnShapePlan s;
  s.type = 1;
  s.name = "Text";
  s.text = U"I";
  s.font = "Arial";
  s.x = 20;
  s.y = 50;
  s.fill = {1, 0, 0, 255};
  struct UnitCase {
    uint8_t unit;
    double size, resolution;
    int top;  // 40 pixels in each
  } cases[] = {{0, 40, 144, 22}, {1, 40, 72, 22}, {1, 20, 144, 22}};
  for (const UnitCase& c : cases) {
    s.fontSize = c.size;
    s.fontSizeUnit = c.unit;
    k32psp::test::TempFile file(TextFile(s, c.resolution));
    fiohost::FioModule module = k32psp::test::InProcessModule();
    fiohost::Document doc(module, file.path());
    const fiohost::VectorShapes shapes = fiohost::ReadVectorShapes(module, doc);
    ASSERT_TRUE(shapes.complete);
    const fiohost::VectorShape& shape = shapes.layers.at(0).shapes.at(0);
    EXPECT_EQ(shape.fontSizeInPoints, c.unit == 1);
    const fiohost::VectorLayerDrawing d = fiohost::DrawVectorLayer(shapes.layers[0], 120, 80);
    EXPECT_EQ(d.drawn, 1u);
    EXPECT_TRUE(d.notDrawn.empty());
    const Box b = Painted(d.image);
    EXPECT_EQ(b.y0, c.top) << int(c.unit) << " " << c.size;
    EXPECT_EQ(b.y1, 49);
    const uint8_t* inside = &d.image.pixels[(size_t(35) * 120 + 25) * 4];
    EXPECT_EQ((std::vector<int>{inside[0], inside[1], inside[2], inside[3]}),
              (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(fiohost::TextFontNotes(shapes),
              (std::vector<std::string>{"text font Arial drawn with Liberation Sans"}));
  }
}

struct HostileCase {
  const char* what;
  TextShape text;
  TextDrawStatus status;
};

TEST(TextDrawing, HostileTextsAreBoundedInTimeAndMemory) {
  std::vector<HostileCase> cases;
  auto add = [&](const char* what, TextDrawStatus status, auto change) {
    TextShape t = Bar();
    change(t);
    cases.push_back({what, t, status});
  };
  add("a huge size", TextDrawStatus::kUnbounded, [](TextShape& t) { t.fontSize = 1e9; });
  add("a huge scale", TextDrawStatus::kUnbounded,
      [](TextShape& t) { t.transform = {1e7, 0, 0, 0, 1e7, 0}; });
  add("a size that is not a number", TextDrawStatus::kUnbounded,
      [](TextShape& t) { t.fontSize = std::nan(""); });
  add("an infinite transform", TextDrawStatus::kUnbounded,
      [](TextShape& t) { t.transform[2] = INFINITY; });
  add("far off the canvas", TextDrawStatus::kNothing,
      [](TextShape& t) { t.transform[2] = 1e300; });
  add("flattened to nothing", TextDrawStatus::kNothing,
      [](TextShape& t) { t.transform = {0, 0, 5, 0, 0, 5}; });
  add("no size", TextDrawStatus::kNothing, [](TextShape& t) { t.fontSize = 0; });
  add("no fill", TextDrawStatus::kNothing, [](TextShape& t) { t.filled = false; });
  add("no characters", TextDrawStatus::kNothing, [](TextShape& t) { t.text.clear(); });
  add("a million characters, mostly off the canvas", TextDrawStatus::kDrawn,
      [](TextShape& t) { t.text.assign(1000000, 'I'); });
  add("a million lines above the canvas", TextDrawStatus::kNothing,
      [](TextShape& t) { t.text.assign(1000000, '\r'); t.text += "I"; t.y = -100000000; });
  add("glyphs over one another, over and over", TextDrawStatus::kUnbounded, [](TextShape& t) {
    t.text.assign(100000, 'W');
    t.transform = {1e-6, 0, 60, 0, 1, 0};  // every glyph at x 60
  });
  add("invalid UTF-8", TextDrawStatus::kDrawn, [](TextShape& t) { t.text = "I\xff\xfe\xc3"; });
  for (const HostileCase& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    fiohost::TextDrawing d;
    Draw(c.text, &d);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(d.status, c.status) << c.what << ": " << d.why;
    if (c.status != TextDrawStatus::kDrawn) {
      EXPECT_NE(d.why, "") << c.what;
    }
    // A generous bound for the sanitizer build: the work is a few glyphs'
    // worth or a walk over the characters, never the glyphs' full size.
    EXPECT_LT(seconds, 30) << c.what;
  }
}

}  // namespace
