// Walks past the extension data of vector and adjustment layers.
//
// Every walk reads its blocks field by field and keeps nothing: it only
// moves the file to where the layer bank reads on. A walk never reads past
// the end it is given (the end of its layer block), and every block inside
// it is bounded by its own declared end as well: a block that holds more
// than the walk reads of it (real files store longer paint styles and shape
// types with bodies the walk does not know) is left at that end, so the
// next block is found where its predecessor says. A short read, a read past
// a bound or a wrong block header makes the walk that met it fail; chunk
// lengths are honoured by forward skips only.
#include "layers/vector_walk.h"

#include "container/block_reader.h"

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

// The state of one version 5 vector walk: set once a group nests deeper
// than kMaxShapeGroupDepth, after which every level gives up at once.
struct WalkV5 {
  bool tooDeep = false;
};

using PaintStyleWalk = Status (*)(const BlockReader&);

Status WalkShape(const BlockReader& s, uint32_t depth, WalkV5* walk);

// One block inside s: its header, its body, then the block's declared end
// whatever the body read; the body's status.
Status WalkBlock(const BlockReader& s, uint16_t blockId, Status (*body)(const BlockReader&)) {
  const BlockReader block = K32PSP_TRY_VALUE(s.EnterBlockV4(blockId));
  const Status walked = body(block);
  block.LeaveAtEnd();
  return walked;
}

Status PaintStyleV4Body(const BlockReader& block) {
  uint8_t chunk[kStyleChunkHead];
  K32PSP_TRY(block.ReadChunk(chunk, sizeof chunk));
  K32PSP_TRY(Require(LoadU16(chunk + vector_items::kStyleType) == kPaintStyleType1,
                     StopReason::kUnknownBlock));
  return block.Discard(kStyleType1Size);
}

// Paint style block, version 4 form: style type 1 and its 12 bytes.
Status PaintStyleV4(const BlockReader& s) {
  return WalkBlock(s, kBlockPaintStyle, PaintStyleV4Body);
}

// The flag parts of a version 5 paint style; kShortRead when one does not fit.
Status PaintStyleV5Parts(const BlockReader& block) {
  uint8_t chunk[kStyleChunkHead];
  K32PSP_TRY(block.ReadChunk(chunk, sizeof chunk));
  uint16_t flags = LoadU16(chunk + vector_items::kStyleFlags);

  if (flags & kStyleFlagFill) {
    uint8_t part[kStyleFillPartSize];
    K32PSP_TRY(block.Read(part, sizeof part));
  }
  if (flags & kStyleFlagStroke) {
    uint8_t head[kStyleNameHead];
    K32PSP_TRY(block.Read(head, sizeof head));
    K32PSP_TRY(block.Discard(LoadU16(head + vector_items::kNameLength)));
    uint8_t part[kStyleStrokePartSize];
    K32PSP_TRY(block.Read(part, sizeof part));
    uint64_t records = uint64_t(LoadU16(part + vector_items::kStrokeCountA)) * kStyleRecordASize +
                       uint64_t(LoadU16(part + vector_items::kStrokeCountB)) * kStyleRecordBSize;
    K32PSP_TRY(block.Discard(records));
  }
  if (flags & kStyleFlagText) {
    uint8_t head[kStyleNameHead];
    K32PSP_TRY(block.Read(head, sizeof head));
    K32PSP_TRY(block.Discard(uint64_t(LoadU16(head + vector_items::kNameLength)) + kStyleTextTail));
  }
  return {};
}

// Paint style block, version 5 form: its parts, then its declared end.
Status PaintStyleV5(const BlockReader& s) {
  return WalkBlock(s, kBlockPaintStyle, PaintStyleV5Parts);
}

