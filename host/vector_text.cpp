// Text shapes drawn with fontconfig, HarfBuzz and FreeType.
#include "host/vector_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace fiohost {

namespace {

struct FtLibraryFree {
  void operator()(FT_Library l) const { FT_Done_FreeType(l); }
};
struct FtFaceFree {
  void operator()(FT_Face f) const { FT_Done_Face(f); }
};
struct HbFree {
  void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
  void operator()(hb_face_t* f) const { hb_face_destroy(f); }
  void operator()(hb_font_t* f) const { hb_font_destroy(f); }
  void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

// The whole font file: FreeType and HarfBuzz both read it from memory.
bool ReadFontFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return false;
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0)
    bytes->insert(bytes->end(), chunk, chunk + got);
  return !std::ferror(f.get()) && !bytes->empty();
}

// The glyphs' coverage on the canvas, summed (saturating at full): the
// outlines' union, painted in one colour once every glyph is in.
struct Coverage {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> alpha;
  int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // the box touched, inclusive
};

void AddSpans(int y, int count, const FT_Span* spans, void* user) {
  Coverage* c = static_cast<Coverage*>(user);
  if (y < 0 || y >= c->height) return;
  for (int i = 0; i < count; ++i) {
    const int32_t from = std::max<int32_t>(spans[i].x, 0);
    const int32_t to = std::min<int32_t>(int32_t(spans[i].x) + spans[i].len, c->width);
    if (from >= to) continue;
    uint8_t* row = c->alpha.data() + size_t(y) * size_t(c->width);
    for (int32_t x = from; x < to; ++x) row[x] = uint8_t(std::min(255, row[x] + spans[i].coverage));
    if (c->x1 < c->x0) {
      c->x0 = from, c->x1 = to - 1, c->y0 = c->y1 = y;
    } else {
      c->x0 = std::min(c->x0, from), c->x1 = std::max(c->x1, to - 1);
      c->y0 = std::min(c->y0, y), c->y1 = std::max(c->y1, y);
    }
  }
}

// The coverage painted in the colour, a run of equal coverage at a time;
// aliased text takes what is at least half covered.
void Paint(const Coverage& c, Rgba8 colour, bool antialias, VectorCanvas* canvas) {
  for (int32_t y = c.y0; y <= c.y1; ++y) {
    const uint8_t* row = c.alpha.data() + size_t(y) * size_t(c.width);
    for (int32_t x = c.x0; x <= c.x1;) {
      const auto level = [&](int32_t at) -> uint8_t {
        return antialias ? row[at] : (row[at] >= 128 ? 255 : 0);
      };
      int32_t end = x + 1;
      while (end <= c.x1 && level(end) == level(x)) ++end;
      if (level(x)) canvas->PaintSpan(y, x, end - x, level(x), colour);
      x = end;
    }
  }
}

// The coverage cleared over the box it touched, for the next colour.
void Clear(Coverage* c) {
  for (int32_t y = c->y0; y <= c->y1; ++y)
    std::fill_n(c->alpha.begin() + ptrdiff_t(size_t(y) * size_t(c->width) + size_t(c->x0)),
                c->x1 - c->x0 + 1, uint8_t(0));
  c->x0 = c->y0 = 0;
  c->x1 = c->y1 = -1;
}

bool Finite(const std::array<double, 6>& m) {
  return std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); });
}

// One font loaded: FreeType's face and HarfBuzz's font over the same bytes.
struct LoadedFont {
  FontChoice choice;
  int32_t weightAsked = 400;
  bool embolden = false;  // bold asked, the chosen face regular
  std::vector<uint8_t> bytes;
  std::unique_ptr<FT_FaceRec_, FtFaceFree> face;
  std::unique_ptr<hb_blob_t, HbFree> blob;
  std::unique_ptr<hb_face_t, HbFree> hbFace;
  std::unique_ptr<hb_font_t, HbFree> font;
};

// The fonts of one text, each name and weight chosen and loaded once.
class FontSet {
 public:
  explicit FontSet(FT_Library library) : library_(library) {}

