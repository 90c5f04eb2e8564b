// The shapes of vector layers as the version 5 and later form stores them.
//
// A vector layer's extension block holds shape blocks. Each starts with a
// chunk naming it and giving its type and flags, then a body by type:
//  - a path (types 2 to 4, and 6, a rectangle drawn as an object, that the
//    walks of the layer read step over): a head chunk with the stroke's width, caps, join and miter
//    limit, two paint style blocks (stroke, then fill), a block of id 19
//    (its chunk counts the dash lengths that follow it), and the node list (each node: its point and two control points as
//    doubles, and flags);
//  - text: a head chunk, then an element list: characters (one code each),
//    marks of a kind not known, and font elements naming the font, each followed by its
//    paint styles (outline, then fill) and a block of id 19;
//  - a group: a count of the shapes it holds, which follow its block (real
//    files) or lie inside it; groups nest.
// Every block is bounded by its declared length and left at its end; every
// count is checked against the bytes its records need before anything is
// allocated for it, so memory stays below the size of the shape's block
// (a text's runs: a record and the name a font element, in buffers doubled
// as they fill, at most about 6 times the bytes of those elements).
#include "layers/vector_shapes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "container/block_reader.h"
#include "container/psp_format.h"
#include "layers/gradient_table.h"
#include "layers/layer_bank_parts.h"
#include "layers/layer_info.h"

