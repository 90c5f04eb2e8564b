// Walks past the extension data of vector and adjustment layers.
//
// Every walk reads its blocks field by field and keeps nothing: it only
// moves the file to where the layer bank reads on. A walk never reads past
// the end it is given (the end of its layer block), and every block inside
// it is bounded by its own declared end as well: a block that holds more
// than the walk reads of it (real files store longer paint styles and shape
// types with bodies the walk does not know) is left at that end, so the
// next block is found where its predecessor says. A short read, a read past
// a bound or a wrong block header makes the walk that met it return 0;
// chunk lengths are honoured by forward skips only.
#include "layers/vector_walk.h"

#include "container/file_io.h"

namespace k32psp {

namespace {

// Bytes read of each part.
constexpr uint32_t kAdjustmentInfoSize = 6;     // chunk length, adjustment type
constexpr uint32_t kVectorInfoSize = 8;         // chunk length, shape count
constexpr uint32_t kShapeChunkSizeV4 = 18;      // chunk length, shape type, 12 bytes
constexpr uint32_t kShapeChunkHeadV5 = 6;       // chunk length, name length
constexpr uint32_t kShapeChunkTailV5 = 14;      // shape type and 12 bytes after the name
constexpr uint32_t kShapeChunkFixedV5 = kShapeChunkHeadV5 + kShapeChunkTailV5;
constexpr uint32_t kPathHeadV4 = 6;             // chunk length, name length
constexpr uint32_t kPathTailV4 = 14;
constexpr uint32_t kPathFixedV4 = kPathHeadV4 + kPathTailV4;
constexpr uint32_t kPathHeadV5 = 54;
constexpr uint32_t kNodeListHead = 8;           // not used, node count
constexpr uint32_t kNodeRecordSize = 55;
constexpr uint32_t kStyleChunkHead = 6;         // chunk length, style type or flags
constexpr uint32_t kStyleType1Size = 12;
constexpr uint32_t kElementListHead = 77;
constexpr uint32_t kElementListInfo = 8;        // chunk length, element count
constexpr uint32_t kElementHead = 6;            // not used, element type
constexpr uint32_t kElementPointSize = 8;       // element types 1 and 3
constexpr uint32_t kElementTextHead = 6;        // not used, string length
constexpr uint32_t kElementTextTail = 25;
constexpr uint32_t kPathExtraRecordSize = 45;   // block 19
constexpr uint32_t kGroupInfoSize = 8;          // chunk length, shape count
constexpr uint32_t kStyleFillPartSize = 12;     // flag bit 0
constexpr uint32_t kStyleNameHead = 6;          // not used, name length
constexpr uint32_t kStyleStrokePartSize = 29;   // flag bit 1, after the name
constexpr uint32_t kStyleRecordASize = 12;
constexpr uint32_t kStyleRecordBSize = 9;
constexpr uint32_t kStyleTextTail = 14;         // flag bit 3, after the name

// Paint style flag bits of the version 5 form.
constexpr uint16_t kStyleFlagFill = 1;
constexpr uint16_t kStyleFlagStroke = 2;
constexpr uint16_t kStyleFlagText = 8;

constexpr uint16_t kPaintStyleType1 = 1;

enum ShapeType : uint16_t {
  kShapeElementList = 1,
  kShapePathFirst = 2,
  kShapePathLast = 4,
  kShapeGroup = 5,
};

enum ElementType : uint16_t {
  kElementPoint = 1,
  kElementText = 2,
  kElementClose = 3,
};

// Bytes read of the settings chunk of each adjustment type (index = type).
constexpr uint32_t kAdjustmentSettingsSize[] = {0, 100, 267, 12, 41, 197, 53, 4, 8, 8};
constexpr uint32_t kAdjustmentTypeLast = 9;
constexpr uint32_t kMaxSettingsSize = 267;

// The part of the file a walk may read: from the current position up to end.
struct Span {
  HFILE file;
  uint32_t end;
};

// What is left of the span from the current position.
uint32_t Left(const Span& s) {
  uint32_t pos = FilePosition(s.file);
  return pos < s.end ? s.end - pos : 0;
}

bool Read(const Span& s, void* buffer, uint32_t count) {
  return count <= Left(s) && ReadExact(s.file, buffer, count);
}

bool Discard(const Span& s, uint64_t count) {
  return count <= Left(s) && DiscardBytes(s.file, count);
}

// A forward skip that stops at the span's end.
void Skip(const Span& s, int64_t count) {
  if (count <= 0) return;
  int64_t left = Left(s);
  SkipForward(s.file, count < left ? count : left);
}

void SkipChunkRest(const Span& s, uint32_t length, uint32_t consumed) {
  Skip(s, int64_t(length) - int64_t(consumed));
}

// Leaves a block at its end; never moves back over what was read.
void LeaveAt(const Span& block) {
  uint32_t pos = FilePosition(block.file);
  if (pos < block.end) SkipForward(block.file, int64_t(block.end) - pos);
}

// Reads a block header inside s and requires the magic and blockId; inner
// becomes the block's data, bounded by its declared length and by s.
bool EnterBlock(const Span& s, uint16_t blockId, Span* inner) {
  BlockHeader header;
  if (Left(s) < kBlockHeaderSizeV4 || !ExpectBlockV4(s.file, blockId, &header)) return false;
  uint64_t end = uint64_t(FilePosition(s.file)) + header.dataLength;
  inner->file = s.file;
  inner->end = end < s.end ? uint32_t(end) : s.end;
  return true;
}

// The state of one version 5 vector walk: set once a group nests deeper
// than kMaxShapeGroupDepth, after which every level gives up at once.
struct WalkV5 {
  bool tooDeep = false;
};

using PaintStyleWalk = int32_t (*)(const Span&);

int32_t WalkShape(const Span& s, uint32_t depth, WalkV5* walk);

// Paint style block, version 4 form: style type 1 and its 12 bytes.
int32_t PaintStyleV4(const Span& s) {
  Span block;
  if (!EnterBlock(s, kBlockPaintStyle, &block)) return 0;
  uint8_t chunk[kStyleChunkHead];
  int32_t result = 0;
  if (Read(block, chunk, sizeof chunk)) {
    SkipChunkRest(block, LoadU32(chunk), sizeof chunk);
    result = LoadU16(chunk + vector_items::kStyleType) == kPaintStyleType1 && Discard(block, kStyleType1Size) ? 1 : 0;
  }
  LeaveAt(block);
  return result;
}

// The flag parts of a version 5 paint style; false when one does not fit.
bool PaintStyleV5Parts(const Span& block) {
  uint8_t chunk[kStyleChunkHead];
  if (!Read(block, chunk, sizeof chunk)) return false;
  SkipChunkRest(block, LoadU32(chunk), sizeof chunk);
  uint16_t flags = LoadU16(chunk + vector_items::kStyleFlags);

  if (flags & kStyleFlagFill) {
    uint8_t part[kStyleFillPartSize];
    if (!Read(block, part, sizeof part)) return false;
  }
  if (flags & kStyleFlagStroke) {
    uint8_t head[kStyleNameHead];
    if (!Read(block, head, sizeof head)) return false;
    if (!Discard(block, LoadU16(head + vector_items::kNameLength))) return false;
    uint8_t part[kStyleStrokePartSize];
    if (!Read(block, part, sizeof part)) return false;
    uint64_t records = uint64_t(LoadU16(part + vector_items::kStrokeCountA)) * kStyleRecordASize +
                       uint64_t(LoadU16(part + vector_items::kStrokeCountB)) * kStyleRecordBSize;
    if (!Discard(block, records)) return false;
  }
  if (flags & kStyleFlagText) {
    uint8_t head[kStyleNameHead];
    if (!Read(block, head, sizeof head)) return false;
    if (!Discard(block, uint64_t(LoadU16(head + vector_items::kNameLength)) + kStyleTextTail)) return false;
  }
  return true;
}

// Paint style block, version 5 form: its parts, then its declared end.
int32_t PaintStyleV5(const Span& s) {
  Span block;
  if (!EnterBlock(s, kBlockPaintStyle, &block)) return 0;
  bool fits = PaintStyleV5Parts(block);
  LeaveAt(block);
  return fits ? 1 : 0;
}

// Element-list body of both forms, with that form's paint style walk.
int32_t WalkElementList(const Span& s, PaintStyleWalk paintStyle) {
  uint8_t head[kElementListHead];
  if (!Read(s, head, sizeof head)) return 0;
  SkipChunkRest(s, LoadU32(head), sizeof head);
  uint8_t info[kElementListInfo];
  if (!Read(s, info, sizeof info)) return 0;
  SkipChunkRest(s, LoadU32(info), sizeof info);
  // Each element reads bytes or fails, so the count is bounded by the span.
  for (uint32_t e = LoadU32(info + vector_items::kElementCount); e != 0; --e) {
    uint8_t element[kElementHead];
    if (!Read(s, element, sizeof element)) return 0;
    switch (LoadU16(element + vector_items::kElementType)) {
      case kElementPoint:
      case kElementClose:
        if (!Discard(s, kElementPointSize)) return 0;
        break;
      case kElementText: {
        // The text chunk: its length, the string, 25 bytes, and whatever
        // else the length covers; the paint style follows the chunk.
        uint8_t text[kElementTextHead];
        if (!Read(s, text, sizeof text)) return 0;
        uint64_t fixed = uint64_t(LoadU16(text + vector_items::kStringLength)) + kElementTextTail;
        if (!Discard(s, fixed)) return 0;
        Skip(s, int64_t(LoadU32(text)) - int64_t(kElementTextHead) - int64_t(fixed));
        if (!paintStyle(s)) return 0;
        break;
      }
      default:
        return 0;
    }
  }
  return 1;
}

// The node list that ends both path bodies.
int32_t WalkNodeList(const Span& s) {
  uint8_t head[kNodeListHead];
  if (!Read(s, head, sizeof head)) return 0;
  return Discard(s, uint64_t(LoadU32(head + vector_items::kNodeCount)) * kNodeRecordSize) ? 1 : 0;
}

int32_t WalkPathBodyV4(const Span& s) {
  uint8_t head[kPathHeadV4];
  if (!Read(s, head, sizeof head)) return 0;
  uint32_t chunkLength = LoadU32(head);
  uint16_t nameLength = LoadU16(head + vector_items::kNameLength);
  if (!Discard(s, uint64_t(nameLength) + kPathTailV4)) return 0;
  Skip(s, int64_t(chunkLength) - nameLength - kPathFixedV4);
  if (!PaintStyleV4(s)) return 0;
  if (!PaintStyleV4(s)) return 0;
  return WalkNodeList(s);
}

int32_t WalkPathExtra(const Span& s) {
  Span block;
  if (!EnterBlock(s, kBlockPathExtra, &block)) return 0;
  // Measured by its header, not by a chunk length.
  bool fits = Discard(block, kPathExtraRecordSize);
  LeaveAt(block);
  return fits ? 1 : 0;
}

int32_t WalkPathBodyV5(const Span& s) {
  uint8_t head[kPathHeadV5];
  if (!Read(s, head, sizeof head)) return 0;
  SkipChunkRest(s, LoadU32(head), sizeof head);
  if (!PaintStyleV5(s)) return 0;
  if (!PaintStyleV5(s)) return 0;
  if (!WalkPathExtra(s)) return 0;
  return WalkNodeList(s);
}

int32_t WalkGroupBody(const Span& s, uint32_t depth, WalkV5* walk) {
  uint8_t info[kGroupInfoSize];
  if (!Read(s, info, sizeof info)) return 0;
  SkipChunkRest(s, LoadU32(info), sizeof info);
  uint32_t count = LoadU32(info + vector_items::kShapeCount);
  if (count != 0 && depth >= kMaxShapeGroupDepth) {
    walk->tooDeep = true;
    return 0;
  }
  for (; count != 0; --count)
    if (!WalkShape(s, depth + 1, walk)) return 0;
  return 1;
}

// One version 5 shape block: its chunk, the body of its type, then the
// block's declared end, whatever the body read.
int32_t WalkShape(const Span& s, uint32_t depth, WalkV5* walk) {
  Span shape;
  if (!EnterBlock(s, kBlockShape, &shape)) return 0;
  uint8_t head[kShapeChunkHeadV5];
  if (!Read(shape, head, sizeof head)) return 0;
  uint32_t chunkLength = LoadU32(head);
  uint16_t nameLength = LoadU16(head + vector_items::kNameLength);
  if (!Discard(shape, nameLength)) return 0;
  uint8_t tail[kShapeChunkTailV5];
  if (!Read(shape, tail, sizeof tail)) return 0;
  Skip(shape, int64_t(chunkLength) - nameLength - kShapeChunkFixedV5);

  // The body's result does not stop the shape walk.
  uint16_t shapeType = LoadU16(tail);
  if (shapeType == kShapeElementList)
    WalkElementList(shape, PaintStyleV5);
  else if (shapeType >= kShapePathFirst && shapeType <= kShapePathLast)
    WalkPathBodyV5(shape);
  else if (shapeType == kShapeGroup)
    WalkGroupBody(shape, depth, walk);
  if (walk->tooDeep) return 0;
  LeaveAt(shape);
  return 1;
}

// One version 4 shape block, left at its declared end; false when its
// header or shape chunk cannot be read.
bool WalkShapeV4(const Span& s) {
  Span shape;
  if (!EnterBlock(s, kBlockShape, &shape)) return false;
  uint8_t chunk[kShapeChunkSizeV4];
  if (!Read(shape, chunk, sizeof chunk)) return false;
  SkipChunkRest(shape, LoadU32(chunk), sizeof chunk);
  // The body's result is ignored.
  uint16_t shapeType = LoadU16(chunk + vector_items::kShapeType);
  if (shapeType == kShapeElementList)
    WalkElementList(shape, PaintStyleV4);
  else if (shapeType >= kShapePathFirst && shapeType <= kShapePathLast)
    WalkPathBodyV4(shape);
  LeaveAt(shape);
  return true;
}

// Block header and info chunk of a vector extension: the shape count, or -1.
int64_t EnterVectorExtension(const Span& s, Span* block) {
  if (!EnterBlock(s, kBlockVectorExtension, block)) return -1;
  uint8_t info[kVectorInfoSize];
  if (!Read(*block, info, sizeof info)) return -1;
  SkipChunkRest(*block, LoadU32(info), sizeof info);
  return LoadU32(info + vector_items::kShapeCount);
}

}  // namespace

bool DiscardBytes(HFILE file, uint64_t count) {
  uint8_t sink[4096];
  while (count != 0) {
    uint32_t step = count < sizeof sink ? uint32_t(count) : uint32_t(sizeof sink);
    if (!ReadExact(file, sink, step)) return false;
    count -= step;
  }
  return true;
}

int32_t WalkAdjustmentExtension(HFILE file, uint32_t end) {
  Span block;
  if (!EnterBlock(Span{file, end}, kBlockAdjustmentExtension, &block)) return 0;
  uint8_t info[kAdjustmentInfoSize];
  if (!Read(block, info, sizeof info)) return 0;
  SkipChunkRest(block, LoadU32(info), sizeof info);

  uint16_t type = LoadU16(info + vector_items::kAdjustmentType);
  if (type >= 1 && type <= kAdjustmentTypeLast) {
    uint8_t settings[kMaxSettingsSize];
    uint32_t size = kAdjustmentSettingsSize[type];
    // A short settings chunk ends the walk without its skip, still with 1.
    if (Read(block, settings, size)) SkipChunkRest(block, LoadU32(settings), size);
  }
  return 1;
}

int32_t WalkVectorExtensionV4(HFILE file, uint32_t end) {
  Span block;
  int64_t shapes = EnterVectorExtension(Span{file, end}, &block);
  if (shapes < 0) return 0;
  for (; shapes != 0; --shapes)
    if (!WalkShapeV4(block)) return 0;
  LeaveAt(block);
  return 1;
}

int32_t WalkVectorExtensionV5(HFILE file, uint32_t end) {
  Span block;
  int64_t shapes = EnterVectorExtension(Span{file, end}, &block);
  if (shapes < 0) return 0;
  WalkV5 walk;
  for (; shapes != 0; --shapes)
    if (!WalkShape(block, 0, &walk)) return 0;
  LeaveAt(block);
  return 1;
}

int32_t WalkShapeV5(HFILE file, uint32_t end, uint32_t depth) {
  WalkV5 walk;
  return WalkShape(Span{file, end}, depth, &walk);
}

int32_t WalkPaintStyleV4(HFILE file, uint32_t end) { return PaintStyleV4(Span{file, end}); }

int32_t WalkPaintStyleV5(HFILE file, uint32_t end) { return PaintStyleV5(Span{file, end}); }

}  // namespace k32psp