  // The font, or null with why and the status it gives the drawing.
  LoadedFont* Get(const std::string& name, int32_t weight, TextDrawing* drawing) {
    for (const auto& f : fonts_)
      if (f->choice.asked == name && f->weightAsked == weight) return f->face ? f.get() : nullptr;
    auto f = std::make_unique<LoadedFont>();
    f->choice = ChooseFont(name, weight);
    f->weightAsked = weight;
    LoadedFont* loaded = f.get();
    fonts_.push_back(std::move(f));
    if (!Load(loaded, drawing)) return nullptr;
    return loaded;
  }
  const std::vector<std::unique_ptr<LoadedFont>>& fonts() const { return fonts_; }

 private:
  bool Load(LoadedFont* f, TextDrawing* drawing) {
    drawing->status = TextDrawStatus::kNoFont;
    if (!f->choice.found()) {
      drawing->why = "no font was found for " + f->choice.asked;
      return false;
    }
    FT_Face rawFace = nullptr;
    if (!ReadFontFile(f->choice.file, &f->bytes) ||
        FT_New_Memory_Face(library_, f->bytes.data(), FT_Long(f->bytes.size()), f->choice.faceIndex,
                           &rawFace) != 0) {
      drawing->why = "the font file " + f->choice.file + " cannot be read";
      return false;
    }
    std::unique_ptr<FT_FaceRec_, FtFaceFree> face(rawFace);
    if (!FT_IS_SCALABLE(face.get()) || face->units_per_EM == 0) {
      drawing->why = "the font " + f->choice.used + " has no outlines";
      return false;
    }
    f->blob.reset(hb_blob_create(reinterpret_cast<const char*>(f->bytes.data()),
                                 unsigned(f->bytes.size()), HB_MEMORY_MODE_READONLY, nullptr,
                                 nullptr));
    f->hbFace.reset(hb_face_create(f->blob.get(), unsigned(f->choice.faceIndex)));
    f->font.reset(hb_font_create(f->hbFace.get()));
    hb_font_set_scale(f->font.get(), face->units_per_EM, face->units_per_EM);
    f->embolden = f->weightAsked >= 600 && f->choice.weight < 600;
    f->face = std::move(face);
    drawing->status = TextDrawStatus::kNothing;
    return true;
  }

  FT_Library library_;
  std::vector<std::unique_ptr<LoadedFont>> fonts_;
};

// A glyph placed: its run, its font, and its origin in the text's own
// space (before the transform).
struct PlacedGlyph {
  uint32_t run;
  LoadedFont* font;
  uint32_t index;
  double x, y;
};

// The glyph outline's points mapped into canvas pixels, in 26.6 (in place),
// with its box; false when it is no outline or falls off the canvas.
class GlyphMapper {
 public:
  GlyphMapper(const std::array<double, 6>& transform, int32_t width, int32_t height)
      : m_(transform), width_(width), height_(height) {}

  // Whether the font-wide box of a glyph at (gx, gy) maps onto the canvas.
  bool OnCanvas(const LoadedFont& f, double size, double gx, double gy) const {
    const FT_BBox& fb = f.face->bbox;
    const double margin = f.face->units_per_EM / 24.0;  // emboldening's growth
    const double scale = size / f.face->units_per_EM;
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    for (const double fx : {fb.xMin - margin, fb.xMax + margin})
      for (const double fy : {fb.yMin - margin, fb.yMax + margin}) {
        const double tx = gx + fx * scale, ty = gy - fy * scale;
        const double cx = m_[0] * tx + m_[1] * ty + m_[2], cy = m_[3] * tx + m_[4] * ty + m_[5];
        minX = std::min(minX, cx), maxX = std::max(maxX, cx);
        minY = std::min(minY, cy), maxY = std::max(maxY, cy);
      }
    return maxX > 0 && maxY > 0 && minX < width_ && minY < height_;
  }

