// `trace FILE shapes`: every shape event of kFioAction 29, as text.
#include "host/shape_trace.h"

#include <cmath>
#include <cstddef>

#include "host/document.h"
#include "host/host_records.h"
#include "host/host_text.h"
#include "host/read_session.h"

namespace fiohost {

namespace {

// Writes the vector shapes that a module action reports as lines of text that read the same on
// different hosts. TraceShapes opens the document, parks the output stream in g_out and runs the
// action, which hands its events to ShapeCallback. The callback has no parameter for a stream, so
// g_out must be set before the action starts, and it serves one trace at a time. ShapeCallback
// writes one line for the shape, then indented lines for nodes, paint sources and text runs, with
// the small print helpers keeping numbers, paints and strings in one format.
std::FILE* g_out = nullptr;

// A double as %g writes it with glibc, on both hosts: the exponent of at
// least two digits, nan and inf by name.
std::string Num(double v) {
  // Handled before the formatting, since C libraries spell these differently; the sign of a NaN is
  // dropped.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  std::string out = text;
  const size_t e = out.find('e');
  if (e != std::string::npos && e + 2 < out.size()) {
    // Skips the 'e' and the sign, then drops leading zeros while more than two digits remain:
    // 1e-005 becomes 1e-05, while 1e+100 stays as it is.
    size_t digits = e + 2;
    while (out.size() - digits > 2 && out[digits] == '0') out.erase(digits, 1);
  }
  return out;
}

// A string of the module's, or "" for none.
const char* Text(const char* s) { return s ? s : ""; }

// The label brings its own leading space and equals sign; a count of 0 writes the label alone.
void PrintNumbers(std::FILE* out, const char* label, const double* v, int count) {
  std::fputs(label, out);
  for (int i = 0; i < count; ++i) std::fprintf(out, "%s%s", i ? "," : "", Num(v[i]).c_str());
}

// Callers pass the address of the red byte, so green and blue must follow it directly in the
// record. The fourth byte is not read.
void PrintPaint(std::FILE* out, const char* what, uint16_t style, const FioU8* rgbx) {
  std::fprintf(out, " %s=%s", what, style == 0 ? "none" : "");
  if (style & FIO_PAINT_SOLID) std::fprintf(out, "#%02x%02x%02x", rgbx[0], rgbx[1], rgbx[2]);
  // Prints the whole style value, solid bit included, so a solid paint with further bits reads as
  // colour, plus sign, then style in hex.
  if (style & ~FIO_PAINT_SOLID) std::fprintf(out, "%sstyle%#x", style & FIO_PAINT_SOLID ? "+" : "",
                                             style);
}

// A string of the module's (a name as the file stores it, in the editor's
// code page, or text), quoted, with control characters, escape sequences
// and every byte that is not UTF-8 escaped.
void PrintQuoted(std::FILE* out, const char* name) {
  std::string quoted;
  for (const char* p = Text(name); *p; ++p) {
    if (*p == '"' || *p == '\\') quoted += '\\';
    quoted += *p;
  }
  std::fprintf(out, "\"%s\"", Printable(quoted).c_str());
}

// A gradient or texture paint, on a line of its own.
void PrintPaintSource(std::FILE* out, const char* what, const FioGradient* g, const char* texture) {
  // Texture and gradient are tested separately: a paint with both gets two lines, one with neither
  // gets none.
  if (texture) {
    std::fprintf(out, "  %s texture=", what);
    PrintQuoted(out, texture);
    std::fputc('\n', out);
  }
  if (!g) return;
  std::fprintf(out, "  %s gradient=%u name=", what, g->index);
  PrintQuoted(out, g->name);
  std::fprintf(out, " kind=%u invert=%u repeats=%u centre=%d,%d focus=%d,%d angle=%s colours=",
               g->kind, g->invert, g->repeats, g->centreX, g->centreY, g->focusX, g->focusY,
               Num(g->angle).c_str());
  // A null stop array counts as empty whatever its count says, and the label still stands with
  // nothing after it.
  for (uint32_t i = 0; g->colourStops && i < g->colourStopCount; ++i) {
    const FioGradientStop& c = g->colourStops[i];
    std::fprintf(out, "%s#%02x%02x%02x@%u/%u", i ? "," : "", c.red, c.green, c.blue, c.location,
                 c.midpoint);
  }
  std::fputs(" opacities=", out);
  for (uint32_t i = 0; g->opacityStops && i < g->opacityStopCount; ++i) {
    const FioGradientStop& o = g->opacityStops[i];
    std::fprintf(out, "%s%u@%u/%u", i ? "," : "", o.opacity, o.location, o.midpoint);
  }
  std::fputc('\n', out);
}

int32_t FIOCALL ShapeCallback(uint32_t event, void* eventData, uint32_t, uint32_t) {
  std::FILE* out = g_out;
  // Anything but a shape with data is noted on a line of its own and answered with the same 1 as a
  // shape.
  if (event != FIO_SHAPE || !eventData) {
    std::fprintf(out, "event %u data=%s\n", event, eventData ? "set" : "null");
    return 1;
  }
  const FioShape* s = static_cast<const FioShape*>(eventData);
  std::fprintf(out, "shape layer=%d index=%u group=%u depth=%u type=%u flags=0x%x name=",
               s->layerIndex, s->shapeIndex, s->groupIndex, s->depth, s->shapeType,
               s->shapeFlags);
  PrintQuoted(out, s->name);
  PrintPaint(out, "stroke", s->strokeStyle, &s->strokeRed);
  PrintPaint(out, "fill", s->fillStyle, &s->fillRed);
  // Decides which of the stroke fields below are printed; for other types they are left out of the
  // line.
  const bool path = (s->shapeType >= FIO_SHAPE_PATH_FIRST && s->shapeType <= FIO_SHAPE_PATH_LAST) ||
                    s->shapeType == FIO_SHAPE_RECTANGLE;
  if (path)
    std::fprintf(out, " stroked=%u filled=%u width=%s antialias=%u caps=%u,%u join=%u miter=%s nodes=%u",
                 s->stroked, s->filled, Num(s->strokeWidth).c_str(), s->antialias, s->firstCap,
                 s->lastCap, s->join, Num(s->miterLimit).c_str(), s->nodeCount);
  if (s->shapeType == FIO_SHAPE_TEXT) {
    std::fprintf(out, " font=");
    PrintQuoted(out, s->fontName);
    std::fprintf(out, " weight=%d size=%s%s at=%d,%d alignment=%u text=", s->fontWeight,
                 Num(s->fontSize).c_str(), s->fontSizeInPoints ? "pt" : "", s->textX, s->textY,
                 s->textAlignment);
    PrintQuoted(out, s->text);
  }
  // Arrowhead ends (cap kinds 3 and 4) with their sizes, and dashes.
  if (path && (s->firstCap >= 3 || s->lastCap >= 3)) {
    // Length before width, first end before last; all four are printed even when just one end is
    // an arrowhead.
    const double ends[4] = {s->firstCapLength, s->firstCapWidth, s->lastCapLength,
                            s->lastCapWidth};
    PrintNumbers(out, " capsizes=", ends, 4);
  }
  if (path && s->dashes && s->dashCount)
    PrintNumbers(out, " dashes=", s->dashes, int(s->dashCount));
  // The rectangle is printed for paths with a transform, the transform for a shape of any type
  // that has one.
  if (path && s->hasTransform) PrintNumbers(out, " rect=", s->objectRect, 4);
  if (s->hasTransform) PrintNumbers(out, " transform=", s->transform, 6);
  std::fputc('\n', out);
  // Not limited to paths. With a null node array no node lines follow, even if the shape line gave
  // a count above 0.
  for (uint32_t i = 0; s->nodes && i < s->nodeCount; ++i) {
    const FioShapeNode& n = s->nodes[i];
    std::fprintf(out, "  node %s,%s in %s,%s out %s,%s flags=0x%04x\n", Num(n.x).c_str(),
                 Num(n.y).c_str(), Num(n.inX).c_str(), Num(n.inY).c_str(), Num(n.outX).c_str(),
                 Num(n.outY).c_str(), n.flags);
  }
  // The record states its own size, and these pointers are read only if it reaches the end of
  // fillTexture. If that field began at byte 200 and took 8, a size of 207 would skip both calls
  // and 208 would allow them.
  if (s->size >= offsetof(FioShape, fillTexture) + sizeof s->fillTexture) {
    PrintPaintSource(out, "stroke", s->strokeGradient, s->strokeTexture);
    PrintPaintSource(out, "fill", s->fillGradient, s->fillTexture);
  }
  // Tested first in the loop condition, so a shorter record never has its run fields read.
  const bool hasRuns = s->size >= offsetof(FioShape, textRuns) + sizeof s->textRuns;
  for (uint32_t i = 0; hasRuns && s->textRuns && i < s->textRunCount; ++i) {
    const FioTextRun& r = s->textRuns[i];
    // Offset and byte length of the run, joined by a plus sign and not added up: 5+3 is three
    // bytes from offset 5.
    std::fprintf(out, "  run text=%u+%u font=", r.textOffset, r.textBytes);
    PrintQuoted(out, r.fontName);
    std::fprintf(out, " weight=%d flags=0x%x size=%s%s", r.fontWeight, r.fontFlags,
                 Num(r.fontSize).c_str(), r.fontSizeInPoints ? "pt" : "");
    PrintPaint(out, "outline", r.outlineStyle, &r.outlineRed);
    PrintPaint(out, "fill", r.fillStyle, &r.fillRed);
    std::fprintf(out,
                 " outlined=%u filled=%u antialias=%u width=%s join=%u miter=%s spacing=%s,%s,%s"
                 " autokern=%u alignment=%u\n",
                 r.outlined, r.filled, r.antialias, Num(r.outlineWidth).c_str(), r.join,
                 Num(r.miterLimit).c_str(), Num(r.letterSpacing).c_str(), Num(r.tracking).c_str(),
                 Num(r.leading).c_str(), r.autoKern, r.runAlignment);
  }
  return 1;
}

}  // namespace

bool TraceShapes(FioModule& module, const std::string& path, int32_t selector, std::FILE* out,
                 ShapeTrace* trace) {
  // The action opens the file by its name; the document's handle stays
  // open beside it, as for the layer actions.
  Document doc(module, path);
  if (!doc.opened()) return false;
  trace->opened = doc.recordGiven();
  // Still true, with nothing written and the result left as it was; callers tell this case apart
  // by trace->opened.
  if (!trace->opened) return true;
  g_out = out;
  trace->result = module.action(doc.record(), FIO_ACTION_VECTOR_SHAPES, &ShapeCallback,
                                kLayerContext, selector);
  // Cleared once the action has returned, as the stream belongs to the caller and may be closed
  // after this.
  g_out = nullptr;
  std::fprintf(out, "result %d\n", trace->result);
  return true;
}

}  // namespace fiohost
