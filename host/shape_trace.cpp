// `trace FILE shapes`: every shape event of kFioAction 29, as text.
#include "host/shape_trace.h"

#include "host/host_records.h"
#include "host/read_session.h"

namespace fiohost {

namespace {

std::FILE* g_out = nullptr;

// A string of the module's, or "" for none.
const char* Text(const char* s) { return s ? s : ""; }

void PrintQuoted(std::FILE* out, const char* s) {
  std::fputc('"', out);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(Text(s)); *p; ++p) {
    if (*p == '"' || *p == '\\')
      std::fprintf(out, "\\%c", *p);
    else if (*p == '\n')
      std::fputs("\\n", out);
    else if (*p < 0x20)
      std::fprintf(out, "\\x%02x", *p);
    else
      std::fputc(*p, out);
  }
  std::fputc('"', out);
}

void PrintPaint(std::FILE* out, const char* what, uint16_t style, const FioU8* rgbx) {
  std::fprintf(out, " %s=%s", what, style == 0 ? "none" : "");
  if (style & FIO_PAINT_SOLID) std::fprintf(out, "#%02x%02x%02x", rgbx[0], rgbx[1], rgbx[2]);
  if (style & ~FIO_PAINT_SOLID) std::fprintf(out, "%sstyle%#x", style & FIO_PAINT_SOLID ? "+" : "",
                                             style);
}

int32_t FIOCALL ShapeCallback(uint32_t event, void* eventData, uint32_t, uint32_t) {
  std::FILE* out = g_out;
  if (event != FIO_SHAPE || !eventData) {
    std::fprintf(out, "event %u data=%s\n", event, eventData ? "set" : "null");
    return 1;
  }
  const FioShape* s = static_cast<const FioShape*>(eventData);
  std::fprintf(out, "shape layer=%d index=%u group=%u depth=%u type=%u flags=%#x name=",
               s->layerIndex, s->shapeIndex, s->groupIndex, s->depth, s->shapeType,
               s->shapeFlags);
  PrintQuoted(out, s->name);
  PrintPaint(out, "stroke", s->strokeStyle, &s->strokeRed);
  PrintPaint(out, "fill", s->fillStyle, &s->fillRed);
  const bool path = (s->shapeType >= FIO_SHAPE_PATH_FIRST && s->shapeType <= FIO_SHAPE_PATH_LAST) ||
                    s->shapeType == FIO_SHAPE_RECTANGLE;
  if (path)
    std::fprintf(out, " stroked=%u filled=%u width=%g antialias=%u caps=%u,%u join=%u miter=%g nodes=%u",
                 s->stroked, s->filled, s->strokeWidth, s->antialias, s->firstCap, s->lastCap, s->join, s->miterLimit,
                 s->nodeCount);
  if (s->shapeType == FIO_SHAPE_TEXT) {
    std::fprintf(out, " font=");
    PrintQuoted(out, s->fontName);
    std::fprintf(out, " weight=%d size=%g at=%d,%d alignment=%u text=", s->fontWeight,
                 s->fontSize, s->textX, s->textY, s->textAlignment);
    PrintQuoted(out, s->text);
  }
  if (path && s->hasTransform)
    std::fprintf(out, " rect=%g,%g,%g,%g", s->objectRect[0], s->objectRect[1], s->objectRect[2],
                 s->objectRect[3]);
  if (s->hasTransform)
    std::fprintf(out, " transform=%g,%g,%g,%g,%g,%g", s->transform[0], s->transform[1],
                 s->transform[2], s->transform[3], s->transform[4], s->transform[5]);
  std::fputc('\n', out);
  for (uint32_t i = 0; s->nodes && i < s->nodeCount; ++i) {
    const FioShapeNode& n = s->nodes[i];
    std::fprintf(out, "  node %g,%g in %g,%g out %g,%g flags=%#06x\n", n.x, n.y, n.inX, n.inY,
                 n.outX, n.outY, n.flags);
  }
  return 1;
}

}  // namespace

bool TraceShapes(FioModule& module, const std::string& path, int32_t selector, std::FILE* out,
                 ShapeTrace* trace) {
  OpenedFile opened = OpenFileData(module, path);
  if (!opened.file) return false;
  trace->opened = bool(opened.record);
  if (!trace->opened) return true;
  opened.file.reset();  // the action opens the file by its name
  g_out = out;
  trace->result = module.action(opened.record.get(), FIO_ACTION_VECTOR_SHAPES, &ShapeCallback,
                                kLayerContext, selector);
  g_out = nullptr;
  std::fprintf(out, "result %d\n", trace->result);
  return true;
}

}  // namespace fiohost