  // Loads the glyph and maps it; area: the canvas pixels its box covers.
  FT_Outline* Load(const PlacedGlyph& g, double size, uint64_t* area) const {
    FT_Face face = g.font->face.get();
    if (FT_Load_Glyph(face, g.index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return nullptr;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
    FT_Outline& outline = face->glyph->outline;
    if (outline.n_points <= 0) return nullptr;
    if (g.font->embolden) FT_Outline_Embolden(&outline, face->units_per_EM / 24);
    const double scale = size / face->units_per_EM;
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    std::vector<double> mapped(size_t(outline.n_points) * 2);
    for (int p = 0; p < outline.n_points; ++p) {
      // Font units are y up; the canvas is y down.
      const double tx = g.x + outline.points[p].x * scale;
      const double ty = g.y - outline.points[p].y * scale;
      const double cx = m_[0] * tx + m_[1] * ty + m_[2];
      const double cy = m_[3] * tx + m_[4] * ty + m_[5];
      mapped[2 * p] = cx, mapped[2 * p + 1] = cy;
      minX = std::min(minX, cx), maxX = std::max(maxX, cx);
      minY = std::min(minY, cy), maxY = std::max(maxY, cy);
    }
    const double w = width_, h = height_;
    if (!(maxX > 0 && maxY > 0 && minX < w && minY < h)) return nullptr;  // off the canvas
    *area = uint64_t(std::min(maxX, w) - std::max(minX, 0.0) + 2) *
            uint64_t(std::min(maxY, h) - std::max(minY, 0.0) + 2);
    // On the canvas with an em of at most kMaxTextEmPixels, every point lies
    // within a few ems of it: far inside FreeType's 26.6 range.
    for (int p = 0; p < outline.n_points; ++p) {
      outline.points[p].x = FT_Pos(std::lround(mapped[2 * p] * 64));
      outline.points[p].y = FT_Pos(std::lround(mapped[2 * p + 1] * 64));
    }
    return &outline;
  }

 private:
  const std::array<double, 6>& m_;
  int32_t width_, height_;
};

// A mapped glyph outline (26.6 canvas pixels) as a path to stroke.
VectorPath OutlinePath(FT_Outline* outline) {
  VectorPath path;
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector* to, void* user) {
    static_cast<VectorPath*>(user)->MoveTo(to->x / 64.0, to->y / 64.0);
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* user) {
    static_cast<VectorPath*>(user)->LineTo(to->x / 64.0, to->y / 64.0);
    return 0;
  };
  funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
    static_cast<VectorPath*>(user)->QuadTo(c->x / 64.0, c->y / 64.0, to->x / 64.0, to->y / 64.0);
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<VectorPath*>(user)->CubicTo(c1->x / 64.0, c1->y / 64.0, c2->x / 64.0, c2->y / 64.0,
                                            to->x / 64.0, to->y / 64.0);
    return 0;
  };
  FT_Outline_Decompose(outline, &funcs, &path);
  // Every contour of a glyph is closed.
  VectorPath closed;
  for (const VectorPath::Step& step : path.steps) {
    if (step.op == VectorPath::Op::kMove && !closed.steps.empty()) closed.Close();
    closed.steps.push_back(step);
  }
  if (!closed.steps.empty()) closed.Close();
  return closed;
}

// The text's lines as byte ranges: code 13, code 10 and the pair of them
// each end one.
std::vector<std::pair<size_t, size_t>> LineRanges(const std::string& text) {
  std::vector<std::pair<size_t, size_t>> lines;
  size_t begin = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(begin, i);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    begin = i + 1;
  }
  lines.emplace_back(begin, text.size());
  return lines;
}

// The runs of the text: its own, cut to the text and in order, the first
// one widened to the text's start; else one run of the shape's own font.
std::vector<TextRun> RunsOf(const TextShape& text) {
  std::vector<TextRun> runs;
  for (const TextRun& r : text.runs) {
    TextRun run = r;
    run.begin = std::min(run.begin, text.text.size());
    run.end = std::clamp(run.end, run.begin, text.text.size());
    if (!runs.empty() && run.begin < runs.back().end) run.begin = std::min(runs.back().end, run.end);
    runs.push_back(run);
  }
  if (runs.empty()) {
    TextRun run;
    run.fontName = text.fontName;
    run.fontWeight = text.fontWeight;
    run.fontSize = text.fontSize;
    run.filled = text.filled;
    run.fill = Rgba8{text.red, text.green, text.blue, 255};
    runs.push_back(run);
  }
  runs.front().begin = 0;
  runs.back().end = text.text.size();
  return runs;
}

// Whether a run paints anything.
bool Paints(const TextRun& r) { return r.filled || (r.outlined && r.outlineWidth > 0); }

}  // namespace

