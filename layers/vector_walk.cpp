// Walks past the extension data of vector and adjustment layers.
//
// Every walk reads its blocks field by field and keeps nothing: it only
// moves the file to where the layer bank reads on. A short read or a wrong
// block header makes the walk that met it return 0 where the read left the
// file; chunk lengths are honoured with SkipForward, which never moves back.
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
constexpr uint32_t kStyleStrokeCountA = 25;
constexpr uint32_t kStyleStrokeCountB = 27;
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

int32_t WalkShape(HFILE file, uint32_t depth, WalkV5* walk);

bool ExpectBlock(HFILE file, uint16_t blockId, BlockHeader* header) {
  return ExpectBlockV4(file, blockId, header);
}

// Element-list body of both forms, with that form's paint style walk.
int32_t WalkElementList(HFILE file, int32_t (*paintStyle)(HFILE)) {
  uint8_t head[kElementListHead];
  if (!ReadExact(file, head, sizeof head)) return 0;
  SkipRest(file, LoadU32(head), sizeof head);
  uint8_t info[kElementListInfo];
  if (!ReadExact(file, info, sizeof info)) return 0;
  SkipRest(file, LoadU32(info), sizeof info);
  // Each element reads bytes or fails, so the count is bounded by the file.
  for (uint32_t e = LoadU32(info + 4); e != 0; --e) {
    uint8_t element[kElementHead];
    if (!ReadExact(file, element, sizeof element)) return 0;
    switch (LoadU16(element + 4)) {
      case kElementPoint:
      case kElementClose:
        if (!DiscardBytes(file, kElementPointSize)) return 0;
        break;
      case kElementText: {
        uint8_t text[kElementTextHead];
        if (!ReadExact(file, text, sizeof text)) return 0;
        if (!DiscardBytes(file, uint64_t(LoadU16(text + 4)) + kElementTextTail)) return 0;
        if (!paintStyle(file)) return 0;
        break;
      }
      default:
        return 0;
    }
  }
  return 1;
}

// The node list that ends both path bodies.
int32_t WalkNodeList(HFILE file) {
  uint8_t head[kNodeListHead];
  if (!ReadExact(file, head, sizeof head)) return 0;
  return DiscardBytes(file, uint64_t(LoadU32(head + 4)) * kNodeRecordSize) ? 1 : 0;
}

int32_t WalkPathBodyV4(HFILE file) {
  uint8_t head[kPathHeadV4];
  if (!ReadExact(file, head, sizeof head)) return 0;
  uint32_t chunkLength = LoadU32(head);
  uint16_t nameLength = LoadU16(head + 4);
  if (!DiscardBytes(file, uint64_t(nameLength) + kPathTailV4)) return 0;
  SkipForward(file, int64_t(chunkLength) - nameLength - kPathFixedV4);
  if (!WalkPaintStyleV4(file)) return 0;
  if (!WalkPaintStyleV4(file)) return 0;
  return WalkNodeList(file);
}

int32_t WalkPathExtra(HFILE file) {
  BlockHeader header;
  if (!ExpectBlock(file, kBlockPathExtra, &header)) return 0;
  if (!DiscardBytes(file, kPathExtraRecordSize)) return 0;
  // Measured by its header, not by a chunk length.
  SkipRest(file, header.dataLength, kPathExtraRecordSize);
  return 1;
}

int32_t WalkPathBodyV5(HFILE file) {
  uint8_t head[kPathHeadV5];
  if (!ReadExact(file, head, sizeof head)) return 0;
  SkipRest(file, LoadU32(head), sizeof head);
  if (!WalkPaintStyleV5(file)) return 0;
  if (!WalkPaintStyleV5(file)) return 0;
  if (!WalkPathExtra(file)) return 0;
  return WalkNodeList(file);
}

int32_t WalkGroupBody(HFILE file, uint32_t depth, WalkV5* walk) {
  uint8_t info[kGroupInfoSize];
  if (!ReadExact(file, info, sizeof info)) return 0;
  SkipRest(file, LoadU32(info), sizeof info);
  uint32_t count = LoadU32(info + 4);
  if (count != 0 && depth >= kMaxShapeGroupDepth) {
    walk->tooDeep = true;
    return 0;
  }
  for (; count != 0; --count)
    if (!WalkShape(file, depth + 1, walk)) return 0;
  return 1;
}

int32_t WalkShape(HFILE file, uint32_t depth, WalkV5* walk) {
  BlockHeader header;
  if (!ExpectBlock(file, kBlockShape, &header)) return 0;
  uint8_t head[kShapeChunkHeadV5];
  if (!ReadExact(file, head, sizeof head)) return 0;
  uint32_t chunkLength = LoadU32(head);
  uint16_t nameLength = LoadU16(head + 4);
  if (!DiscardBytes(file, nameLength)) return 0;
  uint8_t tail[kShapeChunkTailV5];
  if (!ReadExact(file, tail, sizeof tail)) return 0;
  SkipForward(file, int64_t(chunkLength) - nameLength - kShapeChunkFixedV5);

  // The body's result does not stop the shape walk.
  uint16_t shapeType = LoadU16(tail);
  if (shapeType == kShapeElementList)
    WalkElementList(file, WalkPaintStyleV5);
  else if (shapeType >= kShapePathFirst && shapeType <= kShapePathLast)
    WalkPathBodyV5(file);
  else if (shapeType == kShapeGroup)
    WalkGroupBody(file, depth, walk);
  return walk->tooDeep ? 0 : 1;
}