// Element-list body of both forms, with that form's paint style walk.
Status WalkElementList(const BlockReader& s, PaintStyleWalk paintStyle) {
  uint8_t head[kElementListHead];
  K32PSP_TRY(s.ReadChunk(head, sizeof head));
  uint8_t info[kElementListInfo];
  K32PSP_TRY(s.ReadChunk(info, sizeof info));
  // Each element reads bytes or fails, so the count is bounded by the span.
  for (uint32_t e = LoadU32(info + vector_items::kElementCount); e != 0; --e) {
    uint8_t element[kElementHead];
    K32PSP_TRY(s.Read(element, sizeof element));
    switch (LoadU16(element + vector_items::kElementType)) {
      case kElementPoint:
      case kElementClose:
        K32PSP_TRY(s.Discard(kElementPointSize));
        break;
      case kElementText: {
        // The text chunk: its length, the string, 25 bytes, and whatever
        // else the length covers; the paint style follows the chunk.
        uint8_t text[kElementTextHead];
        K32PSP_TRY(s.Read(text, sizeof text));
        uint64_t fixed = uint64_t(LoadU16(text + vector_items::kStringLength)) + kElementTextTail;
        K32PSP_TRY(s.Discard(fixed));
        s.Skip(int64_t(LoadU32(text)) - int64_t(kElementTextHead) - int64_t(fixed));
        K32PSP_TRY(paintStyle(s));
        break;
      }
      default:
        return StopReason::kUnknownBlock;
    }
  }
  return {};
}

// The node list that ends both path bodies.
Status WalkNodeList(const BlockReader& s) {
  uint8_t head[kNodeListHead];
  K32PSP_TRY(s.Read(head, sizeof head));
  return s.Discard(uint64_t(LoadU32(head + vector_items::kNodeCount)) * kNodeRecordSize);
}

Status WalkPathBodyV4(const BlockReader& s) {
  uint8_t head[kPathHeadV4];
  K32PSP_TRY(s.Read(head, sizeof head));
  uint32_t chunkLength = LoadU32(head);
  uint16_t nameLength = LoadU16(head + vector_items::kNameLength);
  K32PSP_TRY(s.Discard(uint64_t(nameLength) + kPathTailV4));
  s.Skip(int64_t(chunkLength) - nameLength - kPathFixedV4);
  K32PSP_TRY(PaintStyleV4(s));
  K32PSP_TRY(PaintStyleV4(s));
  return WalkNodeList(s);
}

// Measured by its header, not by a chunk length.
Status PathExtraRecord(const BlockReader& block) { return block.Discard(kPathExtraRecordSize); }

Status WalkPathExtra(const BlockReader& s) {
  return WalkBlock(s, kBlockPathExtra, PathExtraRecord);
}

Status WalkPathBodyV5(const BlockReader& s) {
  uint8_t head[kPathHeadV5];
  K32PSP_TRY(s.ReadChunk(head, sizeof head));
  K32PSP_TRY(PaintStyleV5(s));
  K32PSP_TRY(PaintStyleV5(s));
  K32PSP_TRY(WalkPathExtra(s));
  return WalkNodeList(s);
}

Status WalkGroupBody(const BlockReader& s, uint32_t depth, WalkV5* walk) {
  uint8_t info[kGroupInfoSize];
  K32PSP_TRY(s.ReadChunk(info, sizeof info));
  uint32_t count = LoadU32(info + vector_items::kShapeCount);
  if (count != 0 && depth >= kMaxShapeGroupDepth) {
    walk->tooDeep = true;
    return StopReason::kTooLarge;
  }
  for (; count != 0; --count) K32PSP_TRY(WalkShape(s, depth + 1, walk));
  return {};
}

// One version 5 shape block: its chunk, the body of its type, then the
// block's declared end, whatever the body read.
// The body of a shape of the given type; a type without a body has none
// to walk.
Status WalkShapeBody(const BlockReader& shape, uint16_t shapeType, PaintStyleWalk paintStyle,
                     Status (*pathBody)(const BlockReader&)) {
  if (shapeType == kShapeElementList) return WalkElementList(shape, paintStyle);
  if (shapeType >= kShapePathFirst && shapeType <= kShapePathLast) return pathBody(shape);
  return {};
}