namespace k32psp {

namespace {

constexpr uint32_t kShapeChunkHead = 6;   // chunk length, name length
constexpr uint32_t kShapeChunkTail = 14;  // shape type, shape flags, 8 bytes
constexpr uint32_t kShapeTailFlags = 2;
constexpr uint32_t kShapeChunkFixed = kShapeChunkHead + kShapeChunkTail;
constexpr uint32_t kGroupInfoSize = 8;  // chunk length, shape count
constexpr uint32_t kVectorInfoSize = 8; // chunk length, shape count

// The path head chunk: what the shorter walks read (54 bytes), the fields
// up to the miter limit (60) and, for shapes drawn as objects, two values
// (0 in every file seen), the object's rectangle and its transform (180).
namespace path_head {
constexpr uint32_t kLeast = 54;
constexpr uint32_t kStrokeSize = 60;
constexpr uint32_t kSize = 180;
constexpr uint32_t kObjectRect = 76;
constexpr uint32_t kObjectTransform = 108;
constexpr uint32_t kStroked = 4;
constexpr uint32_t kFilled = 5;
constexpr uint32_t kAntialias = 6;
constexpr uint32_t kStrokeWidth = 7;
constexpr uint32_t kFirstCap = 15;
constexpr uint32_t kLastCap = 33;
// After each cap kind: a byte, then two doubles (an arrowhead's length and
// half width, in stroke widths).
constexpr uint32_t kCapSized = 1;
constexpr uint32_t kCapSizes = 2;
constexpr uint32_t kJoin = 51;
constexpr uint32_t kMiterLimit = 52;
}  // namespace path_head

// Block 19 of a path: a chunk of 45 bytes whose last u32 counts the dash
// lengths (0 for a solid stroke), then that many u32 lengths after it.
namespace path_extra {
constexpr uint32_t kLengthField = 4;
constexpr uint32_t kChunkSize = 45;
constexpr uint32_t kDashCount = 41;
constexpr uint32_t kDashSize = 4;
}  // namespace path_extra

constexpr uint32_t kNodeListHead = 8;  // chunk length, node count
namespace node_record {
constexpr uint32_t kSize = 55;
constexpr uint32_t kPoints = 4;  // six doubles: point, control before, control after
constexpr uint32_t kFlags = 52;  // u16
}  // namespace node_record

// Paint style: the style chunk (length, flags), then for a solid colour a
// part of 12 bytes: length, red, green, blue, a fourth byte, 4 more; for a
// gradient a part of 16: length, the gradient's index in the file's
// gradient table, 8 bytes not known; for a texture a part of its length:
// u16 name length, the name, more not known.
constexpr uint32_t kStyleChunkHead = 6;
constexpr uint32_t kStyleSolidSize = 12;
constexpr uint32_t kStyleSolidColour = 4;
constexpr uint32_t kStyleGradientHead = 8;
constexpr uint32_t kStyleGradientIndex = 4;
constexpr uint32_t kStyleTextureHead = 6;

// Text: the head chunk (the walks read 77 bytes of it: the alignment, the
// anchor point and the first 64 bytes of the transform; 85 bytes hold the
// whole matrix), the list chunk.
namespace text_head {
constexpr uint32_t kLeast = 77;
constexpr uint32_t kSize = 85;
constexpr uint32_t kAlignment = 4;
constexpr uint32_t kX = 5;
constexpr uint32_t kY = 9;
constexpr uint32_t kTransform = 13;
}  // namespace text_head
constexpr uint32_t kElementListInfo = 8;  // chunk length, element count
constexpr uint32_t kElementHead = 6;      // chunk length, element type
constexpr uint32_t kElementValue = 8;     // characters, marks: length, value
constexpr uint32_t kElementValueCode = 4;
constexpr uint32_t kFontHead = 6;         // chunk length, name length
// After the font's name: a u32, the weight, a u32, then the size: a u32
// in versions 6 and 7, a double from version 8 on, followed there by the
// size's unit (1 points, 0 pixels).
constexpr uint32_t kFontAfterName = 20;
constexpr uint32_t kFontFlags = 0;
constexpr uint32_t kFontWeight = 4;
constexpr uint32_t kFontSize = 12;
constexpr uint32_t kMajorVersionDoubleFontSize = 8;
// The rest of the font's chunk after its name, as versions 6 and later
// store it: from version 7 three bytes (a value not known, one like the
// alignment, whether the font's kerning applies) and three doubles (the
// letter spacing, two spacing values not known) at kFontSpacing (version 7)
// or kFontSpacing + 5 (a double size and its unit); then, in every version
// from 6, the outline as a path head stores its stroke (kFontOutline bytes
// ending the chunk): drawn, filled, antialiased, its width, two cap parts,
// the join and the miter limit.
namespace font_rest {
constexpr uint32_t kSpacing = 16;  // version 7; + 5 from version 8
constexpr uint32_t kSpacingWide = 5;
constexpr uint32_t kRunAlignment = 1;  // from kSpacing
constexpr uint32_t kAutoKern = 2;
constexpr uint32_t kLetterSpacing = 3;
constexpr uint32_t kTracking = 11;
constexpr uint32_t kLeading = 19;
constexpr uint32_t kSpacingSize = 27;
constexpr uint32_t kOutline = 56;  // the last bytes of the chunk
constexpr uint32_t kOutlined = 0;
constexpr uint32_t kFilled = 1;
constexpr uint32_t kAntialias = 2;
constexpr uint32_t kWidth = 3;
constexpr uint32_t kJoin = 47;
constexpr uint32_t kMiterLimit = 48;
constexpr uint32_t kLongest = kSpacing + kSpacingWide + kSpacingSize + 64;  // kept of it
}  // namespace font_rest
constexpr uint32_t kMajorVersionFontOutline = 6;
constexpr uint32_t kMajorVersionFontSpacing = 7;
constexpr uint32_t kElementLeast = kElementHead + kElementValue;
constexpr uint32_t kUtf8Longest = 4;
constexpr uint32_t kLastCodePoint = 0x10FFFF;
constexpr uint32_t kReplacement = 0xFFFD;

constexpr uint32_t kNameKept = kLayerNameRoom - 1;

enum ShapeType : uint16_t {
  kShapeText = FIO_SHAPE_TEXT,
  kShapePathFirst = FIO_SHAPE_PATH_FIRST,
  kShapePathLast = FIO_SHAPE_PATH_LAST,
  kShapeGroup = FIO_SHAPE_GROUP,
  kShapeRectangle = FIO_SHAPE_RECTANGLE,
};

enum ElementType : uint16_t {
  kElementCharacter = 1,
  kElementFont = 2,
  kElementMark = 3,
};

// One layer's walk: the request, the layer and the shapes counted so far;
// the file's gradients and the room for the texture names of the shape
// being reported.
struct ShapeWalk {
  FioReadRequest* request;
  uint32_t version;  // the file's major version
  int32_t layerIndex;
  uint32_t shapes;
  const GradientTable* gradients;
  char strokeTexture[kNameKept + 1];
  char fillTexture[kNameKept + 1];
};

// Reads a name of length bytes into room (at most kNameKept and a NUL) and
// reads past the rest.
Status ReadName(const BlockReader& s, uint32_t length, char* room) {
  const uint32_t kept = length < kNameKept ? length : kNameKept;
  K32PSP_TRY(s.Read(room, kept));
  room[kept] = '\0';
  return s.Discard(length - kept);
}

// One paint: its style flags, the four bytes of a solid colour, the index
// of a gradient, the name of a texture.
struct Paint {
  uint16_t style = 0;
  uint8_t colour[4] = {};
  uint32_t gradient = 0;
  char texture[kNameKept + 1] = {};
};

// One paint style block: its flags and the parts they announce, in the
// order of their bits (solid colour, gradient, texture).
Status ReadPaint(const BlockReader& s, Paint* paint) {
  const BlockReader block = K32PSP_TRY_VALUE(s.EnterBlockV4(kBlockPaintStyle));
  uint8_t chunk[kStyleChunkHead];
  K32PSP_TRY(block.ReadChunk(chunk, sizeof chunk));
  paint->style = LoadU16(chunk + vector_items::kStyleFlags);
  if (paint->style & FIO_PAINT_SOLID) {
    uint8_t part[kStyleSolidSize];
    K32PSP_TRY(block.ReadChunk(part, sizeof part));
    std::memcpy(paint->colour, part + kStyleSolidColour, sizeof paint->colour);
  }
  if (paint->style & FIO_PAINT_GRADIENT) {
    uint8_t part[kStyleGradientHead];
    K32PSP_TRY(block.ReadChunk(part, sizeof part));
    paint->gradient = LoadU32(part + kStyleGradientIndex);
  }
  if (paint->style & FIO_PAINT_TEXTURE) {
    uint8_t part[kStyleTextureHead];
    K32PSP_TRY(block.Read(part, sizeof part));
    const uint32_t nameLength = LoadU16(part + vector_items::kNameLength);
    K32PSP_TRY(ReadName(block, nameLength, paint->texture));
    block.Skip(int64_t(LoadU32(part)) - kStyleTextureHead - nameLength);
  }
  block.LeaveAtEnd();
  return {};
}

// A block of the given id when it comes next, stepped over; nothing else.
Status SkipBlockIf(const BlockReader& s, uint16_t blockId) {
  const Expected<BlockHeader> next = s.PeekHeaderV4();
  if (!next.ok() || !RequireBlock(*next, blockId).ok()) return {};
  const BlockReader block = K32PSP_TRY_VALUE(s.EnterBlockV4(blockId));
  block.LeaveAtEnd();
  return {};
}

// A stored 3 by 3 matrix (rows of three doubles; the last row 0, 0, 1).
void LoadTransform(const uint8_t* matrix, FioShape* shape) {
  for (uint32_t i = 0; i < 6; ++i) shape->transform[i] = LoadF64(matrix + 8 * i);
  shape->hasTransform = 1;
}

// A paint's gradient (0 when the file's table does not hold it) and its
// texture's name, kept in room until the shape's event returns.
const FioGradient* GradientOf(const Paint& p, const ShapeWalk* walk) {
  return (p.style & FIO_PAINT_GRADIENT) && walk->gradients ? walk->gradients->Find(p.gradient)
                                                           : nullptr;
}
const char* TextureOf(const Paint& p, char* room) {
  if (!(p.style & FIO_PAINT_TEXTURE)) return nullptr;
  std::memcpy(room, p.texture, sizeof p.texture);
  return room;
}

void SetStroke(const Paint& p, ShapeWalk* walk, FioShape* shape) {
  shape->strokeStyle = p.style;
  shape->strokeRed = p.colour[0];
  shape->strokeGreen = p.colour[1];
  shape->strokeBlue = p.colour[2];
  shape->strokeExtra = p.colour[3];
  shape->strokeGradient = GradientOf(p, walk);
  shape->strokeTexture = TextureOf(p, walk->strokeTexture);
}

void SetFill(const Paint& p, ShapeWalk* walk, FioShape* shape) {
  shape->fillStyle = p.style;
  shape->fillRed = p.colour[0];
  shape->fillGreen = p.colour[1];
  shape->fillBlue = p.colour[2];
  shape->fillExtra = p.colour[3];
  shape->fillGradient = GradientOf(p, walk);
  shape->fillTexture = TextureOf(p, walk->fillTexture);
}

// Block 19 of a path: its dash lengths, when its chunk counts any (a
// block too short for the chunk holds none). The count is checked against
// the bytes its lengths take and the limit before anything is allocated.
Status ReadPathExtra(const BlockReader& s, FioShape* shape, WorkBuffer* dashes) {
  const BlockReader block = K32PSP_TRY_VALUE(s.EnterBlockV4(kBlockPathExtra));
  uint8_t chunk[path_extra::kChunkSize] = {};
  const uint32_t chunkLength =
      block.Left() >= path_extra::kChunkSize &&
              block.Read(chunk, path_extra::kLengthField).ok()
          ? LoadU32(chunk)
          : 0;
  if (chunkLength >= path_extra::kChunkSize) {
    K32PSP_TRY(block.Read(chunk + path_extra::kLengthField,
                          path_extra::kChunkSize - path_extra::kLengthField));
    block.SkipRest(chunkLength, path_extra::kChunkSize);
    const uint32_t count = LoadU32(chunk + path_extra::kDashCount);
    K32PSP_TRY(Require(uint64_t(count) * path_extra::kDashSize <= block.Left(),
                       StopReason::kShortRead));
    K32PSP_TRY(Require(count <= kMaxShapeDashes, StopReason::kTooLarge));
    if (count != 0) {
      *dashes = WorkBuffer(count * uint32_t(sizeof(double)));
      if (!*dashes) return StopReason::kNoMemory;
      auto* out = reinterpret_cast<double*>(dashes->data());
      for (uint32_t i = 0; i < count; ++i) {
        uint8_t length[path_extra::kDashSize];
        K32PSP_TRY(block.Read(length, sizeof length));
        out[i] = double(LoadU32(length));
      }
      shape->dashCount = count;
      shape->dashes = out;
    }
  }
  block.LeaveAtEnd();
  return {};
}

Status ReadPathBody(const BlockReader& s, ShapeWalk* walk, FioShape* shape, WorkBuffer* nodes,
                    WorkBuffer* dashes) {
  uint8_t head[path_head::kSize] = {};
  K32PSP_TRY(s.Read(head, vector_items::kNameLength));
  const uint32_t headLength = LoadU32(head);
  K32PSP_TRY(Require(headLength >= path_head::kLeast, StopReason::kShortRead));
  const uint32_t kept = headLength < path_head::kSize ? headLength : path_head::kSize;
  K32PSP_TRY(s.Read(head + 4, kept - 4));
  s.SkipRest(headLength, kept);
  shape->stroked = head[path_head::kStroked];
  shape->filled = head[path_head::kFilled];
  shape->antialias = head[path_head::kAntialias];
  shape->strokeWidth = LoadF64(head + path_head::kStrokeWidth);
  shape->firstCap = head[path_head::kFirstCap];
  shape->lastCap = head[path_head::kLastCap];
  shape->firstCapSized = head[path_head::kFirstCap + path_head::kCapSized];
  shape->firstCapLength = LoadF64(head + path_head::kFirstCap + path_head::kCapSizes);
  shape->firstCapWidth = LoadF64(head + path_head::kFirstCap + path_head::kCapSizes + 8);
  shape->lastCapSized = head[path_head::kLastCap + path_head::kCapSized];
  shape->lastCapLength = LoadF64(head + path_head::kLastCap + path_head::kCapSizes);
  shape->lastCapWidth = LoadF64(head + path_head::kLastCap + path_head::kCapSizes + 8);
  shape->join = head[path_head::kJoin];
  if (kept >= path_head::kStrokeSize) shape->miterLimit = LoadF64(head + path_head::kMiterLimit);
  if (kept == path_head::kSize) {
    for (uint32_t i = 0; i < 4; ++i)
      shape->objectRect[i] = LoadF64(head + path_head::kObjectRect + 8 * i);
    LoadTransform(head + path_head::kObjectTransform, shape);
  }

  Paint stroke, fill;
  K32PSP_TRY(ReadPaint(s, &stroke));
  K32PSP_TRY(ReadPaint(s, &fill));
  SetStroke(stroke, walk, shape);
  SetFill(fill, walk, shape);
  K32PSP_TRY(ReadPathExtra(s, shape, dashes));

  uint8_t list[kNodeListHead];
  K32PSP_TRY(s.Read(list, sizeof list));
  const uint32_t count = LoadU32(list + vector_items::kNodeCount);
  // Every node takes its 55 bytes of the block: a count beyond them is a
  // short read before anything is allocated.
  K32PSP_TRY(Require(uint64_t(count) * node_record::kSize <= s.Left(), StopReason::kShortRead));
  if (count == 0) return {};
  *nodes = WorkBuffer(count * uint32_t(sizeof(FioShapeNode)));
  if (!*nodes) return StopReason::kNoMemory;
  auto* out = reinterpret_cast<FioShapeNode*>(nodes->data());
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t record[node_record::kSize];
    K32PSP_TRY(s.Read(record, sizeof record));
    s.SkipRest(LoadU32(record), sizeof record);
    const uint8_t* p = record + node_record::kPoints;
    out[i] = FioShapeNode{LoadF64(p),      LoadF64(p + 8),  LoadF64(p + 16), LoadF64(p + 24),
                          LoadF64(p + 32), LoadF64(p + 40), LoadU16(record + node_record::kFlags)};
  }
  shape->nodeCount = count;
  shape->nodes = out;
  return {};
}

// The characters of a text shape, UTF-8, in a buffer sized by the element
// count and bounded by the bytes the elements need.
class TextBuilder {
 public:
  Status Open(uint32_t elements, uint32_t bytesLeft) {
    const uint32_t most = bytesLeft / kElementLeast;
    const uint32_t codes = elements < most ? elements : most;
    buffer_ = WorkBuffer(codes * kUtf8Longest + 1);
    return buffer_ ? Status() : Status(StopReason::kNoMemory);
  }
  // A code of 0 is no character (the text ends at its NUL); codes that are
  // not characters become U+FFFD.
  void Add(uint32_t code) {
    if (code == 0) return;
    if (code > kLastCodePoint || (code >= 0xD800 && code <= 0xDFFF)) code = kReplacement;
    if (length_ + kUtf8Longest >= buffer_.length()) return;
    uint8_t* out = buffer_.data() + length_;
    if (code < 0x80) {
      out[0] = uint8_t(code);
      length_ += 1;
    } else if (code < 0x800) {
      out[0] = uint8_t(0xC0 | (code >> 6));
      out[1] = uint8_t(0x80 | (code & 0x3F));
      length_ += 2;
    } else if (code < 0x10000) {
      out[0] = uint8_t(0xE0 | (code >> 12));
      out[1] = uint8_t(0x80 | ((code >> 6) & 0x3F));
      out[2] = uint8_t(0x80 | (code & 0x3F));
      length_ += 3;
    } else {
      out[0] = uint8_t(0xF0 | (code >> 18));
      out[1] = uint8_t(0x80 | ((code >> 12) & 0x3F));
      out[2] = uint8_t(0x80 | ((code >> 6) & 0x3F));
      out[3] = uint8_t(0x80 | (code & 0x3F));
      length_ += 4;
    }
  }
  uint32_t length() const { return length_; }
  // The text with its NUL.
  const char* Finish() {
    buffer_.data()[length_] = '\0';
    return reinterpret_cast<const char*>(buffer_.data());
  }

