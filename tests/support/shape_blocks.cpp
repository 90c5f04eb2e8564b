/*
 * Builds vector layer extensions and gradient table banks as raw bytes, so tests can read back the
 * values they put in a plan. Shape writes one shape's block, hands its body to TextBody or
 * PathBody, and calls itself for the children of a group; both bodies share Paint and PathExtra.
 * Everything is appended to one PspWriter, so call order is file order. Block counts known only
 * after the shapes are written are patched in afterwards, and the declared counts of a plan can
 * replace true ones to make damaged files.
 */
#include "tests/support/shape_blocks.h"

#include "tests/support/psp_writer.h"
#include "tests/support/psp_vocabulary.h"

namespace k32psp::test {

namespace {

// Writes the characters alone, so each caller has to write the 16-bit length first.
void Name(PspWriter& w, const std::string& name) { w.Bytes(name.data(), name.size()); }

// The flags go out as given and also pick the parts that follow, in the order colour, gradient,
// texture; with flags 0 the block ends after them.
void Paint(PspWriter& w, const PaintPlan& p, uint32_t gradient = 0,
           const std::string& texture = "") {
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
  if (p.flags & 2) w.U32(16).U32(gradient).Zeros(8);  // as real files store a gradient's part
  if (p.flags & 8) {
    w.BeginChunk();
    w.U16(uint16_t(texture.size()));
    Name(w, texture);
    w.Zeros(22);
    w.EndChunk();
  }
  w.EndBlock();
}

// Block 19: its 45-byte chunk, whose last u32 counts the dash lengths
// written after it.
void PathExtra(PspWriter& w, const std::vector<uint32_t>& dashes = {}, int64_t declared = -1) {
  w.BeginBlock(kIdPathExtra);
  w.U32(45);
  w.Zeros(37);
  // A declared count of 0 or more replaces the true one, 0 included, while the dashes written
  // below stay the same.
  w.U32(declared >= 0 ? uint32_t(declared) : uint32_t(dashes.size()));
  for (uint32_t d : dashes) w.U32(d);
  w.EndBlock();
}

// Overwrites four bytes already written, lowest byte first; at + 3 must lie within the buffer,
// which does not grow here.
void PatchU32At(PspWriter& w, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) w.bytes()[at + k] = uint8_t(v >> (8 * k));
}

// Takes the first two rows of a 3 x 3 matrix and adds the fixed last row 0, 0, 1, so 72 bytes in
// all.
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
  w.U8(s.firstCapSized);
  w.F64(s.firstCapSizes[0]).F64(s.firstCapSizes[1]);
  w.U8(s.lastCap);
  w.U8(s.lastCapSized);
  w.F64(s.lastCapSizes[0]).F64(s.lastCapSizes[1]);
  w.U8(s.join);
  w.F64(s.miterLimit);
  // The object part adds 16 + 32 + 72 = 120 bytes to the same chunk, so it must come before
  // EndChunk.
  if (s.object) {
    w.F64(0).F64(0);
    for (double v : s.objectRect) w.F64(v);
    Matrix(w, s.transform);
  }
  w.EndChunk();
  Paint(w, s.stroke, s.strokeGradient, s.strokeTexture);
  Paint(w, s.fill, s.fillGradient, s.fillTexture);
  PathExtra(w, s.dashes, s.declaredDashes);
  w.U32(8);
  w.U32(s.declaredNodes >= 0 ? uint32_t(s.declaredNodes) : uint32_t(s.nodes.size()));
  for (const NodePlan& n : s.nodes) {
    // The length counts itself: 4 + 6 * 8 + 2 + 1 = 55.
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
  // Before version 8 the size loses its fraction and has no unit byte: 12.5 is stored as 12.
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
  // One element a character, one for the first font and one for each change: "abc" with one change
  // gives 5. A change is written only if its position is below the text's length, so the count
  // holds only for such changes.
  const uint32_t elements = uint32_t(s.text.size() + 1 + s.fontChanges.size());
  w.U32(8);
  w.U32(s.declaredElements >= 0 ? uint32_t(s.declaredElements) : elements);
  // The shape's own name, weight, size and paints override those in fontDetails; its spacing,
  // outline and flags are kept.
  DrawnShapePlan::FontPlan first = s.fontDetails;
  first.name = s.font;
  first.weight = s.weight;
  first.size = s.fontSize;
  first.stroke = s.stroke;
  first.fill = s.fill;
  FontElement(w, first, s.fontSizeUnit, major);
  for (size_t i = 0; i < s.text.size(); ++i) {
    // Changes at the same character are written in list order, all ahead of that character.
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
    // Skips the 4-byte length written next, so this is the offset of the count itself.
    const size_t countAt = w.bytes().size() + 4;
    w.U32(8).U32(uint32_t(s.children.size()));
    if (s.childrenInside) {
      // Inside, the group counts the blocks it holds.
      uint32_t inside = 0;
      for (const DrawnShapePlan& child : s.children) inside += Shape(w, child, major);
      // A nested group may write several blocks, so the number of children can be too low; the sum
      // of what Shape returned replaces it.
      PatchU32At(w, countAt, inside);
    }
  }
  w.EndBlock();
  // These blocks come after the group's own has ended and count towards the caller's level: a
  // group of two paths returns 3, or 1 when they lie inside.
  if (s.type == 5 && !s.childrenInside)
    for (const DrawnShapePlan& child : s.children) blocks += Shape(w, child, major);
  return blocks;
}

}  // namespace