Status WalkShape(const BlockReader& s, uint32_t depth, WalkV5* walk) {
  const BlockReader shape = K32PSP_TRY_VALUE(s.EnterBlockV4(kBlockShape));
  uint8_t head[kShapeChunkHeadV5];
  K32PSP_TRY(shape.Read(head, sizeof head));
  uint32_t chunkLength = LoadU32(head);
  uint16_t nameLength = LoadU16(head + vector_items::kNameLength);
  K32PSP_TRY(shape.Discard(nameLength));
  uint8_t tail[kShapeChunkTailV5];
  K32PSP_TRY(shape.Read(tail, sizeof tail));
  shape.Skip(int64_t(chunkLength) - nameLength - kShapeChunkFixedV5);

  // A damaged body does not stop the shape walk (the shape is left at its
  // declared end); only a group nested too deep does.
  uint16_t shapeType = LoadU16(tail);
  const Status body = shapeType == kShapeGroup
                          ? WalkGroupBody(shape, depth, walk)
                          : WalkShapeBody(shape, shapeType, PaintStyleV5, WalkPathBodyV5);
  if (walk->tooDeep) return body.ok() ? Status(StopReason::kTooLarge) : body;
  shape.LeaveAtEnd();
  return {};
}

// One version 4 shape block, left at its declared end; it fails only when
// its header or shape chunk cannot be read.
Status WalkShapeV4(const BlockReader& s) {
  const BlockReader shape = K32PSP_TRY_VALUE(s.EnterBlockV4(kBlockShape));
  uint8_t chunk[kShapeChunkSizeV4];
  K32PSP_TRY(shape.ReadChunk(chunk, sizeof chunk));
  // A damaged body is left at the shape's declared end like any other.
  static_cast<void>(WalkShapeBody(shape, LoadU16(chunk + vector_items::kShapeType), PaintStyleV4,
                                  WalkPathBodyV4));
  shape.LeaveAtEnd();
  return {};
}

// A vector extension block after its header and info chunk: its reader and
// the shape count.
struct VectorExtension {
  BlockReader block;
  uint32_t shapes;
};

Expected<VectorExtension> EnterVectorExtension(const BlockReader& s) {
  const BlockReader block = K32PSP_TRY_VALUE(s.EnterBlockV4(kBlockVectorExtension));
  uint8_t info[kVectorInfoSize];
  K32PSP_TRY(block.ReadChunk(info, sizeof info));
  return VectorExtension{block, LoadU32(info + vector_items::kShapeCount)};
}

}  // namespace

Status WalkAdjustmentExtension(HFILE file, uint32_t end) {
  const BlockReader block =
      K32PSP_TRY_VALUE(BlockReader(file, end).EnterBlockV4(kBlockAdjustmentExtension));
  uint8_t info[kAdjustmentInfoSize];
  K32PSP_TRY(block.ReadChunk(info, sizeof info));

  uint16_t type = LoadU16(info + vector_items::kAdjustmentType);
  if (type >= 1 && type <= kAdjustmentTypeLast) {
    uint8_t settings[kMaxSettingsSize];
    uint32_t size = kAdjustmentSettingsSize[type];
    // A short settings chunk ends the walk without its skip, still a success.
    static_cast<void>(block.ReadChunk(settings, size));
  }
  return {};
}

Status WalkVectorExtensionV4(HFILE file, uint32_t end) {
  const VectorExtension v = K32PSP_TRY_VALUE(EnterVectorExtension(BlockReader(file, end)));
  for (uint32_t shapes = v.shapes; shapes != 0; --shapes) K32PSP_TRY(WalkShapeV4(v.block));
  v.block.LeaveAtEnd();
  return {};
}

Status WalkVectorExtensionV5(HFILE file, uint32_t end) {
  const VectorExtension v = K32PSP_TRY_VALUE(EnterVectorExtension(BlockReader(file, end)));
  WalkV5 walk;
  for (uint32_t shapes = v.shapes; shapes != 0; --shapes) K32PSP_TRY(WalkShape(v.block, 0, &walk));
  v.block.LeaveAtEnd();
  return {};
}

Status WalkShapeV5(HFILE file, uint32_t end, uint32_t depth) {
  WalkV5 walk;
  return WalkShape(BlockReader(file, end), depth, &walk);
}

Status WalkPaintStyleV4(HFILE file, uint32_t end) { return PaintStyleV4(BlockReader(file, end)); }

Status WalkPaintStyleV5(HFILE file, uint32_t end) { return PaintStyleV5(BlockReader(file, end)); }

}  // namespace k32psp