 private:
  WorkBuffer buffer_;
  uint32_t length_ = 0;
};

// A growing block of records or bytes: doubled as it fills, its size
// checked; what it holds is bounded by the bytes read for it.
class GrowingBuffer {
 public:
  Status Append(const void* bytes, uint32_t length) {
    if (length > buffer_.length() - used_) {
      K32PSP_TRY(Require(length <= UINT32_MAX / 2 - used_, StopReason::kTooLarge));
      uint32_t room = buffer_.length() ? buffer_.length() : 256;
      while (room - used_ < length) room *= 2;
      WorkBuffer grown(room);
      if (!grown) return StopReason::kNoMemory;
      if (used_) std::memcpy(grown.data(), buffer_.data(), used_);
      buffer_ = std::move(grown);
    }
    std::memcpy(buffer_.data() + used_, bytes, length);
    used_ += length;
    return {};
  }
  uint8_t* data() const { return buffer_.data(); }
  uint32_t used() const { return used_; }

 private:
  WorkBuffer buffer_;
  uint32_t used_ = 0;
};

// The runs of one text: a record each font element, their font names apart
// (each name's bytes and NUL, fewer than its element read), joined when the
// text is done.
class TextRuns {
 public:
  Status Add(const FioTextRun& run, const char* name) {
    FioTextRun r = run;
    // Until Finish, the name pointer holds the name's offset in names_.
    r.fontName = reinterpret_cast<const char*>(uintptr_t(names_.used()));
    K32PSP_TRY(names_.Append(name, uint32_t(std::strlen(name)) + 1));
    return runs_.Append(&r, sizeof r);
  }
  uint32_t count() const { return runs_.used() / sizeof(FioTextRun); }
  FioTextRun* last() const {
    return count() ? reinterpret_cast<FioTextRun*>(runs_.data()) + count() - 1 : nullptr;
  }
  // The runs with their names, the last one ended at the text's end.
  const FioTextRun* Finish(uint32_t textLength) {
    if (count() == 0) return nullptr;
    FioTextRun* runs = reinterpret_cast<FioTextRun*>(runs_.data());
    for (uint32_t i = 0; i < count(); ++i)
      runs[i].fontName = reinterpret_cast<const char*>(names_.data()) + uintptr_t(runs[i].fontName);
    last()->textBytes = textLength - last()->textOffset;
    return runs;
  }