TextShape TextShapeOf(const VectorShape& shape) {
  constexpr double kPointsPerInch = 72;
  const double pixelsPerPoint =
      (shape.pixelsPerInch > 0 ? shape.pixelsPerInch : kPointsPerInch) / kPointsPerInch;
  TextShape text;
  text.text = shape.text;
  text.fontName = shape.fontName;
  text.fontWeight = shape.fontWeight;
  text.fontSize = shape.fontSize;
  if (shape.fontSizeInPoints) text.fontSize *= pixelsPerPoint;
  text.x = shape.textX;
  text.y = shape.textY;
  text.alignment = shape.textAlignment;
  text.transform = shape.transform;
  text.filled = shape.fill.solid();
  text.red = shape.fill.red;
  text.green = shape.fill.green;
  text.blue = shape.fill.blue;
  for (const VectorTextRun& r : shape.runs) {
    TextRun run;
    run.begin = r.textOffset;
    run.end = size_t(r.textOffset) + r.textBytes;
    run.fontName = r.fontName;
    run.fontWeight = r.fontWeight;
    run.fontSize = r.fontSize * (r.fontSizeInPoints ? pixelsPerPoint : 1);
    run.filled = r.filled && r.fill.solid();
    run.fill = Rgba8{r.fill.red, r.fill.green, r.fill.blue, 255};
    run.outlined = r.outlined && r.outline.solid();
    run.outline = Rgba8{r.outline.red, r.outline.green, r.outline.blue, 255};
    run.outlineWidth = r.outlineWidth;
    run.join = r.join == 1 ? StrokeJoin::kRound : r.join == 2 ? StrokeJoin::kBevel : StrokeJoin::kMiter;
    run.miterLimit = r.miterLimit;
    run.letterSpacing = r.letterSpacing + r.tracking;
    run.kerning = r.autoKern;
    text.antialias = text.antialias && r.antialias;
    text.runs.push_back(std::move(run));
  }
  if (!shape.runs.empty()) text.filled = text.runs.front().filled;
  return text;
}

