// The walks past vector and adjustment layer data: where each one leaves
// the file, and its result.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "container/psp_format.h"
#include "layers/vector_walk.h"
#include "platform/winstub/winstub.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/pipeline_helpers.h"

namespace k32psp {
namespace {

using Bytes = std::vector<uint8_t>;
using test::OpenFixture;
using test::PspWriter;
using test::ShapePlan;

struct Walked {
  int32_t result;
  uint32_t position;
};

// Runs a walk over bytes, bounded at their end, followed by a tail it must
// not touch.
Walked Walk(const Bytes& bytes, const std::function<Status(HFILE, uint32_t)>& walk) {
  Bytes file = bytes;
  file.insert(file.end(), 16, 0xEE);
  OpenFixture f(file);
  int32_t result = walk(f.handle(), uint32_t(bytes.size())).ok() ? 1 : 0;
  return {result, f.Position()};
}

TEST(AdjustmentWalk, EveryTypeEndsAtTheEndOfItsBlock) {
  for (uint16_t type = 0; type <= 12; ++type) {
    for (uint32_t extra : {0u, 20u}) {
      Bytes block = test::AdjustmentExtension(type, extra);
      Walked w = Walk(block, WalkAdjustmentExtension);
      EXPECT_EQ(w.result, 1) << type;
      EXPECT_EQ(w.position, block.size()) << "type " << type << " extra " << extra;
    }
  }
  // Type 7: header, info chunk and a settings chunk of its length alone.
  EXPECT_EQ(test::AdjustmentExtension(7).size(), 10u + 6 + 4);
}

TEST(AdjustmentWalk, OnlyHeaderAndInfoCanFail) {
  Bytes block = test::AdjustmentExtension(2);
  Bytes wrongId = block;
  wrongId[4] = 13;
  EXPECT_EQ(Walk(wrongId, WalkAdjustmentExtension).result, 0);
  OpenFixture shortInfo(Bytes(block.begin(), block.begin() + 12));
  EXPECT_FALSE(WalkAdjustmentExtension(shortInfo.handle(), uint32_t(block.size())).ok());
  // A settings chunk cut short: no skip, still a success.
  OpenFixture cut(Bytes(block.begin(), block.begin() + 100));
  EXPECT_TRUE(WalkAdjustmentExtension(cut.handle(), uint32_t(block.size())).ok());
  EXPECT_EQ(cut.Position(), 100u);
}

TEST(VectorWalkV4, ShapesOfEveryTypeAreWalkedToTheirEnd) {
  std::vector<ShapePlan> shapes;
  for (uint16_t type : {1, 2, 3, 4, 9}) {
    ShapePlan s;
    s.type = type;
    s.nodes = 3;
    s.name = std::string(300, 'n');  // read past, nothing kept
    shapes.push_back(s);
  }
  Bytes block = test::VectorExtensionV4(shapes);
  Walked w = Walk(block, WalkVectorExtensionV4);
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(w.position, block.size());

  Bytes empty = test::VectorExtensionV4({});
  EXPECT_EQ(empty.size(), 18u);
  EXPECT_EQ(Walk(empty, WalkVectorExtensionV4).position, 18u);
}

TEST(VectorWalkV4, PathByteCounts) {
  // After the 18-byte shape chunk: 6 + n + 14, two styles of 10 + 6 + 12,
  // then 8, then 3 x 55.
  ShapePlan s;
  s.nodes = 3;
  s.name = "abc";
  PspWriter w(PspWriter::NoHeader{}, 4);
  test::AddShapeV4(w, s);
  EXPECT_EQ(w.size(), 10u + 18 + (6 + 3 + 14) + 2 * (10 + 6 + 12) + 8 + 3 * 55);
}

TEST(VectorWalkV4, PaintStyleOfType2StopsTheBodyButNotTheWalk) {
  ShapePlan bad;
  bad.styleType = 2;
  Bytes block = test::VectorExtensionV4({bad, ShapePlan{}});
  // The body fails at the first style; the next shape is found at the end
  // of the failing shape's block, and the walk ends at the end of its own.
  Walked w = Walk(block, WalkVectorExtensionV4);
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(w.position, block.size());

  // A style block on its own fails and is left at its declared end.
  PspWriter style(PspWriter::NoHeader{}, 4);
  test::AddPaintStyleV4(style, 2);
  Walked alone = Walk(style.bytes(), WalkPaintStyleV4);
  EXPECT_EQ(alone.result, 0);
  EXPECT_EQ(alone.position, style.size());
}

TEST(VectorWalkV5, ShapesGroupsAndStylesAreWalkedToTheirEnd) {
  ShapePlan path;
  ShapePlan list;
  list.type = 1;
  list.text = std::string(300, 't');
  ShapePlan inner;
  inner.type = 5;
  inner.children = {path};
  ShapePlan outer;
  outer.type = 5;
  outer.children = {path, inner, list};
  ShapePlan unknown;
  unknown.type = 7;
  Bytes block = test::VectorExtensionV5({outer, path, unknown});
  Walked w = Walk(block, WalkVectorExtensionV5);
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(w.position, block.size());
}

TEST(VectorWalkV5, PaintStyleIsMeasuredByItsHeader) {
  struct Case {
    uint16_t flags;
    uint32_t extra;
  } cases[] = {{0, 14}, {1, 0}, {2, 7}, {8, 3}, {1 | 2 | 4 | 8, 5}, {0, 0}};
  for (const Case& c : cases) {
    ShapePlan s;
    s.styleFlags = c.flags;
    s.styleExtra = c.extra;
    s.name = "fives";
    PspWriter w(PspWriter::NoHeader{}, 5);
    test::AddPaintStyleV5(w, s);
    Walked walked = Walk(w.bytes(), WalkPaintStyleV5);
    EXPECT_EQ(walked.result, 1) << c.flags;
    EXPECT_EQ(walked.position, w.size()) << c.flags;
  }
  // Flags 0, dataLength 20, a 6-byte chunk: 16 bytes read, 14 skipped.
  ShapePlan s;
  s.styleFlags = 0;
  s.styleExtra = 14;
  PspWriter w(PspWriter::NoHeader{}, 5);
  test::AddPaintStyleV5(w, s);
  EXPECT_EQ(w.size(), 30u);
}

// Groups nested `depth` deep around one path shape.
ShapePlan Nested(uint32_t depth) {
  ShapePlan s;
  for (uint32_t i = 0; i < depth; ++i) {
    ShapePlan group;
    group.type = 5;
    group.children = {s};
    s = group;
  }
  return s;
}

TEST(VectorWalkV5, GroupDepthIsBounded) {
  Bytes deepest = test::VectorExtensionV5({Nested(kMaxShapeGroupDepth)});
  Walked ok = Walk(deepest, WalkVectorExtensionV5);
  EXPECT_EQ(ok.result, 1);
  EXPECT_EQ(ok.position, deepest.size());

  // One group deeper fails the whole walk where that group's info chunk ends.
  Bytes tooDeep = test::VectorExtensionV5({Nested(kMaxShapeGroupDepth + 1)});
  size_t shapeHead = 10 + 6 + 5 + 14;  // header, chunk head, "Shape", chunk tail
  size_t stop = 18 + size_t(kMaxShapeGroupDepth + 1) * (shapeHead + 8);
  Walked failed = Walk(tooDeep, WalkVectorExtensionV5);
  EXPECT_EQ(failed.result, 0);
  EXPECT_EQ(failed.position, stop);
}

// Layouts of real files whose items hold more or less than the walk's
// fixed counts: every shape is left at its block's end, so the next shape
// is found and the walk ends at the end of the extension, never past it.
TEST(VectorWalks, ItemsAreSteppedByTheirOwnLengths) {
  ShapePlan longText;
  longText.type = 1;
  longText.elements = {1, 2, 2, 3};
  longText.textExtra = 79;
  ShapePlan shortStroke;
  shortStroke.styleFlags = 2;
  shortStroke.shortStroke = true;
  shortStroke.styleExtra = 24;
  ShapePlan typeSix;
  typeSix.type = 6;
  typeSix.bodyBytes = 730;
  const struct {
    const char* what;
    Bytes block;
    Status (*walk)(HFILE, uint32_t);
  } cases[] = {
      {"v5 long text element", test::VectorExtensionV5({longText, ShapePlan{}}),
       WalkVectorExtensionV5},
      {"v4 long text element", test::VectorExtensionV4({longText, ShapePlan{}}),
       WalkVectorExtensionV4},
      {"v5 short stroke part", test::VectorExtensionV5({shortStroke, shortStroke}),
       WalkVectorExtensionV5},
      {"v5 shape type 6 with a body", test::VectorExtensionV5({typeSix, ShapePlan{}}),
       WalkVectorExtensionV5},
      {"v4 shape type 6 with a body", test::VectorExtensionV4({typeSix, ShapePlan{}}),
       WalkVectorExtensionV4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Walked w = Walk(c.block, c.walk);
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(w.position, c.block.size());
  }

  // The text chunk's own length carries the walk to the element's paint
  // style: the element list body completes.
  PspWriter text(PspWriter::NoHeader{}, 5);
  test::AddShapeV5(text, longText);
  Walked shape = Walk(text.bytes(), [](HFILE f, uint32_t end) { return WalkShapeV5(f, end, 0); });
  EXPECT_EQ(shape.result, 1);
  EXPECT_EQ(shape.position, text.size());

  // A paint style whose misread counts ask for 1.4 MB reads nothing past
  // its block.
  PspWriter style(PspWriter::NoHeader{}, 5);
  test::AddPaintStyleV5(style, shortStroke);
  Walked alone = Walk(style.bytes(), WalkPaintStyleV5);
  EXPECT_EQ(alone.position, style.size());
}

// A walk bounded inside its data (the layer block ends early) stops there.
TEST(VectorWalks, NoWalkReadsPastItsEnd) {
  ShapePlan path;
  Bytes block = test::VectorExtensionV5({path, path});
  for (uint32_t end : {0u, 10u, 40u, uint32_t(block.size() / 2)}) {
    OpenFixture f(block);
    static_cast<void>(WalkVectorExtensionV5(f.handle(), end));
    EXPECT_LE(f.Position(), end) << end;
  }
}

// Every cut of a walk's data, as a file that ends there and as a layer
// block that ends there (other bytes after it): the walk succeeds (a
// damaged body is left at its end) or stops with kShortRead, never another
// reason; bounded at the cut it reads nothing past it. A cut inside the
// extension's own header and info chunk always stops.
TEST(VectorWalks, EveryTruncationEndsCleanly) {
  // Items whose lengths say more than the walk reads: skips that a cut
  // must stop.
  ShapePlan list;
  list.type = 1;
  list.textExtra = 6;
  ShapePlan group;
  group.type = 5;
  group.children = {ShapePlan{}, list};
  constexpr uint32_t kVectorHead = kBlockHeaderSizeV4 + 8;      // header, info chunk
  constexpr uint32_t kAdjustmentHead = kBlockHeaderSizeV4 + 6;  // header, info chunk
  const struct {
    const char* what;
    Bytes block;
    Status (*walk)(HFILE, uint32_t);
    uint32_t head;
  } walks[] = {
      {"v4 vector", test::VectorExtensionV4({ShapePlan{}, list}), WalkVectorExtensionV4,
       kVectorHead},
      {"v5 vector", test::VectorExtensionV5({group, ShapePlan{}}), WalkVectorExtensionV5,
       kVectorHead},
      {"adjustment", test::AdjustmentExtension(5, 20), WalkAdjustmentExtension,
       kAdjustmentHead},
  };
  for (const auto& w : walks) {
    SCOPED_TRACE(w.what);
    uint32_t stopped = 0;
    for (uint32_t cut = 0; cut < w.block.size(); ++cut) {
      SCOPED_TRACE(cut);
      const Bytes prefix(w.block.begin(), w.block.begin() + cut);

      OpenFixture ended(prefix);
      const Status atFileEnd = w.walk(ended.handle(), uint32_t(w.block.size()));
      EXPECT_TRUE(atFileEnd.ok() || atFileEnd.reason() == StopReason::kShortRead)
          << int(atFileEnd.reason());

      Bytes followed = prefix;
      followed.insert(followed.end(), 64, 0xEE);
      OpenFixture bounded(followed);
      const uint64_t readBefore = WinStubBytesRead();
      const Status atBlockEnd = w.walk(bounded.handle(), cut);
      EXPECT_TRUE(atBlockEnd.ok() || atBlockEnd.reason() == StopReason::kShortRead)
          << int(atBlockEnd.reason());
      EXPECT_LE(WinStubBytesRead() - readBefore, cut);
      EXPECT_LE(bounded.Position(), cut);
      if (cut < w.head) {
        EXPECT_EQ(atFileEnd.reason(), StopReason::kShortRead);
        EXPECT_EQ(atBlockEnd.reason(), StopReason::kShortRead);
      }
      if (!atBlockEnd) ++stopped;
    }
    EXPECT_GE(stopped, w.head);
    const Walked whole = Walk(w.block, w.walk);
    EXPECT_EQ(whole.result, 1);
    EXPECT_EQ(whole.position, w.block.size());
  }
}

TEST(VectorWalks, HugeCountsStopAtTheEndOfTheBlock) {
  // A shape count, node count and element count near 2^32.
  PspWriter w(PspWriter::NoHeader{}, 5);
  w.BlockHeader(kBlockVectorExtension, 0).U32(8).U32(0xFFFFFFFF);
  Walked shapes = Walk(w.bytes(), WalkVectorExtensionV5);
  EXPECT_EQ(shapes.result, 0);

  ShapePlan s;
  s.nodes = 0;
  Bytes block = test::VectorExtensionV4({s});
  Bytes nodes = block;
  for (int i = 0; i < 4; ++i) nodes[nodes.size() - 4 + i] = 0xFF;  // node count
  Walked w2 = Walk(nodes, WalkVectorExtensionV4);
  EXPECT_EQ(w2.result, 1);  // a failing body does not fail the walk
  // The node records do not fit the shape block: nothing past it is read.
  EXPECT_EQ(w2.position, nodes.size());
}

}  // namespace
}  // namespace k32psp
