// Scanline assembly: canvas lines through the line callback and layer
// lines through LayerLine events, called directly on prepared records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "container/psp_format.h"
#include "platform/winstub/winstub.h"
#include "raster/deliver.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/pipeline_helpers.h"
#include "tests/support/recording_host.h"

namespace k32psp {
namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<Bytes>;
using test::BitmapRecord;
using test::LineCall;
using test::LayerCall;
using test::RecordingHost;
using test::SetPlane;

// The base class checks for leaks, so a test that builds a LayerRecord has to pass it to
// FreePlanes before it ends.
class PipelineDeliver : public ::k32psp::test::LeakCheckedTest {};

// Value-initialised, so the fields not set here are zero; a case that needs the file's bit depth,
// as the interleaved one does, sets it afterwards.
FioFileData Canvas(int32_t width, int32_t height) {
  FioFileData data{};
  data.image.width = width;
  data.image.height = height;
  data.thumbnail.width = 1;  // a thumbnail that no canvas case should use
  data.thumbnail.height = 1;
  return data;
}

// A bitmap to deliver: rectangle, depth, kind, and the planes it holds.
struct Bitmap {
  Rect rect;
  uint16_t depth;
  uint32_t kind;
  // An empty vector means the plane is not set at all, which leaves its slot empty. Cases use this
  // to deliver a bitmap with missing planes.
  Bytes index = {}, red = {}, green = {}, blue = {};
  uint16_t planes = 0;  // 0: as the depth wants