TextDrawing DrawText(const TextShape& text, VectorCanvas* canvas) {
  TextDrawing drawing;
  const std::vector<TextRun> runs = RunsOf(text);
  drawing.font = ChooseFont(runs.front().fontName, runs.front().fontWeight);
  const auto& m = text.transform;
  const double stretch = std::max(std::fabs(m[0]) + std::fabs(m[1]), std::fabs(m[3]) + std::fabs(m[4]));
  bool paints = false, sized = true;
  for (const TextRun& r : runs) {
    const double extent = r.fontSize * (1 + std::fabs(r.letterSpacing) / 1000);
    if (!std::isfinite(r.fontSize) || !std::isfinite(r.letterSpacing) ||
        !std::isfinite(r.outlineWidth) || extent * stretch > kMaxTextEmPixels) {
      drawing.status = TextDrawStatus::kUnbounded;
      drawing.why = "its size or transform is beyond the host's bounds";
      return drawing;
    }
    paints = paints || Paints(r);
    sized = sized && r.fontSize > 0;
  }
  if (!Finite(m) || !std::isfinite(stretch)) {
    drawing.status = TextDrawStatus::kUnbounded;
    drawing.why = "its size or transform is beyond the host's bounds";
    return drawing;
  }
  if (text.text.empty() || !paints || !sized || stretch == 0 || canvas->width() <= 0 ||
      canvas->height() <= 0) {
    drawing.why = "it paints nothing";
    return drawing;
  }
  FT_Library rawLibrary = nullptr;
  if (FT_Init_FreeType(&rawLibrary) != 0) {
    drawing.status = TextDrawStatus::kNoFont;
    drawing.why = "the font library cannot start";
    return drawing;
  }
  std::unique_ptr<FT_LibraryRec_, FtLibraryFree> library(rawLibrary);
  FontSet fonts(library.get());
  std::vector<LoadedFont*> runFonts;
  for (const TextRun& r : runs) {
    LoadedFont* f = fonts.Get(r.fontName, r.fontWeight, &drawing);
    if (!f) return drawing;
    runFonts.push_back(f);
  }
  drawing.syntheticBold = runFonts.front()->embolden;
  std::unique_ptr<hb_buffer_t, HbFree> buffer(hb_buffer_create());
  GlyphMapper mapper(m, canvas->width(), canvas->height());

  // Layout: each line's runs shaped in their fonts, one after another along
  // the line, each glyph followed by its run's letter spacing; the line
  // aligned on the anchor; the next line's baseline below this line's
  // lowest descent and the next line's highest ascent, with the larger gap.
  struct Metrics {
    double ascent = 0, descent = 0, gap = 0;
  };
  std::vector<PlacedGlyph> glyphs;
  std::vector<PlacedGlyph> line;
  double baseline = text.y;
  Metrics previous;
  bool firstLine = true;
  const hb_feature_t noKerning{HB_TAG('k', 'e', 'r', 'n'), 0, 0, unsigned(-1)};
  // Lines and runs both go forward through the text: each line starts at
  // the first run that reaches it.
  uint32_t firstRun = 0;
  for (const auto& [lineBegin, lineEnd] : LineRanges(text.text)) {
    line.clear();
    Metrics metrics;
    double pen = 0;
    while (firstRun + 1 < runs.size() && runs[firstRun].end < lineBegin) ++firstRun;
    for (uint32_t r = firstRun; r < runs.size() && runs[r].begin <= lineEnd; ++r) {
      const size_t from = std::max(lineBegin, runs[r].begin), to = std::min(lineEnd, runs[r].end);
      FT_Face face = runFonts[r]->face.get();
      const double scale = runs[r].fontSize / face->units_per_EM;
      if (from < to || (lineBegin == lineEnd && runs[r].begin <= lineBegin && lineBegin <= runs[r].end)) {
        const double height = (face->height > 0 ? face->height : face->ascender - face->descender) * scale;
        metrics.ascent = std::max(metrics.ascent, face->ascender * scale);
        metrics.descent = std::max(metrics.descent, -face->descender * scale);
        metrics.gap = std::max(metrics.gap, height - (face->ascender - face->descender) * scale);
      }
      if (from >= to) continue;
      hb_buffer_reset(buffer.get());
      hb_buffer_add_utf8(buffer.get(), text.text.data() + from, int(to - from), 0, int(to - from));
      hb_buffer_guess_segment_properties(buffer.get());
      hb_shape(runFonts[r]->font.get(), buffer.get(), runs[r].kerning ? nullptr : &noKerning,
               runs[r].kerning ? 0 : 1);
      unsigned count = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.get(), &count);
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer.get(), &count);
      const double spacing = runs[r].letterSpacing * runs[r].fontSize / 1000;
      for (unsigned i = 0; i < count; ++i) {
        line.push_back({r, runFonts[r], info[i].codepoint, pen + pos[i].x_offset * scale,
                        -pos[i].y_offset * scale});
        pen += pos[i].x_advance * scale + spacing;
      }
    }
    if (!firstLine) baseline += previous.descent + metrics.ascent + std::max(previous.gap, metrics.gap);
    firstLine = false;
    previous = metrics;
    // The line's advance, the spacing after its last character included
    // (v12-splash's centred lines agree so).
    const double advance = pen;
    double left = text.x;
    if (text.alignment == 1) left -= advance / 2;
    if (text.alignment == 2) left -= advance;
    for (PlacedGlyph g : line) {
      g.x += left;
      g.y += baseline;
      // Glyphs whose font-wide box falls off the canvas are not even
      // loaded: a long text off the canvas costs its shaping alone.
      if (mapper.OnCanvas(*g.font, runs[g.run].fontSize, g.x, g.y)) glyphs.push_back(g);
    }
  }

  // The fills, one colour at a time, then the outlines.
  Coverage coverage;
  coverage.width = canvas->width();
  coverage.height = canvas->height();
  uint64_t budget =
      kMaxTextCoverageCanvases * uint64_t(canvas->width()) * uint64_t(canvas->height()) + (1u << 16);
  bool withinBudget = true;
  // Each fill colour a group, numbered as the runs first show it; the
  // glyphs filled group by group, in that order.
  std::map<uint32_t, uint32_t> groupOfColour;
  std::vector<uint32_t> group(runs.size());
  for (uint32_t r = 0; r < runs.size(); ++r) {
    const Rgba8 c = runs[r].fill;
    const uint32_t key = uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | c.a;
    group[r] = groupOfColour.emplace(key, uint32_t(groupOfColour.size())).first->second;
  }
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < glyphs.size(); ++i)
    if (runs[glyphs[i].run].filled) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return group[glyphs[a].run] < group[glyphs[b].run];
  });
  for (size_t at = 0; at < order.size() && withinBudget;) {
    const uint32_t current = group[glyphs[order[at]].run];
    const Rgba8 colour = runs[glyphs[order[at]].run].fill;
    for (; at < order.size() && group[glyphs[order[at]].run] == current; ++at) {
      const PlacedGlyph& g = glyphs[order[at]];
      uint64_t area = 0;
      FT_Outline* outline = mapper.Load(g, runs[g.run].fontSize, &area);
      if (!outline) continue;
      if (area > budget) {
        withinBudget = false;
        break;
      }
      budget -= area;
      if (coverage.alpha.empty()) coverage.alpha.assign(size_t(coverage.width) * size_t(coverage.height), 0);
      FT_Raster_Params params{};
      params.source = outline;
      params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
      params.gray_spans = &AddSpans;
      params.user = &coverage;
      params.clip_box = {0, 0, FT_Pos(coverage.width), FT_Pos(coverage.height)};
      if (FT_Outline_Render(library.get(), outline, &params) == 0) ++drawing.glyphs;
    }
    if (coverage.x1 >= coverage.x0) {
      Paint(coverage, colour, text.antialias, canvas);
      Clear(&coverage);
    }
  }
  std::string strokeWhy;
  for (const PlacedGlyph& g : glyphs) {
    if (!withinBudget) break;
    const TextRun& run = runs[g.run];
    if (!run.outlined || !(run.outlineWidth > 0)) continue;
    uint64_t area = 0;
    FT_Outline* outline = mapper.Load(g, run.fontSize, &area);
    if (!outline) continue;
    StrokeStyle style;
    style.width = run.outlineWidth * stretch;
    style.join = run.join;
    style.miterLimit = run.miterLimit;
    if (!canvas->Stroke(OutlinePath(outline), style, run.outline, text.antialias, &strokeWhy)) {
      drawing.status = TextDrawStatus::kUnbounded;
      drawing.why = "its outline is not drawn: " + strokeWhy;
      return drawing;
    }
    if (!run.filled) ++drawing.glyphs;
  }
  if (!withinBudget) {
    drawing.status = TextDrawStatus::kUnbounded;
    drawing.why = "its glyphs cover the canvas more than " +
                  std::to_string(kMaxTextCoverageCanvases) + " times";
  } else if (drawing.glyphs == 0) {
    drawing.why = "no glyph falls on the canvas";
  } else {
    drawing.status = TextDrawStatus::kDrawn;
  }
  return drawing;
}