std::vector<uint8_t> GradientTableBank(const std::vector<GradientPlan>& gradients,
                                       uint16_t major) {
  PspWriter w(PspWriter::NoHeader{}, major);
  w.BeginBlock(kIdTableBank);
  w.U32(8).U32(1);
  w.BeginBlock(kIdTable);
  w.U32(10).U16(1).U32(uint32_t(gradients.size()));
  for (const GradientPlan& g : gradients) {
    w.BeginBlock(kIdGradient);
    w.BeginChunk();
    w.U16(uint16_t(g.name.size()));
    Name(w, g.name);
    w.U8(g.invert);
    // The one centre of the plan fills both pairs of coordinates.
    w.I32(g.centreX).I32(g.centreY).I32(g.centreX).I32(g.centreY);
    w.F64(g.angle);
    w.U16(g.repeats).U16(g.kind);
    w.U16(uint16_t(g.declaredColours >= 0 ? g.declaredColours : int64_t(g.colours.size())));
    w.U16(uint16_t(g.opacities.size()));
    w.EndChunk();
    for (const GradientStopPlan& c : g.colours)
      w.U32(12).U8(c.red).U8(c.green).U8(c.blue).U8(0).U16(c.location).U16(c.midpoint);
    // Opacity stops follow all colour stops, each 4 + 1 + 2 + 2 = 9 bytes with its length.
    for (const GradientStopPlan& o : g.opacities)
      w.U32(9).U8(o.opacity).U16(o.location).U16(o.midpoint);
    w.EndBlock();
  }
  w.EndBlock();
  w.EndBlock();
  return w.bytes();
}

std::vector<uint8_t> DrawnVectorExtension(const std::vector<DrawnShapePlan>& shapes,
                                          uint16_t major) {
  PspWriter w(PspWriter::NoHeader{}, major);
  w.BeginBlock(kIdVector);
  const size_t countAt = w.bytes().size() + 4;
  w.U32(8).U32(uint32_t(shapes.size()));
  uint32_t blocks = 0;
  for (const DrawnShapePlan& s : shapes) blocks += Shape(w, s, major);
  // The count is of blocks at this level, not of plans: one group followed by its two paths makes
  // it 3 where shapes.size() is 1.
  PatchU32At(w, countAt, blocks);
  w.EndBlock();
  return w.bytes();
}

}  // namespace k32psp::test