// Block header and info chunk of a vector extension: the shape count, or -1.
int64_t ReadVectorInfo(HFILE file) {
  BlockHeader header;
  if (!ExpectBlock(file, kBlockVectorExtension, &header)) return -1;
  uint8_t info[kVectorInfoSize];
  if (!ReadExact(file, info, sizeof info)) return -1;
  SkipRest(file, LoadU32(info), sizeof info);
  return LoadU32(info + 4);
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

int32_t WalkAdjustmentExtension(HFILE file) {
  BlockHeader header;
  if (!ExpectBlock(file, kBlockAdjustmentExtension, &header)) return 0;
  uint8_t info[kAdjustmentInfoSize];
  if (!ReadExact(file, info, sizeof info)) return 0;
  SkipRest(file, LoadU32(info), sizeof info);

  uint16_t type = LoadU16(info + 4);
  if (type >= 1 && type <= kAdjustmentTypeLast) {
    uint8_t settings[kMaxSettingsSize];
    uint32_t size = kAdjustmentSettingsSize[type];
    // A short settings chunk ends the walk without its skip, still with 1.
    if (ReadExact(file, settings, size)) SkipRest(file, LoadU32(settings), size);
  }
  return 1;
}

int32_t WalkVectorExtensionV4(HFILE file) {
  int64_t shapes = ReadVectorInfo(file);
  if (shapes < 0) return 0;
  for (; shapes != 0; --shapes) {
    BlockHeader header;
    if (!ExpectBlock(file, kBlockShape, &header)) return 0;
    uint8_t chunk[kShapeChunkSizeV4];
    if (!ReadExact(file, chunk, sizeof chunk)) return 0;
    SkipRest(file, LoadU32(chunk), sizeof chunk);
    // The body's result is ignored: the next shape is read from where it stopped.
    uint16_t shapeType = LoadU16(chunk + 4);
    if (shapeType == kShapeElementList)
      WalkElementList(file, WalkPaintStyleV4);
    else if (shapeType >= kShapePathFirst && shapeType <= kShapePathLast)
      WalkPathBodyV4(file);
  }
  return 1;
}

int32_t WalkVectorExtensionV5(HFILE file) {
  int64_t shapes = ReadVectorInfo(file);
  if (shapes < 0) return 0;
  WalkV5 walk;
  for (; shapes != 0; --shapes)
    if (!WalkShape(file, 0, &walk)) return 0;
  return 1;
}

int32_t WalkShapeV5(HFILE file, uint32_t depth) {
  WalkV5 walk;
  return WalkShape(file, depth, &walk);
}

int32_t WalkPaintStyleV4(HFILE file) {
  BlockHeader header;
  if (!ExpectBlock(file, kBlockPaintStyle, &header)) return 0;
  uint8_t chunk[kStyleChunkHead];
  if (!ReadExact(file, chunk, sizeof chunk)) return 0;
  SkipRest(file, LoadU32(chunk), sizeof chunk);
  if (LoadU16(chunk + 4) != kPaintStyleType1) return 0;
  return DiscardBytes(file, kStyleType1Size) ? 1 : 0;
}

int32_t WalkPaintStyleV5(HFILE file) {
  BlockHeader header;
  if (!ExpectBlock(file, kBlockPaintStyle, &header)) return 0;
  // What is left of the block; it only goes down, and a count of 0 or less
  // skips nothing at the end.
  int64_t left = header.dataLength;
  uint8_t chunk[kStyleChunkHead];
  if (!ReadExact(file, chunk, sizeof chunk)) return 0;
  uint32_t chunkLength = LoadU32(chunk);
  SkipRest(file, chunkLength, sizeof chunk);
  left -= chunkLength;
  uint16_t flags = LoadU16(chunk + 4);

  if (flags & kStyleFlagFill) {
    uint8_t part[kStyleFillPartSize];
    if (!ReadExact(file, part, sizeof part)) return 0;
    left -= LoadU32(part);
  }
  if (flags & kStyleFlagStroke) {
    uint8_t head[kStyleNameHead];
    if (!ReadExact(file, head, sizeof head)) return 0;
    uint16_t nameLength = LoadU16(head + 4);
    if (!DiscardBytes(file, nameLength)) return 0;
    uint8_t part[kStyleStrokePartSize];
    if (!ReadExact(file, part, sizeof part)) return 0;
    uint64_t records = uint64_t(LoadU16(part + kStyleStrokeCountA)) * kStyleRecordASize +
                       uint64_t(LoadU16(part + kStyleStrokeCountB)) * kStyleRecordBSize;
    if (!DiscardBytes(file, records)) return 0;
    left -= int64_t(kStyleNameHead) + nameLength + kStyleStrokePartSize + int64_t(records);
  }
  if (flags & kStyleFlagText) {
    uint8_t head[kStyleNameHead];
    if (!ReadExact(file, head, sizeof head)) return 0;
    uint16_t nameLength = LoadU16(head + 4);
    if (!DiscardBytes(file, uint64_t(nameLength) + kStyleTextTail)) return 0;
    left -= int64_t(kStyleNameHead) + nameLength + kStyleTextTail;
  }
  SkipForward(file, left);
  return 1;
}

}  // namespace k32psp