bool DrawTextShape(const VectorShape& shape, VectorCanvas* canvas, std::string* why) {
  const TextDrawing d = DrawText(TextShapeOf(shape), canvas);
  if (d.status == TextDrawStatus::kDrawn || d.status == TextDrawStatus::kNothing) return true;
  *why = d.why;
  return false;
}

std::vector<FontChoice> TextFontChoices(const VectorShapes& shapes,
                                        const std::vector<int32_t>& layers) {
  std::vector<FontChoice> choices;
  std::vector<std::pair<std::string, std::string>> seen;
  for (const VectorLayerShapes& layer : shapes.layers) {
    if (!layers.empty() && std::find(layers.begin(), layers.end(), layer.layerIndex) == layers.end())
      continue;
    for (const VectorShape& s : layer.shapes) {
      if (!s.isText() || s.text.empty()) continue;
      std::vector<std::pair<std::string, int32_t>> named{{s.fontName, s.fontWeight}};
      for (const VectorTextRun& run : s.runs) named.emplace_back(run.fontName, run.fontWeight);
      for (const auto& [name, weight] : named) {
        FontChoice choice = ChooseFont(name, weight);
        const std::pair<std::string, std::string> font(choice.asked, choice.used);
        if (std::find(seen.begin(), seen.end(), font) != seen.end()) continue;
        seen.push_back(font);
        choices.push_back(std::move(choice));
      }
    }
  }
  return choices;
}

std::vector<std::string> TextFontNotes(const VectorShapes& shapes,
                                       const std::vector<int32_t>& layers) {
  std::vector<std::string> notes;
  for (const FontChoice& choice : TextFontChoices(shapes, layers)) {
    if (!choice.found())
      notes.push_back("text font " + choice.asked + ": no font found");
    else if (choice.substitute)
      notes.push_back("text font " + DescribeFontChoice(choice));
  }
  return notes;
}

}  // namespace fiohost
