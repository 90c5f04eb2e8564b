// Small files that declare far more than they hold, or that point many
// reads at the same bytes: each read must end with the documented result
// while the module's live bytes stay under a bound that follows from the
// file's size and the canvas its record declares, and the bytes it reads
// and the lines it builds under the checking host's work bound. Work is
// counted in bytes and calls, never timed.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "base/limits.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/module_harness.h"
#include "tests/support/psp_blocks.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/resource_cases.h"
#include "tests/support/shape_blocks.h"
#include "tests/sweep/sweep_samples.h"

namespace k32psp::test {
namespace {

constexpr uint16_t kMajor = 5;
constexpr uint8_t kChannelBlockHead[] = {0x7E, 0x42, 0x4B, 0x00, 0x05, 0x00};
constexpr uint8_t kJpegStart[] = {0xFF, 0xD8, 0xFF};
// Offsets from the start of the JPEG data back into its 14-byte info chunk.
constexpr size_t kJpegCompressedBack = 10;
constexpr size_t kJpegUncompressedBack = 6;
// A channel block: its 10-byte header, then the chunk length, then the
// packed length.
constexpr size_t kChannelPackedAt = 10 + 4;

// What a file of `fileBytes` with the given canvases may make the module
// hold at once: the host's records and attachments grow with the file, the
// pixel buffers with the canvas.
uint64_t ByteBound(size_t fileBytes, uint64_t canvasPixels) {
  return 32 * uint64_t(fileBytes) + 4 * 3 * canvasPixels + (1u << 20);
}

size_t Find(const std::vector<uint8_t>& bytes, const uint8_t* what, size_t n, size_t from = 0) {
  auto it = std::search(bytes.begin() + ptrdiff_t(from), bytes.end(), what, what + n);
  EXPECT_NE(it, bytes.end());
  return size_t(it - bytes.begin());
}

void PatchU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) bytes.at(at + k) = uint8_t(v >> (8 * k));
}

// The layer count the file's attributes declare.
uint32_t LoadLayerCount(const std::vector<uint8_t>& bytes) {
  constexpr size_t kLayerCountAt = 36 + 10 + 40;  // file header, block header, into the chunk
  return uint32_t(bytes.at(kLayerCountAt) | bytes.at(kLayerCountAt + 1) << 8);
}

std::vector<uint8_t> SmallJpeg(uint32_t w = 16, uint32_t h = 16) {
  return EncodeJpeg(GradientImage(w, h, 3), false);
}

// The stream with its last scan (marker, header and data) repeated.
std::vector<uint8_t> RepeatLastScan(const std::vector<uint8_t>& jpeg, uint32_t times) {
  const uint8_t sos[] = {0xFF, 0xDA};
  size_t last = 0;
  for (size_t at = 0; (at = Find(jpeg, sos, 2, at)) < jpeg.size(); at += 2) {
    last = at;
    if (std::search(jpeg.begin() + ptrdiff_t(at) + 2, jpeg.end(), sos, sos + 2) == jpeg.end())
      break;
  }
  const size_t end = jpeg.size() - 2;  // the end-of-image marker
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + ptrdiff_t(end));
  for (uint32_t k = 0; k < times; ++k)
    out.insert(out.end(), jpeg.begin() + ptrdiff_t(last), jpeg.begin() + ptrdiff_t(end));
  out.insert(out.end(), jpeg.end() - 2, jpeg.end());
  return out;
}

// A version 8 file of one vector layer holding the shape; table: the
// gradient table before the layer bank.
std::vector<uint8_t> VectorFile(const DrawnShapePlan& shape,
                                const std::vector<uint8_t>& table = {}) {
  PspWriter w(8, 0);
  ImageAttributes a{1, 1};
  a.layerCount = 1;
  AddImageAttributes(w, a);
  w.Bytes(table);
  AddLayerBankOf(w, {VectorLayer("v", DrawnVectorExtension({shape}))}, kCompressionNone);
  return w.bytes();
}

