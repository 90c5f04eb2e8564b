// The host's copy of the shapes kFioAction 29 reports.
#include "host/vector_shapes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "host/document.h"
#include "host/read_session.h"

namespace fiohost {

namespace {

// A null string and an empty one both become "", so nothing past this point can tell them apart.
std::string Copy(const char* s) { return s ? std::string(s) : std::string(); }

// rgbx must point at the first of four adjacent bytes. Callers pass the address of a record's red
// member, so this relies on green, blue and one more byte following it directly in the record.
VectorPaint Paint(uint16_t style, const FioU8* rgbx) {
  VectorPaint p;
  p.style = style;
  p.red = rgbx[0];
  p.green = rgbx[1];
  p.blue = rgbx[2];
  p.extra = rgbx[3];
  return p;
}

// Whether the record holds the gradient and texture block.
bool HasPaintSources(const FioShape& s) {
  // The sum is the offset just past fillTexture, so a record that ends sooner fails the test and
  // its gradient and texture pointers are never read.
  return s.size >= offsetof(FioShape, fillTexture) + sizeof s.fillTexture;
}

uint64_t GradientFootprint(const FioGradient* g) {
  if (!g) return 0;
  // Widening the first count to 64 bits before adding keeps two large stop counts from wrapping to
  // a small total.
  uint64_t bytes = uint64_t(g->colourStopCount) + g->opacityStopCount;
  bytes *= sizeof(VectorGradientStop);
  if (g->name) bytes += std::strlen(g->name);
  return bytes;
}

void CopyPaintSource(const FioGradient* g, const char* texture, VectorPaint* p) {
  if (texture) p->texture = texture;
  // The texture name is kept even when the gradient is refused here. hasGradient then stays false,
  // which GradientShortfall reports as a gradient the file does not hold.
  if (!g || g->size < FIO_GRADIENT_SIZE) return;
  p->hasGradient = true;
  VectorGradient& v = p->gradient;
  v.name = Copy(g->name);
  v.kind = g->kind;
  v.repeats = g->repeats;
  v.invert = g->invert != 0;
  v.centreX = g->centreX;
  v.centreY = g->centreY;
  v.focusX = g->focusX;
  v.focusY = g->focusY;
  v.angle = g->angle;
  for (uint32_t i = 0; g->colourStops && i < g->colourStopCount; ++i) {
    const FioGradientStop& c = g->colourStops[i];
    v.colours.push_back({c.location, c.midpoint, c.red, c.green, c.blue, c.opacity});
  }
  for (uint32_t i = 0; g->opacityStops && i < g->opacityStopCount; ++i) {
    const FioGradientStop& o = g->opacityStops[i];
    // An opacity stop carries no colour, so the zeros only fill the shared stop type;
    // GradientShader takes its alpha from this list and its colours from the other.
    v.opacities.push_back({o.location, o.midpoint, 0, 0, 0, o.opacity});
  }
}

// Whether the record holds the stroke ends and dashes.
bool HasStrokeEnds(const FioShape& s) {
  return s.size >= offsetof(FioShape, reserved236) + sizeof s.reserved236;
}

// Whether the record holds text runs (a module that reports them).
bool HasRuns(const FioShape& s) {
  // The size test has to come first: the operands after it read fields that a shorter record does
  // not have.
  return s.size >= offsetof(FioShape, textRuns) + sizeof s.textRuns && s.textRuns &&
         s.textRunCount;
}

// What one shape takes of the host's memory, before it is copied.
uint64_t Footprint(const FioShape& s) {
  // This sum mirrors what CopyShape allocates, so a newly copied string or array must be counted
  // here too or it escapes the memory bound. It covers payload only, not allocator overhead.
  uint64_t bytes = sizeof(VectorShape);
  if (HasPaintSources(s)) {
    bytes += GradientFootprint(s.strokeGradient) + GradientFootprint(s.fillGradient);
    if (s.strokeTexture) bytes += std::strlen(s.strokeTexture);
    if (s.fillTexture) bytes += std::strlen(s.fillTexture);
  }
  if (s.nodes) bytes += uint64_t(s.nodeCount) * sizeof(VectorNode);
  if (s.name) bytes += std::strlen(s.name);
  if (s.text) bytes += s.textLength;
  if (s.fontName) bytes += std::strlen(s.fontName);
  if (HasStrokeEnds(s) && s.dashes) bytes += uint64_t(s.dashCount) * sizeof(double);
  if (HasRuns(s))
    for (uint32_t i = 0; i < s.textRunCount; ++i)
      bytes += sizeof(VectorTextRun) + (s.textRuns[i].fontName ? std::strlen(s.textRuns[i].fontName) : 0);
  return bytes;
}

// Running totals for one read. ShapeCallback tests the bounds before adding, so bytes never
// exceeds kMaxVectorShapeBytes.
struct CopyState {
  VectorShapes* out = nullptr;
  uint64_t bytes = 0;
  uint32_t shapes = 0;
};

// The action runs on this thread, and one read at a time: the callback finds
// its copy here.
thread_local CopyState* g_copy = nullptr;

// Returns 1 even for events it ignores, and 0 only once a bound is met.
int32_t FIOCALL ShapeCallback(uint32_t event, void* data, uint32_t, uint32_t) {
  CopyState* state = g_copy;
  if (!state || event != FIO_SHAPE || !data) return 1;
  const FioShape& s = *static_cast<const FioShape*>(data);
  if (s.size < FIO_SHAPE_SIZE_FIRST) return 1;
  const uint64_t bytes = Footprint(s);
  // Tested before copying, so a refused shape allocates nothing. Subtracting from the limit cannot
  // wrap because the total never passes it: with 200 MiB held of 256, a 60 MiB shape is refused,
  // as 60 is more than the 56 left.
  if (state->shapes >= kMaxVectorShapes || bytes > kMaxVectorShapeBytes - state->bytes) {
    state->out->shortfall = "the shapes take more than the host keeps";
    return 0;
  }
  state->bytes += bytes;
  ++state->shapes;
  std::vector<VectorLayerShapes>& layers = state->out->layers;
  // Only the last layer is compared, so a layer's shapes must arrive consecutively. If an index
  // came back later it would start a second entry, and Find returns the first.
  if (layers.empty() || layers.back().layerIndex != s.layerIndex) {
    layers.emplace_back();
    layers.back().layerIndex = s.layerIndex;
  }
  layers.back().shapes.push_back(CopyShape(s));
  return 1;
}

}  // namespace

// The result owns all its strings and arrays, so it outlives the record. Where the record is too
// short for a block of fields, those members keep the defaults of VectorShape.
VectorShape CopyShape(const FioShape& s) {
  VectorShape v;
  v.layerIndex = s.layerIndex;
  v.shapeIndex = s.shapeIndex;
  v.groupIndex = s.groupIndex;
  v.depth = s.depth;
  v.shapeType = s.shapeType;
  v.stroked = s.stroked != 0;
  v.filled = s.filled != 0;
  v.shapeFlags = s.shapeFlags;
  v.name = Copy(s.name);
  if (s.nodes) {
    v.nodes.reserve(s.nodeCount);
    for (uint32_t i = 0; i < s.nodeCount; ++i) {
      const FioShapeNode& n = s.nodes[i];
      v.nodes.push_back({n.x, n.y, n.inX, n.inY, n.outX, n.outY, n.flags});
    }
  }
  v.stroke = Paint(s.strokeStyle, &s.strokeRed);
  v.fill = Paint(s.fillStyle, &s.fillRed);
  if (HasPaintSources(s)) {
    CopyPaintSource(s.strokeGradient, s.strokeTexture, &v.stroke);
    CopyPaintSource(s.fillGradient, s.fillTexture, &v.fill);
  }
  v.antialias = s.antialias != 0;
  v.firstCap = s.firstCap;
  v.lastCap = s.lastCap;
  v.join = s.join;
  v.strokeWidth = s.strokeWidth;
  v.miterLimit = s.miterLimit;
  // The length decides, not a terminator, so zero bytes inside the text survive. This must precede
  // the runs, which are cut to the copied text's size.
  if (s.text) v.text.assign(s.text, s.textLength);
  v.fontName = Copy(s.fontName);
  v.fontWeight = s.fontWeight;
  v.fontSize = s.fontSize;
  v.fontSizeInPoints = s.fontSizeInPoints != 0;
  v.textX = s.textX;
  v.textY = s.textY;
  v.textAlignment = s.textAlignment;
  v.hasTransform = s.hasTransform != 0;
  for (int i = 0; i < 6; ++i) v.transform[i] = s.transform[i];
  for (int i = 0; i < 4; ++i) v.objectRect[i] = s.objectRect[i];
  if (HasStrokeEnds(s)) {
    v.firstCapSized = s.firstCapSized != 0;
    v.lastCapSized = s.lastCapSized != 0;
    v.firstCapLength = s.firstCapLength;
    v.firstCapWidth = s.firstCapWidth;
    v.lastCapLength = s.lastCapLength;
    v.lastCapWidth = s.lastCapWidth;
    if (s.dashes) v.dashes.assign(s.dashes, s.dashes + s.dashCount);
  }
  if (HasRuns(s)) {
    v.runs.reserve(s.textRunCount);
    for (uint32_t i = 0; i < s.textRunCount; ++i) {
      const FioTextRun& r = s.textRuns[i];
      VectorTextRun run;
      // Runs beyond the text are cut to it.
      run.textOffset = std::min(r.textOffset, uint32_t(v.text.size()));
      // The offset is already limited, so the subtraction cannot wrap. With 10 bytes of text,
      // offset 8 and length 5 give 8 and 2; offset 15 gives 10 and 0.
      run.textBytes = std::min(r.textBytes, uint32_t(v.text.size()) - run.textOffset);
      run.fontName = Copy(r.fontName);
      run.fontWeight = r.fontWeight;
      run.fontFlags = r.fontFlags;
      run.fontSize = r.fontSize;
      run.fontSizeInPoints = r.fontSizeInPoints != 0;
      run.outline = Paint(r.outlineStyle, &r.outlineRed);
      run.fill = Paint(r.fillStyle, &r.fillRed);
      run.outlined = r.outlined != 0;
      run.filled = r.filled != 0;
      run.antialias = r.antialias != 0;
      run.outlineWidth = r.outlineWidth;
      run.letterSpacing = r.letterSpacing;
      run.tracking = r.tracking;
      run.leading = r.leading;
      run.miterLimit = r.miterLimit;
      run.join = r.join;
      run.autoKern = r.autoKern != 0;
      run.runAlignment = r.runAlignment;
      v.runs.push_back(std::move(run));
    }
  }
  return v;
}

// Every call scans the whole layer. The results are positions from 0 in shapes, not shapeIndex
// values, which count from 1.
std::vector<size_t> VectorLayerShapes::Children(uint32_t groupIndex) const {
  std::vector<size_t> found;
  for (size_t i = 0; i < shapes.size(); ++i)
    if (shapes[i].groupIndex == groupIndex) found.push_back(i);
  return found;
}

// The pointer refers into layers, so it holds only while that vector is neither changed nor
// destroyed.
const VectorLayerShapes* VectorShapes::Find(int32_t layerIndex) const {
  for (const VectorLayerShapes& layer : layers)
    if (layer.layerIndex == layerIndex) return &layer;
  return nullptr;
}

VectorShapes ReadVectorShapes(FioModule& module, Document& doc, int32_t selector) {
  VectorShapes out;
  if (!doc.recordGiven() || !module.action) {
    out.shortfall = "the module gave no record";
    return out;
  }
  CopyState state;
  state.out = &out;
  // The state lives on this stack frame, so the previous pointer is put back after the action;
  // otherwise a later event would write through a dangling one.
  CopyState* const before = g_copy;
  g_copy = &state;
  out.result = module.action(doc.record(), FIO_ACTION_VECTOR_SHAPES, &ShapeCallback,
                             kLayerContext, selector);
  g_copy = before;
  // Text sizes in points are drawn at the file's resolution.
  const double pixelsPerInch = doc.data().image.xResolution / 10000.0;
  // A stored resolution of 3000000 gives 300 pixels per inch. Zero or less leaves each shape at
  // its default of 72.
  if (pixelsPerInch > 0)
    for (VectorLayerShapes& layer : out.layers)
      for (VectorShape& shape : layer.shapes) shape.pixelsPerInch = pixelsPerInch;
  // Shapes copied before a failure stay in the result, so callers need complete to tell a partial
  // copy. A bound's own message is kept over the general one below.
  out.complete = out.result == 1 && out.shortfall.empty();
  if (!out.complete && out.shortfall.empty()) out.shortfall = "the module could not read every shape";
  return out;
}

}  // namespace fiohost