 private:
  GrowingBuffer runs_;
  GrowingBuffer names_;
};

// The part of a font chunk after its size: the spacing and the outline, by
// version, from rest (the chunk's bytes after the name; whole: all of them
// kept, so the outline is its last bytes).
void LoadFontRest(const uint8_t* rest, uint32_t length, bool whole, uint32_t version,
                  FioTextRun* run) {
  run->filled = 1;
  run->antialias = 1;
  run->autoKern = 1;
  if (version >= kMajorVersionFontSpacing) {
    const uint32_t at = version >= kMajorVersionDoubleFontSize
                            ? font_rest::kSpacing + font_rest::kSpacingWide
                            : font_rest::kSpacing;
    if (length >= at + font_rest::kSpacingSize) {
      run->runAlignment = rest[at + font_rest::kRunAlignment];
      run->autoKern = rest[at + font_rest::kAutoKern];
      run->letterSpacing = LoadF64(rest + at + font_rest::kLetterSpacing);
      run->tracking = LoadF64(rest + at + font_rest::kTracking);
      run->leading = LoadF64(rest + at + font_rest::kLeading);
    }
  }
  if (version >= kMajorVersionFontOutline && whole &&
      length >= font_rest::kSpacing + font_rest::kOutline) {
    const uint8_t* outline = rest + length - font_rest::kOutline;
    run->outlined = outline[font_rest::kOutlined];
    run->filled = outline[font_rest::kFilled];
    run->antialias = outline[font_rest::kAntialias];
    run->outlineWidth = LoadF64(outline + font_rest::kWidth);
    run->join = outline[font_rest::kJoin];
    run->miterLimit = LoadF64(outline + font_rest::kMiterLimit);
  }
}

// A font element after its element head: the name, its weight and size,
// spacing and outline, then its paint styles and its block 19. It begins a
// run at the text's current length; the first font also sets the shape's
// font fields.
Status ReadFontElement(const BlockReader& s, ShapeWalk* walk, FioShape* shape, char* fontName,
                       uint32_t textLength, TextRuns* runs) {
  const uint32_t version = walk->version;
  uint8_t head[kFontHead];
  K32PSP_TRY(s.Read(head, sizeof head));
  const uint32_t chunkLength = LoadU32(head);
  const uint32_t nameLength = LoadU16(head + vector_items::kNameLength);
  const bool first = shape->fontName == nullptr;
  char name[kNameKept + 1];
  K32PSP_TRY(ReadName(s, nameLength, name));
  // The fields after the name, then as much of the rest as is kept; the
  // outline ends the chunk, so it is read only when the whole chunk is kept.
  uint8_t rest[font_rest::kLongest] = {};
  K32PSP_TRY(s.Read(rest, kFontAfterName));
  const int64_t restLength = int64_t(chunkLength) - kFontHead - int64_t(nameLength);
  uint32_t kept = kFontAfterName;
  if (restLength > kFontAfterName) {
    // A chunk longer than its block keeps what the block holds, as the
    // walks read it.
    const uint32_t more = std::min(
        uint32_t(std::min<int64_t>(restLength, font_rest::kLongest)) - kFontAfterName, s.Left());
    K32PSP_TRY(s.Read(rest + kFontAfterName, more));
    kept += more;
    s.Skip(restLength - kept);
  }
  FioTextRun run{};
  run.textOffset = textLength;
  run.fontWeight = LoadI32(rest + kFontWeight);
  run.fontFlags = LoadU32(rest + kFontFlags);
  run.fontSize = version >= kMajorVersionDoubleFontSize ? LoadF64(rest + kFontSize)
                                                        : double(LoadU32(rest + kFontSize));
  run.fontSizeInPoints = version >= kMajorVersionDoubleFontSize && restLength > kFontAfterName &&
                         rest[kFontAfterName] == 1;
  LoadFontRest(rest, kept, restLength == kept, version, &run);
  Paint outline, fill;
  for (uint32_t styles = 0;; ++styles) {
    const Expected<BlockHeader> next = s.PeekHeaderV4();
    if (!next.ok() || !RequireBlock(*next, kBlockPaintStyle).ok()) break;
    Paint paint;
    K32PSP_TRY(ReadPaint(s, &paint));
    if (styles == 0) outline = paint;
    if (styles == 1) fill = paint;
  }
  run.outlineStyle = outline.style;
  std::memcpy(&run.outlineRed, outline.colour, sizeof outline.colour);
  run.fillStyle = fill.style;
  std::memcpy(&run.fillRed, fill.colour, sizeof fill.colour);
  K32PSP_TRY(SkipBlockIf(s, kBlockPathExtra));
  if (FioTextRun* before = runs->last()) before->textBytes = textLength - before->textOffset;
  K32PSP_TRY(runs->Add(run, name));
  if (first) {
    std::memcpy(fontName, name, sizeof name);
    shape->fontName = fontName;
    shape->fontWeight = run.fontWeight;
    shape->fontSize = run.fontSize;
    shape->fontSizeInPoints = run.fontSizeInPoints;
    SetStroke(outline, walk, shape);
    SetFill(fill, walk, shape);
  }
  return {};
}

Status ReadTextBody(const BlockReader& s, ShapeWalk* walk, FioShape* shape, TextBuilder* text,
                    char* fontName, TextRuns* runs) {
  uint8_t head[text_head::kSize] = {};
  K32PSP_TRY(s.Read(head, vector_items::kNameLength));
  const uint32_t headLength = LoadU32(head);
  K32PSP_TRY(Require(headLength >= text_head::kLeast, StopReason::kShortRead));
  const uint32_t kept = headLength < text_head::kSize ? headLength : text_head::kSize;
  K32PSP_TRY(s.Read(head + 4, kept - 4));
  s.SkipRest(headLength, kept);
  shape->textAlignment = head[text_head::kAlignment];
  shape->textX = LoadI32(head + text_head::kX);
  shape->textY = LoadI32(head + text_head::kY);
  if (kept == text_head::kSize) LoadTransform(head + text_head::kTransform, shape);
  uint8_t info[kElementListInfo];
  K32PSP_TRY(s.ReadChunk(info, sizeof info));
  const uint32_t elements = LoadU32(info + vector_items::kElementCount);
  K32PSP_TRY(text->Open(elements, s.Left()));
  // Each element reads bytes or fails, so the count is bounded by the span.
  for (uint32_t e = 0; e < elements; ++e) {
    uint8_t element[kElementHead];
    K32PSP_TRY(s.Read(element, sizeof element));
    const uint16_t type = LoadU16(element + vector_items::kElementType);
    if (type == kElementFont) {
      K32PSP_TRY(ReadFontElement(s, walk, shape, fontName, text->length(), runs));
      continue;
    }
    K32PSP_TRY(Require(type == kElementCharacter || type == kElementMark,
                       StopReason::kUnknownBlock));
    s.SkipRest(LoadU32(element), sizeof element);
    uint8_t value[kElementValue];
    K32PSP_TRY(s.Read(value, sizeof value));
    s.SkipRest(LoadU32(value), sizeof value);
    // Line breaks are characters (13); what the other element marks is not
    // known.
    if (type == kElementCharacter) text->Add(LoadU32(value + kElementValueCode));
  }
  shape->text = text->Finish();
  shape->textLength = text->length();
  shape->textRuns = runs->Finish(text->length());
  shape->textRunCount = runs->count();
  return {};
}

Status Report(ShapeWalk* walk, FioShape* shape) {
  FioReadRequest* request = walk->request;
  if (!request->layerCallback) return Stop(request, StopReason::kNoCallback);
  return HostAnswer(request,
                    request->layerCallback(ShapeEvent, shape, request->context, kLayerArgZero));
}

// A group whose shapes follow its block: its index and the shapes it still
// takes.
struct OpenGroup {
  uint32_t index;
  uint32_t remaining;
};

Status ReadShape(const BlockReader& s, ShapeWalk* walk, uint32_t groupIndex, uint32_t depth,
                 OpenGroup* following);

// Reads count shape blocks from s, held by the group groupIndex at depth.
// A group's shapes are the blocks inside its own block or, when its block
// holds only its count (as real files store it), the blocks after it, which
// the count of the sequence includes.
Status ReadShapes(const BlockReader& s, ShapeWalk* walk, uint32_t count, uint32_t groupIndex,
                  uint32_t depth) {
  OpenGroup open[kMaxShapeGroupDepth];
  uint32_t opened = 0;
  // Each shape reads its header or fails, so the count is bounded by the span.
  for (; count != 0; --count) {
    while (opened && open[opened - 1].remaining == 0) --opened;
    uint32_t parent = groupIndex;
    if (opened) {
      parent = open[opened - 1].index;
      --open[opened - 1].remaining;
    }
    const uint32_t level = depth + opened;
    OpenGroup following{0, 0};
    K32PSP_TRY(ReadShape(s, walk, parent, level, &following));
    if (following.remaining == 0) continue;
    K32PSP_TRY(Require(level < kMaxShapeGroupDepth, StopReason::kTooLarge));
    open[opened++] = following;
  }
  return {};
}

Status ReadGroupBody(const BlockReader& s, ShapeWalk* walk, FioShape* shape,
                     OpenGroup* following) {
  uint8_t info[kGroupInfoSize];
  K32PSP_TRY(s.ReadChunk(info, sizeof info));
  const uint32_t count = LoadU32(info + vector_items::kShapeCount);
  K32PSP_TRY(Require(count == 0 || shape->depth < kMaxShapeGroupDepth, StopReason::kTooLarge));
  K32PSP_TRY(Report(walk, shape));
  if (count != 0 && s.Left() == 0) {
    *following = OpenGroup{shape->shapeIndex, count};
    return {};
  }
  return ReadShapes(s, walk, count, shape->shapeIndex, shape->depth + 1);
}

Status ReadShape(const BlockReader& s, ShapeWalk* walk, uint32_t groupIndex, uint32_t depth,
                 OpenGroup* following) {
  const BlockReader block = K32PSP_TRY_VALUE(s.EnterBlockV4(kBlockShape));
  uint8_t head[kShapeChunkHead];
  K32PSP_TRY(block.Read(head, sizeof head));
  const uint32_t chunkLength = LoadU32(head);
  const uint16_t nameLength = LoadU16(head + vector_items::kNameLength);
  char name[kNameKept + 1];
  K32PSP_TRY(ReadName(block, nameLength, name));
  uint8_t tail[kShapeChunkTail];
  K32PSP_TRY(block.Read(tail, sizeof tail));
  block.Skip(int64_t(chunkLength) - nameLength - kShapeChunkFixed);

  FioShape shape{};
  shape.size = kShapeSize;
  shape.layerIndex = walk->layerIndex;
  shape.shapeIndex = ++walk->shapes;
  shape.groupIndex = groupIndex;
  shape.depth = depth;
  shape.shapeType = LoadU16(tail);
  shape.shapeFlags = LoadU32(tail + kShapeTailFlags);
  shape.name = name;
  shape.transform[0] = shape.transform[4] = 1;

  // What the shape's body owns lives until its event returns.
  WorkBuffer nodes;
  WorkBuffer dashes;
  TextBuilder text;
  TextRuns runs;
  char fontName[kNameKept + 1];
  if (shape.shapeType == kShapeGroup) {
    K32PSP_TRY(ReadGroupBody(block, walk, &shape, following));
  } else {
    if (shape.shapeType == kShapeText)
      K32PSP_TRY(ReadTextBody(block, walk, &shape, &text, fontName, &runs));
    else if ((shape.shapeType >= kShapePathFirst && shape.shapeType <= kShapePathLast) ||
             shape.shapeType == kShapeRectangle)
      K32PSP_TRY(ReadPathBody(block, walk, &shape, &nodes, &dashes));
    K32PSP_TRY(Report(walk, &shape));
  }
  block.LeaveAtEnd();
  return {};
}

Status ReadVectorLayer(const BlockReader& layer, ShapeWalk* walk) {
  const BlockReader block = K32PSP_TRY_VALUE(layer.EnterBlockV4(kBlockVectorExtension));
  uint8_t info[kVectorInfoSize];
  K32PSP_TRY(block.ReadChunk(info, sizeof info));
  return ReadShapes(block, walk, LoadU32(info + vector_items::kShapeCount), 0, 0);
}

}  // namespace

Status ReadVectorShapes(HFILE file, const FioFileData* data, FioReadRequest* request) {
  GradientTable gradients;
  if (data->majorVersion != kMajorVersion4) gradients.Read(file, data);
  const BlockReader bank = BlockReader::ToFileEnd(file);
  for (uint32_t n = 1; n <= data->layerCount; ++n) {
    const BlockReader layer = K32PSP_TRY_VALUE_STOP(request, bank.EnterBlockV4(kBlockLayer));
    const LayerInfoV4 info = K32PSP_TRY_VALUE_STOP(request, ReadLayerInfoV4(layer));
    if (info.fields[layer_fields::kType] == kLayerVector &&
        (request->layerSelector == kSelectAllLayers || int64_t(request->layerSelector) == n)) {
      K32PSP_TRY_STOP(request, Require(data->majorVersion != kMajorVersion4, StopReason::kUnknownBlock));
      ShapeWalk walk{request, data->majorVersion, int32_t(n), 0, &gradients, {}, {}};
      K32PSP_TRY_STOP(request, ReadVectorLayer(layer, &walk));
    }
    SeekTo(file, layer.end());
  }
  return {};
}

}  // namespace k32psp