struct Case {
  std::string name;
  std::vector<uint8_t> bytes;
  uint64_t canvasPixels;    // pixels the module may hold buffers for
  bool gotRecord = true;
  int32_t image = 0;        // the image read's result (when made)
  uint32_t callbacks = 0;   // callbacks of the whole drive
  int32_t thumbnail = -1;   // the thumbnail read's result; -1: not looked at
  int32_t layers = -1;      // the layer read's result; -1: not looked at
  bool stopEveryBitmap = false;  // the host takes one line of each bitmap
  bool askWide = false;          // the host asks for 16-bit samples
  int32_t shapes = -1;           // kFioAction 29's result; -1: not looked at
  uint32_t shapeEvents = 0;      // and its events (when looked at)
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const ImageAttributes one{1, 1};
  const ImageAttributes canvas64{64, 64};

  // A JPEG composite of width 0 over real rows, and one whose data is no JPEG.
  cases.push_back({"jpeg composite of width 0",
                   CompositeFile(canvas64, JpegComposite(0, 60000, SmallJpeg())), 64 * 64});
  cases.push_back({"jpeg composite that does not decode",
                   CompositeFile(canvas64, JpegComposite(16, 16, std::vector<uint8_t>(300, 0x5A))),
                   64 * 64});
  // Composites far larger than the 1 x 1 canvas the record declares.
  cases.push_back({"jpeg composite beyond the canvas",
                   CompositeFile(one, JpegComposite(30000, 30000, SmallJpeg())), 1});
  {
    Composite c;
    c.width = 32768;
    c.height = 32768;
    c.bitDepth = 8;
    c.compression = 2;
    c.channels.push_back(Channel{8, 0, std::vector<uint8_t>(64, 0x78)});
    ImageAttributes a = one;
    a.compression = 2;
    a.bitDepth = 8;
    cases.push_back({"channel composite beyond the canvas", CompositeFile(a, c), 1});
  }
  // The same at 16 bits a sample, read by a host that asks for them.
  {
    Composite c;
    c.width = 32768;
    c.height = 32768;
    c.bitDepth = 48;
    c.compression = 2;
    for (uint16_t ch = 1; ch <= 3; ++ch) c.channels.push_back(Channel{8, ch, std::vector<uint8_t>(64, 0x78)});
    ImageAttributes a = one;
    a.compression = 2;
    a.bitDepth = 48;
    Case wide{"16-bit channel composite beyond the canvas", CompositeFile(a, c), 1};
    wide.askWide = true;
    cases.push_back(std::move(wide));
    Composite raw;
    raw.bitDepth = 48;
    for (uint16_t ch = 1; ch <= 3; ++ch) raw.channels.push_back(Channel{8, ch, {0x10, 0x20}});
    a.compression = 0;
    std::vector<uint8_t> bytes = CompositeFile(a, raw);
    PatchU32(bytes, Find(bytes, kChannelBlockHead, sizeof kChannelBlockHead) + kChannelPackedAt,
             0x7FFFFFFF);
    Case declared{"raw 16-bit channel of 2 GiB declared", bytes, 1};
    declared.askWide = true;
    cases.push_back(std::move(declared));
  }
  // Declared lengths the file cannot hold.
  {
    Composite c;
    c.channels.push_back(Channel{8, 1, {0x10}});
    c.channels.push_back(Channel{8, 2, {0x20}});
    c.channels.push_back(Channel{8, 3, {0x30}});
    std::vector<uint8_t> bytes = CompositeFile(one, c);
    PatchU32(bytes, Find(bytes, kChannelBlockHead, sizeof kChannelBlockHead) + kChannelPackedAt,
             0x7FFFFFFF);
    cases.push_back({"raw channel of 2 GiB declared", bytes, 1});
  }
  {
    std::vector<uint8_t> bytes = CompositeFile(one, JpegComposite(1, 1, SmallJpeg(1, 1)));
    const size_t data = Find(bytes, kJpegStart, sizeof kJpegStart);
    PatchU32(bytes, data - kJpegCompressedBack, 0x7FFFFFFF);
    PatchU32(bytes, data - kJpegUncompressedBack, 0x7FFFFFFF);
    // What the file holds still decodes: one line.
    cases.push_back({"jpeg lengths of 2 GiB declared", bytes, 1, true, 1, 1});
  }
  {
    PspWriter w(kMajor);
    AddImageAttributes(w, one);
    w.BeginBlock(2);
    PaletteBody(w, ColourPalette(4), 0x3FFFFFFF);
    w.EndBlock();
    // The scan goes on past a palette it cannot read.
    cases.push_back({"palette of a billion entries declared", w.bytes(), 1, true, -1});
  }
  // Progressive streams of many scans, refused before decoding.
  {
    JpegImage flat{2048, 2048, 3, std::vector<uint8_t>(2048 * 2048 * 3, 0x80)};
    cases.push_back(
        {"jpeg repeating one scan 20000 times",
         CompositeFile(ImageAttributes{2048, 2048},
                       JpegComposite(2048, 2048, RepeatLastScan(EncodeJpeg(flat, true), 20000))),
         2048 * 2048});
  }
  cases.push_back(
      {"jpeg of 8192 x 8192 and 253 scans",
       CompositeFile(ImageAttributes{8192, 8192},
                     JpegComposite(8192, 8192,
                                   WithFrameSize(EncodeJpegManyScans(GradientImage(16, 16, 1), 3),
                                                 8192, 8192))),
       8192 * 8192});
  // Work that follows the file, not what it declares, with a host that
  // stops every bitmap at its first line. 3,000 layers whose bitmap info
  // chunks all point at one run of 3,000 channels: each layer's channels
  // must lie in its own block (no line at all; each layer is announced).
  {
    Case c{"3000 layers pointing at one run of 3000 channels",
           LayersSharingOneChannelRun(3000, 3000), 1};
    c.callbacks = 3000;
    c.thumbnail = 0;
    c.layers = 0;
    c.stopEveryBitmap = true;
    cases.push_back(std::move(c));
  }
  // Layers whose raw channel declares every later layer as its data.
  {
    Case c{"layers nested in raw channels, 0.5 MB", LayersNestedInRawChannels(512 * 1024), 1};
    c.callbacks = LoadLayerCount(c.bytes);
    c.thumbnail = 0;
    c.layers = 0;
    c.stopEveryBitmap = true;
    cases.push_back(std::move(c));
  }
  // JPEG composites whose stream is not the composite, or would take more
  // decoding than the budget: refused before the pixel buffer (768 MB,
  // 2 GB and 64 MB here) is asked for.
  const struct {
    const char* name;
    int32_t side;
    std::vector<uint8_t> jpeg;
  } refusedJpegs[] = {
      {"jpeg of junk on a 16384 x 16384 canvas", 16384, std::vector<uint8_t>(300, 0x5A)},
      {"jpeg of 16 x 16 on a 26000 x 26000 canvas", 26000, SmallJpeg()},
      {"jpeg of 8192 x 8192 and 64 scans", 8192, ManyScansJpeg(8192)},
  };
  for (const auto& j : refusedJpegs) {
    Case c{j.name, JpegCompositeFile(j.side, j.side, j.jpeg), 0};
    c.stopEveryBitmap = true;
    cases.push_back(std::move(c));
  }
  // One layer and no thumbnail: the thumbnail read has nothing to give.
  {
    Case c{"one layer, no thumbnail", OneLayerWithoutThumbnail(), 4 * 2};
    c.callbacks = 4;  // a line of the image; LayerBegin, a line, LayerEnd
    c.thumbnail = 0;
    c.layers = 0;
    c.stopEveryBitmap = true;
    cases.push_back(std::move(c));
  }
  // Many picture tubes: the list grows by half, not by one entry per tube.
  {
    PspWriter w(kMajor);
    AddImageAttributes(w, one);
    const uint32_t values[6] = {1, 2, 3, 4, 5, 6};
    for (int k = 0; k < 100000; ++k) AddTubeV4(w, 7, values);
    Case c{"100000 picture tubes", w.bytes(), 1};
    c.image = -1;  // no composite: the read is not the point here
    cases.push_back(std::move(c));
  }
  // A user mask whose one row is longer than its channel's stored data can
  // decode to (1.1 GB from 665 bytes): the layer ends as a short read
  // before the line is allocated.
  for (sweep::Sample& r : sweep::RegressionSamples()) {
    if (r.name != "user_mask_row_longer_than_its_stored_data.psp") continue;
    Case c{r.name, std::move(r.bytes), 1};
    c.callbacks = 1;  // LayerBegin of the layer; its mask ends the read
    c.layers = 0;
    cases.push_back(std::move(c));
  }
  // Vector layers that declare far more than they hold, or hold a lot:
  // the shapes read (kFioAction 29) allocates for what the blocks hold.
  {
    DrawnShapePlan path;
    path.nodes.resize(3);
    path.declaredNodes = 100000000;
    DrawnShapePlan text;
    text.type = 1;
    text.text = U"abc";
    text.declaredElements = 1000000000;
    DrawnShapePlan longText = text;
    longText.declaredElements = -1;
    longText.text.assign(200000, U'\U0001F600');
    // A run a character: each font element's run record and name.
    DrawnShapePlan manyRuns = text;
    manyRuns.declaredElements = -1;
    manyRuns.text.assign(20000, U'a');
    for (size_t i = 1; i < manyRuns.text.size(); ++i) {
      DrawnShapePlan::FontChange change;
      change.at = i;
      change.font.name = "Font " + std::to_string(i);
      manyRuns.fontChanges.push_back(change);
    }
    DrawnShapePlan deep = path;
    deep.declaredNodes = -1;
    DrawnShapePlan deepAfter = deep;
    for (int level = 0; level < 3000; ++level) {
      DrawnShapePlan group;
      group.type = 5;
      group.childrenInside = true;
      group.children.push_back(std::move(deep));
      deep = std::move(group);
      DrawnShapePlan after;
      after.type = 5;
      after.children.push_back(std::move(deepAfter));
      deepAfter = std::move(after);
    }
    DrawnShapePlan wide = path;
    wide.declaredNodes = -1;
    wide.strokeWidth = 1e308;
    wide.miterLimit = -1e308;
    wide.firstCap = wide.lastCap = 4;
    wide.firstCapSizes[0] = std::numeric_limits<double>::quiet_NaN();
    wide.lastCapSizes[1] = 1e308;
    DrawnShapePlan dashes = wide;
    dashes.dashes = {1, 5};
    dashes.declaredDashes = 0xFFFFFFFF;
    DrawnShapePlan manyDashes = wide;
    manyDashes.dashes.assign(kMaxShapeDashes, 0xFFFFFFFF);
    // The groups are reported down to the depth limit, then the read
    // fails; a path's values are handed over as stored.
    const struct {
      const char* name;
      DrawnShapePlan shape;
      int32_t result;
      uint32_t events;
    } shapes[] = {{"vector path of 100 million nodes declared", path, 0, 0},
                  {"vector text of a billion elements declared", text, 0, 0},
                  {"vector text of 200000 characters", longText, 1, 1},
                  {"vector text of 20000 runs of fonts", manyRuns, 1, 1},
                  {"vector groups nested 3000 deep", deep, 0, kMaxShapeGroupDepth},
                  {"vector groups of 3000 levels, each after its group", deepAfter, 0,
                   kMaxShapeGroupDepth},
                  {"vector path of a stroke 1e308 wide, arrowheads NaN long", wide, 1, 1},
                  {"vector path of 4 billion dash lengths declared", dashes, 0, 0},
                  {"vector path of 1024 dash lengths of 4 billion", manyDashes, 1, 1}};
    for (const auto& v : shapes) {
      Case c{v.name, VectorFile(v.shape), 1};
      c.image = -1;
      c.callbacks = 2;  // LayerBegin and LayerEnd of the vector layer
      c.shapes = v.result;
      c.shapeEvents = v.events;
      cases.push_back(std::move(c));
    }
    // A gradient table declaring 65535 colour stops of a gradient, and one
    // of many gradients: what is kept stays within the table's bytes; the
    // shape is reported (the damaged table without its gradients).
    GradientPlan declared;
    declared.colours.resize(2);
    declared.declaredColours = 0xFFFF;
    const std::vector<GradientPlan> many(20000, GradientPlan{});
    DrawnShapePlan shaded = wide;
    shaded.fill = {2, 0, 0, 0};
    shaded.fillGradient = 19999;
    const struct {
      const char* name;
      std::vector<GradientPlan> gradients;
    } tables[] = {{"gradient of 65535 colour stops declared", {declared}},
                  {"gradient table of 20000 gradients", many}};
    for (const auto& t : tables) {
      Case c{t.name, VectorFile(shaded, GradientTableBank(t.gradients)), 1};
      c.image = -1;
      c.callbacks = 2;
      c.shapes = 1;
      c.shapeEvents = 1;
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

TEST(Resources, EveryCaseEndsAsDocumentedWithinItsByteBound) {
  sweep::SweepFile file;
  robust::HostOptions host;
  host.maxImageBytes = uint64_t(1) << 40;  // the module, not the host, must hold back
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    WinStubResetControls();
    host.stopEveryBitmap = c.stopEveryBitmap;
    host.askWide = c.askWide;
    const robust::DriveResult r = file.Drive(c.bytes, host);
    // The host also checks each entry point's work against the file's size.
    EXPECT_EQ(r.fault, "");
    EXPECT_EQ(r.gotRecord, c.gotRecord);
    if (c.gotRecord && c.image >= 0) {
      EXPECT_TRUE(r.image.made);
      EXPECT_EQ(r.image.result, c.image);
    }
    if (c.thumbnail >= 0) {
      EXPECT_TRUE(r.thumbnail.made);
      EXPECT_EQ(r.thumbnail.result, c.thumbnail);
      EXPECT_EQ(r.thumbnail.calls, 0u);
    }
    if (c.layers >= 0) {
      EXPECT_EQ(r.layers.result, c.layers);
    }
    EXPECT_EQ(r.callbacks, c.callbacks);
    if (c.shapes >= 0) {
      EXPECT_EQ(r.shapes, c.shapes);
      EXPECT_EQ(r.shapeEvents, c.shapeEvents);
    }
    const uint64_t bound = ByteBound(c.bytes.size(), c.canvasPixels);
    EXPECT_LE(WinStubPeakLiveBytes(), bound)
        << c.bytes.size() << "-byte file, canvas of " << c.canvasPixels << " pixels";
  }
}

TEST(Resources, TubeListGrowsByHalfBeyondItsFirstEntries) {
  // Each tube makes its data block; the list itself is reallocated 63 times
  // for its first 64 entries and then only when half as many again arrive.
  PspWriter w(kMajor);
  AddImageAttributes(w, ImageAttributes{1, 1});
  const uint32_t values[6] = {1, 2, 3, 4, 5, 6};
  constexpr uint32_t kTubes = 100000;
  for (uint32_t k = 0; k < kTubes; ++k) AddTubeV4(w, 7, values);
  TempFile f(w.bytes());
  ResetHostState();
  const uint32_t before = WinStubAllocationCalls();
  HGLOBAL record = GetFileDataAt(f.path());
  ASSERT_NE(record, FailedRecord());
  const uint32_t calls = WinStubAllocationCalls() - before;
  const FioFileData data = ReadRecord(record);
  auto* list = static_cast<const uint8_t*>(GlobalLock(data.attachments));
  ASSERT_NE(list, nullptr);
  uint32_t count;
  std::memcpy(&count, list + 4, 4);
  GlobalUnlock(data.attachments);
  EXPECT_EQ(count, kTubes);
  EXPECT_GE(GlobalSize(data.attachments), 8 + uint64_t(kTubes) * 80);
  // The record, the tubes' data blocks, the list and its few growths.
  EXPECT_LE(calls, kTubes + 64 + 40);
  ReleaseRecord(record);
}

}  // namespace
}  // namespace k32psp::test