  // The caller owns the planes of the returned record and must release them with FreePlanes.
  LayerRecord Record() const {
    // With planes at 0, a depth of 24 gives kColourPlanes and another depth gives kSinglePlane. A
    // nonzero value overrides this, so that a case can pair a depth with a plane count that does
    // not suit it, such as 3 planes at 8 bits.
    const uint16_t count = planes ? planes : depth == 24 ? kColourPlanes : kSinglePlane;
    LayerRecord r = BitmapRecord(rect, depth, count, kind);
    if (!index.empty()) SetPlane(&r, kChannelComposite, index);
    if (!red.empty()) SetPlane(&r, kChannelRed, red);
    if (!green.empty()) SetPlane(&r, kChannelGreen, green);
    if (!blue.empty()) SetPlane(&r, kChannelBlue, blue);
    return r;
  }
};

// What one delivery produced: the status result, then the bytes and the row flags of the line
// calls in call order, so lines[i] and flags[i] belong to the same call.
struct Delivery {
  int32_t result;
  Lines lines;
  std::vector<uint32_t> flags;
};

// Runs one bitmap through the line callback and collects what the host recorded. Pass a fresh
// host: its recorded lines are copied from the first one on, so lines left from an earlier
// delivery would show up again in the result.
Delivery DeliverCanvas(const Bitmap& bitmap, int32_t w, int32_t h, RecordingHost* host,
                       ReadMode mode = ModeImage) {
  LayerRecord r = bitmap.Record();
  FioFileData data = Canvas(w, h);
  // The sizes trade places: the thumbnail takes w x h and the image shrinks to 1 x 1. Code that
  // read the wrong size would then give lines of another width and number.
  if (mode == ModeThumbnail) {
    data.thumbnail = data.image;
    data.image.width = data.image.height = 1;
  }
  // Has to be set before DeliverBitmap runs, because the host records the lines during that call.
  host->lineBitDepth = bitmap.depth;
  FioReadRequest request = host->Request(mode);
  Delivery d;
  d.result = DeliverBitmap(&r, &request, &data).result();
  // The planes can go before the lines are read, since the recorded bytes are the host's own
  // copies and do not point into the record.
  FreePlanes(&r);
  for (const LineCall& call : host->lines) {
    d.lines.push_back(call.bytes);
    d.flags.push_back(call.flags);
  }
  return d;
}

// The fill for canvas pixels that an image bitmap does not cover, at 4, 8 and 24 bits. A user mask
// is filled with 0 instead.
constexpr uint8_t F = 0xFF;

// Rows of the canvas come out from top to bottom, and the part of the bitmap that falls outside is
// cut away. With a 2 x 2 bitmap at -1, -1, its last pixel alone lands on the canvas, at 0, 0, so
// row 0 starts with 4, 8, 12 and the rest is fill.
TEST_F(PipelineDeliver, CanvasLinesPlaceTheBitmapAndFillTheRest) {
  struct Case {
    const char* what;
    Bitmap bitmap;
    int32_t w, h;
    // One entry per canvas row, in the layout the callback receives. At 4 bits the stored bytes
    // 0x12 0x30 become 1, 2, 3. At 1 bit the pixels stay packed: 0xB3 0x78 is 10110011 01111000,
    // and a left of -3 drops three bits, so the ten canvas pixels are 10011011 11, or 0x9B 0xC0.
    Lines lines;
  } cases[] = {
      {"24-bit 2 x 1 on 3 x 1", {{0, 0, 2, 1}, 24, kPlaneImage, {}, {10, 20}, {30, 40}, {50, 60}},
       3, 1, {{10, 30, 50, 20, 40, 60, F, F, F}}},
      {"user mask fills with 0", {{0, 0, 2, 1}, 8, kPlaneUserMask, {9, 8}}, 3, 1, {{9, 8, 0}}},
      {"4-bit unpacked one pixel a byte", {{0, 0, 3, 1}, 4, kPlaneImage, {0x12, 0x30, 0, 0}}, 3, 1,
       {{1, 2, 3}}},
      {"4-bit at left 1 fills whole bytes", {{1, 0, 3, 1}, 4, kPlaneImage, {0x12, 0x30, 0, 0}}, 4,
       1, {{F, 1, 2, 3}}},
      {"4-bit starting at an odd pixel", {{-1, 0, 3, 1}, 4, kPlaneImage, {0x12, 0x30, 0, 0}}, 3, 1,
       {{2, 3, F}}},
      {"1-bit rows padded to 4 bytes, bits past the width 0",
       {{0, 0, 10, 2}, 1, kPlaneImage, {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x80, 0, 0}}, 10, 2,
       {{0xFF, 0xC0, 0, 0}, {0xAA, 0x80, 0, 0}}},
      {"1-bit shifted by a left of -3", {{-3, 0, 16, 1}, 1, kPlaneImage, {0xB3, 0x78, 0, 0}}, 10,
       1, {{0x9B, 0xC0, 0, 0}}},
      {"8-bit 3 rows at top 1 on 5 rows", {{1, 1, 2, 3}, 8, kPlaneImage, {1, 2, 3, 4, 5, 6}}, 3, 5,
       {{F, F, F}, {F, 1, 2}, {F, 3, 4}, {F, 5, 6}, {F, F, F}}},
      {"24-bit off the top left corner",
       {{-1, -1, 2, 2}, 24, kPlaneImage, {}, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}},
       2, 2, {{4, 8, 12, F, F, F}, {F, F, F, F, F, F}}},
      {"bitmap right of the canvas", {{5, 0, 2, 1}, 8, kPlaneImage, {1, 2}}, 3, 1, {{F, F, F}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHost host;
    Delivery d = DeliverCanvas(c.bitmap, c.w, c.h, &host);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.lines, c.lines);
    // Rows are counted on the canvas, from 0, and the width is the canvas width even where the
    // bitmap is smaller or lies elsewhere. The plane kind comes from the bitmap, and the remaining
    // arguments are the same for all calls.
    for (size_t i = 0; i < host.lines.size(); ++i) {
      const LineCall& call = host.lines[i];
      EXPECT_EQ(call.params, &host.params);
      EXPECT_EQ(call.zero, 0u);
      EXPECT_EQ(call.row, int32_t(i));
      EXPECT_EQ(call.width, c.w);
      EXPECT_EQ(call.one, 1u);
      EXPECT_EQ(call.minusOne, -1);
      EXPECT_EQ(call.planeKind, c.bitmap.kind);
    }
  }
}

// The flags are bits added together: 1 on every row, 4 on the first and 2 on the last. A single
// row is both first and last and gets 1 + 4 + 2 = 7; of two rows, the first gets 5 and the second
// 3.
TEST_F(PipelineDeliver, RowFlagsMarkTheFirstAndLastRows) {
  struct Case {
    int32_t h;
    std::vector<uint32_t> flags;
  } cases[] = {{1, {7}}, {2, {5, 3}}, {5, {5, 1, 1, 1, 3}}};
  for (const Case& c : cases) {
    RecordingHost host;
    // The bitmap has its top at 1 and two rows, so on a canvas of height 1 it covers nothing and
    // on height 5 it covers just rows 1 and 2. The flags must follow the canvas rows, not the
    // bitmap's.
    Delivery d = DeliverCanvas({{0, 1, 1, 2}, 8, kPlaneImage, {1, 2}}, 1, c.h, &host);
    EXPECT_EQ(d.flags, c.flags);
  }
}

TEST_F(PipelineDeliver, ThumbnailModeUsesTheThumbnailSize) {
  RecordingHost host;
  Delivery d = DeliverCanvas({{0, 0, 1, 1}, 8, kPlaneImage, {4}}, 2, 3, &host, ModeThumbnail);
  EXPECT_EQ(d.lines, Lines({{4, F}, {F, F}, {F, F}}));
  // The image is 1 x 1 here, so a width of 2 can come only from the thumbnail size.
  EXPECT_EQ(host.lines[0].width, 2);
}

// At 1 bit there is no fill: the first canvas row that the bitmap does not fully cover ends the
// delivery with result 0. Rows delivered before it stay delivered, so on a canvas of 10 rows a
// bitmap of 8 gives rows 0 to 7 and then fails at row 8.
TEST_F(PipelineDeliver, OneBitBitmapMustCoverTheCanvas) {
  // A 1-bit row of 7 or 8 pixels needs one byte and is padded to 4, so eight rows take 32 bytes
  // and the same plane suits all the cases.
  const Bytes eightRows(8 * 4, 0x80);
  struct Case {
    const char* what;
    Rect rect;
    int32_t w, h;
    size_t delivered;
    int32_t result;
  } cases[] = {
      {"8 rows on 10: rows 0 to 7, then 0", {0, 0, 8, 8}, 8, 10, 8, 0},
      {"at top 1: no line", {0, 1, 8, 8}, 8, 10, 0, 0},
      {"one pixel short on the right", {0, 0, 7, 8}, 8, 8, 0, 0},
      {"starting at left 1", {1, 0, 8, 8}, 8, 8, 0, 0},
      {"a canvas without pixels has nothing uncovered", {0, 0, 8, 8}, 0, 3, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHost host;
    Delivery d = DeliverCanvas({c.rect, 1, kPlaneImage, eightRows}, c.w, c.h, &host);
    EXPECT_EQ(d.result, c.result);
    ASSERT_EQ(d.lines.size(), c.delivered);
    // True for the case of 8 rows on 10. Its last delivered row is canvas row 7, which has flag 1
    // and not 3, because the end of the canvas was not reached.
    if (c.delivered == 8) {
      EXPECT_EQ(d.flags.front(), 5u);
      EXPECT_EQ(d.flags.back(), 1u);
    }
  }
}

// An answer below 1 ends the delivery at that call and becomes its result, with kHostStopped as
// the reason. A larger answer in the middle, such as 9, lets it go on, and the result is then that
// of the last call.
TEST_F(PipelineDeliver, CallbackResultBelowOneStopsTheBitmap) {
  struct Case {
    ReadMode mode;
    int32_t answer;
    int32_t result;
    size_t calls;
  } cases[] = {
      {ModeImage, 0, 0, 3}, {ModeImage, -5, -5, 3}, {ModeImage, 9, 1, 10},
      {ModeLayers, 0, 0, 3}, {ModeLayers, -2, -2, 3}, {ModeLayers, 9, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " answer " << c.answer);
    RecordingHost host;
    // Index 2 is the third call, which is why a stopping answer leaves 3 calls recorded. Both
    // callbacks are set up because the mode decides which one is used; the other records nothing,
    // so the sum of the two counts is the number of calls made.
    host.AnswerLine(2, c.answer);
    host.AnswerLayerEvent(2, c.answer);
    LayerRecord r = Bitmap{{0, 0, 4, 10}, 8, kPlaneImage, Bytes(40, 1)}.Record();
    FioFileData data = Canvas(4, 10);
    FioReadRequest request = host.Request(c.mode);
    const Status status = DeliverBitmap(&r, &request, &data);
    EXPECT_EQ(status.result(), c.result);
    EXPECT_EQ(status.reason(), c.answer < 1 ? StopReason::kHostStopped : StopReason::kNone);
    EXPECT_EQ(host.lines.size() + host.layerEvents.size(), c.calls);
    FreePlanes(&r);
  }
  // The last call's result is the result.
  RecordingHost host;
  // Row 9 is the last of 10, so its 42 is returned as it is, unlike the 9 given for row 2 above.
  host.onLine = [](const LineCall& call, size_t) { return call.row == 9 ? 42 : 1; };
  LayerRecord r = Bitmap{{0, 0, 4, 10}, 8, kPlaneImage, Bytes(40, 1)}.Record();
  FioFileData data = Canvas(4, 10);
  FioReadRequest request = host.Request(ModeImage);
  EXPECT_EQ(DeliverBitmap(&r, &request, &data).result(), 42);
  FreePlanes(&r);
}

// No line reaches the host in these cases, but their results differ: a height of zero or less is a
// success with nothing to do, while a missing callback, an unsuitable depth or size, or a failed
// allocation gives 0.
TEST_F(PipelineDeliver, NothingToDeliverOrNothingDeliverable) {
  // What a case alters in the request or the allocator after both have been set up normally.
  enum Change { kNone, kNoRequest, kModeScan, kNoCallback, kFailAlloc };
  struct Case {
    const char* what;
    Bitmap bitmap;
    ReadMode mode;
    int32_t w, h;
    Change change;
    int32_t result;
    // Allocations made by DeliverBitmap alone. 0 means the bitmap was refused before the line
    // buffer was requested; 1 means that it got that far, whether the allocation then failed or
    // there were simply no rows. The width cases must stay at 0: 3 x 0x30000000 is 0x90000000,
    // past 31 bits, and 3 x 0x60000000 is 0x120000000, past 32 bits.
    uint32_t allocations;
  } cases[] = {
      {"canvas height 0", {{0, 0, 2, 2}, 8, kPlaneImage, Bytes(4)}, ModeImage, 2, 0, kNone, 1, 1},
      {"bitmap height 0 in layers", {{0, 0, 2, 0}, 8, kPlaneImage, Bytes(4)}, ModeLayers, 2, 2,
       kNone, 1, 1},
      {"negative bitmap height in layers", {{0, 0, 2, -4}, 8, kPlaneImage, Bytes(4)}, ModeLayers,
       2, 2, kNone, 1, 1},
      {"16-bit canvas", {{0, 0, 2, 2}, 16, kPlaneImage, Bytes(4)}, ModeImage, 2, 2, kNone, 0, 0},
      {"no request", {{0, 0, 2, 2}, 8, kPlaneImage, Bytes(4)}, ModeImage, 2, 2, kNoRequest, 0, 0},
      {"scan mode", {{0, 0, 2, 2}, 8, kPlaneImage, Bytes(4)}, ModeScan, 2, 2, kModeScan, 0, 0},
      {"no line callback", {{0, 0, 2, 2}, 8, kPlaneImage, Bytes(4)}, ModeImage, 2, 2,
       kNoCallback, 0, 0},
      {"no layer callback", {{0, 0, 2, 2}, 8, kPlaneImage, Bytes(4)}, ModeLayers, 2, 2,
       kNoCallback, 0, 0},
      {"canvas line buffer", {{0, 0, 2, 2}, 8, kPlaneImage, Bytes(4)}, ModeImage, 2, 2,
       kFailAlloc, 0, 1},
      {"layer line buffer", {{0, 0, 2, 2}, 8, kPlaneImage, Bytes(4)}, ModeLayers, 2, 2,
       kFailAlloc, 0, 1},
      {"negative canvas width", {{0, 0, 2, 2}, 8, kPlaneImage, Bytes(4)}, ModeImage, -2, 2, kNone,
       0, 0},
      {"negative bitmap width in layers", {{0, 0, -2, 2}, 8, kPlaneImage, Bytes(4)}, ModeLayers,
       2, 2, kNone, 0, 0},
      {"canvas line past 31 bits", {{0, 0, 2, 2}, 24, kPlaneImage, {}, {1}, {1}, {1}}, ModeImage,
       0x30000000, 2, kNone, 0, 0},
      {"colour planes at 8 bits", {{0, 0, 2, 2}, 8, kPlaneImage, {}, {1}, {1}, {1}, 3}, ModeImage,
       2, 2, kNone, 0, 0},
      {"one plane at 24 bits", {{0, 0, 2, 2}, 24, kPlaneImage, Bytes(4), {}, {}, {}, 1},
       ModeImage, 2, 2, kNone, 0, 0},
      {"colour planes at 1 bit in layers", {{0, 0, 2, 2}, 1, kPlaneImage, {}, {1}, {1}, {1}, 3},
       ModeLayers, 2, 2, kNone, 0, 0},
      {"colour row past 32 bits in layers",
       {{0, 0, 0x60000000, 2}, 24, kPlaneImage, {}, {1}, {1}, {1}}, ModeLayers, 2, 2, kNone, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHost host;
    LayerRecord r = c.bitmap.Record();
    FioFileData data = Canvas(c.w, c.h);
    FioReadRequest request = host.Request(c.mode);
    if (c.change == kModeScan) request.mode = ModeScan;
    // Both are cleared so that the same change serves the canvas and the layer cases.
    if (c.change == kNoCallback) request.lineCallback = nullptr, request.layerCallback = nullptr;
    // Comes after the record is built, so that allocations made during the setup are not counted
    // and number 1 is the first one inside DeliverBitmap.
    WinStubResetControls();
    if (c.change == kFailAlloc) WinStubFailAllocationAt(1);
    const Status status = DeliverBitmap(&r, c.change == kNoRequest ? nullptr : &request, &data);
    EXPECT_EQ(status.result(), c.result);
    // The reason returned is the one recorded in the request.
    if (c.change != kNoRequest) {
      // Checked just for cases that pass a request, since without one there is nowhere to record
      // the reason.
      EXPECT_EQ(status.reason(), request.stopReason);
    }
    EXPECT_EQ(WinStubAllocationCalls(), c.allocations);
    EXPECT_TRUE(host.lines.empty());
    EXPECT_TRUE(host.layerEvents.empty());
    // The next case builds its record before it resets the controls, so an injected failure must
    // not stay armed until then.
    WinStubFailAllocationAt(0);
    FreePlanes(&r);
  }
}

TEST_F(PipelineDeliver, LayerLinesAtEveryDepth) {
  Bytes oneBit;  // two rows of a 33-pixel plane, 8 bytes each
  // The bytes run 0x00, 0x11 and so on to 0xFF, all different, so a wrong row or offset shows. A
  // row of 33 bits needs 5 bytes and is padded to 8.
  for (int i = 0; i < 16; ++i) oneBit.push_back(uint8_t(0x11 * i));
  struct Case {
    const char* what;
    Bitmap bitmap;
    // Bytes per pixel is 0 at 1 and 4 bits, although the 4-bit line carries one byte a pixel.
    // Bytes per line is the length of the delivered line: 2 pixels at 24 bits give 6, and 3 pixels
    // with two 8-bit planes also give 6.
    uint32_t bytesPerPixel, bytesPerLine;
    Lines lines;
  } cases[] = {
      {"1-bit, 33 wide: the stored rows", {{0, 0, 33, 2}, 1, kPlaneImage, oneBit}, 0, 8,
       {Bytes(oneBit.begin(), oneBit.begin() + 8), Bytes(oneBit.begin() + 8, oneBit.end())}},
      {"4-bit, 5 wide: one index a byte", {{0, 0, 5, 1}, 4, kPlaneImage, {0x12, 0x34, 0x50, 0}}, 0,
       5, {{1, 2, 3, 4, 5}}},
      {"8-bit mask", {{3, 4, 3, 2}, 8, kPlaneUserMask, {1, 2, 3, 4, 5, 6}}, 1, 3,
       {{1, 2, 3}, {4, 5, 6}}},
      {"24-bit, 2 wide: interleaved",
       {{0, 0, 2, 2}, 24, kPlaneImage, {}, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, 3, 6,
       {{1, 5, 9, 2, 6, 10}, {3, 7, 11, 4, 8, 12}}},
      {"any other plane count: zero lines", {{0, 0, 3, 1}, 8, kPlaneImage, {1, 2, 3, 4, 5, 6}, {},
       {}, {}, 2}, 1, 6, {Bytes(6, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHost host;
    LayerRecord r = c.bitmap.Record();
    FioFileData data = Canvas(1, 1);  // layer lines never look at the canvas
    FioReadRequest request = host.Request(ModeLayers);
    EXPECT_EQ(DeliverBitmap(&r, &request, &data).result(), 1);
    // Done before the checks, because a failing ASSERT_EQ leaves the test at once and would leave
    // the planes allocated.
    FreePlanes(&r);
    ASSERT_EQ(host.layerEvents.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      const LayerCall& e = host.layerEvents[i];
      EXPECT_EQ(e.event, uint32_t(LayerLine));
      EXPECT_EQ(e.context, host.context());
      EXPECT_EQ(e.zero, 0u);
      EXPECT_EQ(e.line.size, 36u);
      EXPECT_EQ(e.line.reserved4, 0u);
      EXPECT_EQ(e.line.row, int32_t(i));
      // Layer lines have the bitmap's own width and start at its row 0, so the mask at 3, 4 is
      // delivered without any shift or fill.
      EXPECT_EQ(e.line.width, c.bitmap.rect.width);
      EXPECT_EQ(e.line.bufferCount, 1u);
      EXPECT_EQ(e.line.bytesPerPixel, c.bytesPerPixel);
      EXPECT_EQ(e.line.bytesPerLine, c.bytesPerLine);
      EXPECT_EQ(e.line.planeKind, c.bitmap.kind);
      EXPECT_EQ(e.bytes, c.lines[i]);
      // The pointers are compared but not read; the contents were recorded in e.bytes.
      EXPECT_EQ(e.buffer, host.layerEvents[0].buffer) << "one buffer for every line";
    }
  }
}

// Data missing inside the bitmap reads as 0, while pixels outside it still get the fill. A 3 x 2
// bitmap with the four bytes 1, 2, 3, 4 on a canvas of width 4 gives 1, 2, 3, F and then 4, 0, 0,
// F.
TEST_F(PipelineDeliver, ShortAndMissingPlanesReadAsZero) {
  struct Case {
    const char* what;
    Bitmap bitmap;
    int32_t w, h;
    Lines canvas;
    // Left empty to skip the layer pass. The huge bitmap needs this, as it would send 0x7FFFFFFF
    // rows. On the canvas its right and bottom edges are at -0x7FFFFFFE + 0x7FFFFFFF = 1, so it
    // covers pixel 0, 0 alone, whose data lies far past the two stored bytes and reads as 0.
    Lines layer;
  } cases[] = {
      {"8-bit plane one row and one byte long", {{0, 0, 3, 2}, 8, kPlaneImage, {1, 2, 3, 4}}, 4, 2,
       {{1, 2, 3, F}, {4, 0, 0, F}}, {{1, 2, 3}, {4, 0, 0}}},
      {"24-bit without red, green short",
       {{0, 0, 2, 1}, 24, kPlaneImage, {}, {}, {5}, {9, 10}}, 2, 1, {{0, 5, 9, 0, 0, 10}},
       {{0, 5, 9, 0, 0, 10}}},
      {"4-bit plane of one byte", {{0, 0, 3, 2}, 4, kPlaneImage, {0x12}}, 3, 2,
       {{1, 2, 0}, {0, 0, 0}}, {{1, 2, 0}, {0, 0, 0}}},
      {"1-bit plane of one byte", {{0, 0, 10, 2}, 1, kPlaneImage, {0xFF}}, 10, 2,
       {{0xFF, 0, 0, 0}, {0, 0, 0, 0}}, {{0xFF, 0, 0, 0}, {0, 0, 0, 0}}},
      {"1-bit shifted, row past the plane", {{-3, 0, 24, 1}, 1, kPlaneImage, {0x00, 0x1F}}, 21, 1,
       {{0x00, 0xF8, 0, 0}}, {{0x00, 0x1F, 0, 0}}},
      {"index slot empty", {{0, 0, 2, 1}, 8, kPlaneImage, {}}, 2, 1, {{0, 0}}, {{0, 0}}},
      {"huge bitmap over a small plane",
       {{-0x7FFFFFFE, -0x7FFFFFFE, 0x7FFFFFFF, 0x7FFFFFFF}, 8, kPlaneImage, {1, 2}}, 2, 1,
       {{0, F}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHost host;
    Delivery d = DeliverCanvas(c.bitmap, c.w, c.h, &host);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.lines, c.canvas);
    if (c.layer.empty()) continue;
    RecordingHost layerHost;
    LayerRecord r = c.bitmap.Record();
    FioReadRequest request = layerHost.Request(ModeLayers);
    // Layer mode works without file data, since its lines depend on the bitmap alone.
    EXPECT_EQ(DeliverBitmap(&r, &request, nullptr).result(), 1);
    FreePlanes(&r);
    Lines layer;
    for (const LayerCall& e : layerHost.layerEvents) layer.push_back(e.bytes);
    EXPECT_EQ(layer, c.layer);
  }
}

TEST_F(PipelineDeliver, OneBufferServesEveryLineWhateverTheHostWritesIntoIt) {
  // The host scribbles over each line; the next line must still be whole.
  struct Case {
    const char* what;
    Bitmap bitmap;
    int32_t w;
  } cases[] = {
      {"1-bit padding", {{0, 0, 9, 3}, 1, kPlaneImage, Bytes(12, 0xFF)}, 9},
      {"4-bit fill", {{1, 0, 2, 3}, 4, kPlaneImage, Bytes(12, 0x12)}, 4},
      {"8-bit fill", {{1, 1, 2, 1}, 8, kPlaneUserMask, {1, 2}}, 4},
      {"24-bit fill", {{1, 0, 1, 3}, 24, kPlaneImage, {}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHost clean;
    // A host that leaves the buffer alone gives the reference lines for the second run.
    Delivery expected = DeliverCanvas(c.bitmap, c.w, 3, &clean);
    RecordingHost scribbler;
    // Overwrites the full line, fill and padding included, and answers 1 so that the delivery goes
    // on. Fill or padding written just once, before the first row, would show up as 0x77 in the
    // next one.
    scribbler.onLine = [](const LineCall& call, size_t) {
      std::memset(call.buffers[0], 0x77, call.bytes.size());
      return 1;
    };
    WinStubResetControls();
    Delivery got = DeliverCanvas(c.bitmap, c.w, 3, &scribbler);
    EXPECT_EQ(got.lines, expected.lines);
    for (const LineCall& call : scribbler.lines)
      EXPECT_EQ(call.buffers[0], scribbler.lines[0].buffers[0]);
  }
  RecordingHost scribbler;
  scribbler.onLayer = [](const LayerCall& e, size_t) {
    std::memset(e.buffer, 0x77, e.bytes.size());
    return 1;
  };
  // Two planes at 8 bits give lines of zeros, 2 x 3 = 6 bytes long. They copy nothing from the
  // planes, so the buffer has to be cleared again for each row.
  LayerRecord r = Bitmap{{0, 0, 3, 3}, 8, kPlaneImage, {1, 2, 3, 4}, {}, {}, {}, 2}.Record();
  FioReadRequest request = scribbler.Request(ModeLayers);
  EXPECT_EQ(DeliverBitmap(&r, &request, nullptr).result(), 1);
  FreePlanes(&r);
  for (const LayerCall& e : scribbler.layerEvents) EXPECT_EQ(e.bytes, Bytes(6, 0));
}

// A 24-bit view of one interleaved buffer (rows of stride bytes, wider
// than the pixels) gives the lines of the same pixels in three planes.
TEST_F(PipelineDeliver, InterleavedColourRowsDeliverAsThreePlanes) {
  // The 0xEE bytes mark the padding: if one appears in a line, the rows were read without regard
  // to the stride.
  const Bytes rows = {1, 11, 21, 2, 12, 22, 0xEE, 0xEE,   // row 0 and two bytes of padding
                      3, 13, 23, 4, 14, 24, 0xEE, 0xEE};  // row 1
  BitmapView view;
  view.left = 1;
  view.width = 2;
  view.height = 2;
  view.bitDepth = kDepth24;
  view.planeCount = kColourPlanes;
  // Two pixels take 6 bytes, so the stride must be followed to find row 1 at offset 8.
  view.stride = 8;
  view.planeKind = kPlaneImage;
  view.layout = PixelLayout::kInterleavedRgb;
  // Interleaved pixels sit in the index slot, and the three colour slots stay unused. The span
  // points into rows, which must outlive the view, and there are no planes to free.
  view.planes[kSlotIndex] = PlaneSpan{rows.data(), uint32_t(rows.size())};

  RecordingHost canvas;
  canvas.lineBitDepth = 24;
  FioFileData data = Canvas(3, 2);
  data.image.bitsPerPixel = 24;
  FioReadRequest request = canvas.Request(ModeImage);
  EXPECT_EQ(DeliverBitmap(view, &request, &data).result(), 1);
  ASSERT_EQ(canvas.lines.size(), 2u);
  EXPECT_EQ(canvas.lines[0].bytes, (Bytes{0xFF, 0xFF, 0xFF, 1, 11, 21, 2, 12, 22}));
  EXPECT_EQ(canvas.lines[1].bytes, (Bytes{0xFF, 0xFF, 0xFF, 3, 13, 23, 4, 14, 24}));

  RecordingHost layer;
  // The same view goes out again as layer lines: no fill for its left of 1, and no padding.
  request = layer.Request(ModeLayers);
  EXPECT_EQ(DeliverBitmap(view, &request, nullptr).result(), 1);
  ASSERT_EQ(layer.layerEvents.size(), 2u);
  EXPECT_EQ(layer.layerEvents[0].bytes, (Bytes{1, 11, 21, 2, 12, 22}));
  EXPECT_EQ(layer.layerEvents[1].bytes, (Bytes{3, 13, 23, 4, 14, 24}));
  // The length of the delivered pixels, not the stride of 8 in the source.
  EXPECT_EQ(layer.layerEvents[1].line.bytesPerLine, 6u);
}

}  // namespace
}  // namespace k32psp
