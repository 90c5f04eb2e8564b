#include "tests/support/shape_blocks.h"

#include "tests/support/psp_writer.h"
#include "tests/support/psp_vocabulary.h"

namespace k32psp::test {

namespace {

void Name(PspWriter& w, const std::string& name) { w.Bytes(name.data(), name.size()); }

void Paint(PspWriter& w, const PaintPlan& p) {
  w.BeginBlock(kIdPaintStyle);
  w.U32(6);
  w.U16(p.flags);
  if (p.flags & 1) {
    w.U32(12);
    w.U8(p.red);
    w.U8(p.green);
    w.U8(p.blue);
    w.U8(0);
    w.U32(0xFFFFFFFF);
  }
  if (p.flags & 2) w.U32(16).Zeros(12);  // as real files store a gradient's part
  w.EndBlock();
}

void PathExtra(PspWriter& w) {
  w.BeginBlock(kIdPathExtra);
  w.U32(45);
  w.Zeros(41);
  w.EndBlock();
}

void PatchU32At(PspWriter& w, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) w.bytes()[at + k] = uint8_t(v >> (8 * k));
}

void Matrix(PspWriter& w, const double* t) {
  for (int i = 0; i < 6; ++i) w.F64(t[i]);
  w.F64(0).F64(0).F64(1);
}

void PathBody(PspWriter& w, const DrawnShapePlan& s) {
  w.BeginChunk();
  w.U8(s.stroked);
  w.U8(s.filled);
  w.U8(s.antialias);
  w.F64(s.strokeWidth);
  w.U8(s.firstCap);
  w.U8(0);
  w.F64(1).F64(1);
  w.U8(s.lastCap);
  w.U8(0);
  w.F64(1).F64(1);
  w.U8(s.join);
  w.F64(s.miterLimit);
  if (s.object) {
    w.F64(0).F64(0);
    for (double v : s.objectRect) w.F64(v);
    Matrix(w, s.transform);
  }
  w.EndChunk();
  Paint(w, s.stroke);
  Paint(w, s.fill);
  PathExtra(w);
  w.U32(8);
  w.U32(s.declaredNodes >= 0 ? uint32_t(s.declaredNodes) : uint32_t(s.nodes.size()));
  for (const NodePlan& n : s.nodes) {
    w.U32(55);
    w.F64(n.x).F64(n.y).F64(n.inX).F64(n.inY).F64(n.outX).F64(n.outY);
    w.U16(n.flags);
    w.U8(0);
  }
}

// A font element: its head, its chunk, its paints and block 19.
void FontElement(PspWriter& w, const DrawnShapePlan::FontPlan& f, uint8_t unit, uint16_t major) {
  w.U32(6).U16(2);
  w.BeginChunk();
  w.U16(uint16_t(f.name.size()));
  Name(w, f.name);
  w.U32(f.flags);
  w.I32(f.weight);
  w.U32(0);
  if (major >= 8)
    w.F64(f.size).U8(unit);
  else
    w.U32(uint32_t(f.size));
  if (major >= 7) {
    w.U8(1).U8(0).U8(f.autoKern);
    w.F64(f.letterSpacing).F64(f.tracking).F64(f.leading);
  } else {
    w.U8(1).F64(0);
  }
  // The outline, as a path head stores its stroke.
  w.U8(f.outlined).U8(f.filled).U8(1).F64(f.outlineWidth);
  for (int end = 0; end < 2; ++end) w.U8(0).U8(1).F64(0.25).F64(0.25);
  w.U8(f.join).F64(f.miterLimit);
  w.EndChunk();
  Paint(w, f.stroke);
  Paint(w, f.fill);
  PathExtra(w);
}

void TextBody(PspWriter& w, const DrawnShapePlan& s, uint16_t major) {
  w.BeginChunk();
  w.U8(s.alignment);
  w.I32(s.x);
  w.I32(s.y);
  Matrix(w, s.transform);
  w.Zeros(9);
  w.EndChunk();
  const uint32_t elements = uint32_t(s.text.size() + 1 + s.fontChanges.size());
  w.U32(8);
  w.U32(s.declaredElements >= 0 ? uint32_t(s.declaredElements) : elements);
  DrawnShapePlan::FontPlan first = s.fontDetails;
  first.name = s.font;
  first.weight = s.weight;
  first.size = s.fontSize;
  first.stroke = s.stroke;
  first.fill = s.fill;
  FontElement(w, first, s.fontSizeUnit, major);
  for (size_t i = 0; i < s.text.size(); ++i) {
    for (const DrawnShapePlan::FontChange& change : s.fontChanges)
      if (change.at == i) FontElement(w, change.font, s.fontSizeUnit, major);
    w.U32(6).U16(1);
    w.U32(8).U32(uint32_t(s.text[i]));
  }
}

// Writes the shape's block (and the blocks of a group's shapes that follow
// it); the count of blocks written at this level.
uint32_t Shape(PspWriter& w, const DrawnShapePlan& s, uint16_t major) {
  w.BeginBlock(kIdShape);
  w.BeginChunk();
  w.U16(uint16_t(s.name.size()));
  Name(w, s.name);
  w.U16(s.type);
  w.U32(s.shapeFlags);
  w.U32(1).U32(0);
  w.EndChunk();
  uint32_t blocks = 1;
  if (s.type == 1) {
    TextBody(w, s, major);
  } else if ((s.type >= 2 && s.type <= 4) || s.type == 6) {
    PathBody(w, s);
  } else if (s.type == 5) {
    const size_t countAt = w.bytes().size() + 4;
    w.U32(8).U32(uint32_t(s.children.size()));
    if (s.childrenInside) {
      // Inside, the group counts the blocks it holds.
      uint32_t inside = 0;
      for (const DrawnShapePlan& child : s.children) inside += Shape(w, child, major);
      PatchU32At(w, countAt, inside);
    }
  }
  w.EndBlock();
  if (s.type == 5 && !s.childrenInside)
    for (const DrawnShapePlan& child : s.children) blocks += Shape(w, child, major);
  return blocks;
}

}  // namespace

std::vector<uint8_t> DrawnVectorExtension(const std::vector<DrawnShapePlan>& shapes,
                                          uint16_t major) {
  PspWriter w(PspWriter::NoHeader{}, major);
  w.BeginBlock(kIdVector);
  const size_t countAt = w.bytes().size() + 4;
  w.U32(8).U32(uint32_t(shapes.size()));
  uint32_t blocks = 0;
  for (const DrawnShapePlan& s : shapes) blocks += Shape(w, s, major);
  PatchU32At(w, countAt, blocks);
  w.EndBlock();
  return w.bytes();
}

}  // namespace k32psp::test
