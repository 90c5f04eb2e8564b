// Single-byte corruptions at every header field: the file header, every
// block header, and the info records and chunks that open each block.
//
// A corrupted file may deliver other pixels than the whole one, or fewer
// lines, but never a line that breaks its own declared geometry:
//   - canvas lines (image, thumbnail): the record's width, a row below the
//     record's height, and a line buffer as long as a line of that width at
//     1, 8 or 24 bits;
//   - layer events in order: LayerBegin with a layer index above the last
//     one, that layer's lines, then at most one LayerEnd; no line or end
//     outside a layer;
//   - lines of a layer's image plane: the width LayerBegin announced (or the
//     1 x 1 bitmap a channel without data gives), a row below the announced
//     height, and the length of a line of that width at 1, 8 or 24 bits;
//   - mask lines, whose rectangle is their own and never announced: the
//     length of a line of their width (8 bits in a sound file; a damaged
//     bitmap type can make the layer's first bitmap a mask at its depth);
//   - every bitmap: rows 0, 1, 2, ... with the width, length (the buffer's,
//     for canvas lines) and plane kind of its first line;
//   - a read answers 0 or 1. A 1 without any delivery is sound (a picture
//     whose bitmap the damage hides reads as empty), so nothing more is
//     asked of the result.
#include <algorithm>
#include <set>

#include "tests/sweep/sweep_checks.h"

namespace k32psp::sweep {
namespace {

// Bytes after a block header that hold its info record or chunk lengths:
// layer and channel info, attributes, composite and JPEG info.
constexpr size_t kInfoBytesAfterHeader = 48;
// The signature test compares 28 bytes: the text, 0x0A, 0x1A and a zero.
constexpr size_t kSignatureBytes = 28;

std::set<size_t> FieldOffsets(const std::vector<uint8_t>& bytes) {
  std::set<size_t> at;
  for (size_t i = 0; i < robust::kHeaderBytes && i < bytes.size(); ++i) at.insert(i);
  const size_t header = IsVersion3(bytes) ? kBlockHeaderV3 : kBlockHeaderV4;
  for (size_t p : BlockHeaderPositions(bytes))
    for (size_t i = p; i < p + header + kInfoBytesAfterHeader && i < bytes.size(); ++i) at.insert(i);
  return at;
}

// The values one corrupt byte takes: the extremes and near misses.
std::vector<uint8_t> Corruptions(uint8_t b) {
  std::set<uint8_t> v = {0x00, 0xFF, uint8_t(b ^ 0x01), uint8_t(b ^ 0x80), uint8_t(b + 1),
                         uint8_t(b ^ 0x10)};
  v.erase(b);
  return {v.begin(), v.end()};
}

uint64_t PackedRow(int64_t width) { return ((uint64_t(width) + 31) >> 3) & ~uint64_t(3); }

// A line of `width` pixels at 1, 8 or 24 bits is this long.
bool LineLengthOfWidth(uint64_t length, int32_t width) {
  const uint64_t w = width > 0 ? uint64_t(width) : 0;
  return length == w || length == 3 * w || length == PackedRow(w);
}

// Holds every delivery of a drive to the geometry it declares; the first
// delivery that breaks it is kept.
class GeometryCheck : public robust::DeliveryObserver {
 public:
  void BeginRead(ReadMode mode, const FioImageInfo& declared) override {
    mode_ = mode;
    declared_ = declared;
    open_ = false;
    lastIndex_ = 0;
    inBitmap_ = false;
  }

  void Delivered(const robust::DeliveryView& d) override {
    if (!fault_.empty()) return;
    if (d.event == robust::DeliveryView::kCanvasLine) return CanvasLine(d);
    switch (d.event) {
      case LayerBegin:
        if (d.layerIndex <= lastIndex_) return Fail("layer index not above the last", d.layerIndex);
        lastIndex_ = d.layerIndex;
        layer_ = d;
        open_ = true;
        inBitmap_ = false;
        return;
      case LayerLine:
        if (!open_) return Fail("a layer line outside a layer", d.row);
        return LayerLineOf(d);
      case LayerEnd:
        if (!open_) return Fail("a LayerEnd outside a layer");
        open_ = false;
        return;
      default:
        return Fail("an unknown event", d.event);
    }
  }

  const std::string& fault() const { return fault_; }

 private:
  void CanvasLine(const robust::DeliveryView& d) {
    if (d.width != declared_.width) return Fail("canvas line width not the record's", d.width);
    if (d.row < 0 || d.row >= declared_.height)
      return Fail("canvas line row outside the record's height", d.row);
    // A line of no pixel still has a block of one byte.
    const uint64_t buffer = GlobalSize(const_cast<uint8_t*>(d.bytes));
    if (!LineLengthOfWidth(buffer, d.width) && !(d.width <= 0 && buffer == 1))
      return Fail("canvas line buffer not a line of its width", int64_t(buffer));
    robust::DeliveryView line = d;
    line.length = buffer;
    Bitmap(line);
  }

  void LayerLineOf(const robust::DeliveryView& d) {
    if (d.planeKind == kPlaneImage) {
      // A channel without data gives the 1 x 1 bitmap at (0, 0).
      const bool emptyChannel = d.width == 1 && d.row == 0;
      if (d.width != layer_.width && !emptyChannel)
        return Fail("layer line width not the announced", d.width);
      if (d.row < 0 || d.row >= layer_.height)
        return Fail("layer line row outside the announced height", d.row);
      if (!LineLengthOfWidth(d.length, d.width))
        return Fail("layer line length not a line of its width", int64_t(d.length));
    } else if (!LineLengthOfWidth(d.length, d.width)) {
      return Fail("mask line length not a line of its width", int64_t(d.length));
    }
    Bitmap(d);
  }

  // Rows 0, 1, 2, ... of one bitmap, alike in all but the row.
  void Bitmap(const robust::DeliveryView& d) {
    if (d.row == 0) {
      first_ = d;
      inBitmap_ = true;
      nextRow_ = 1;
      return;
    }
    if (!inBitmap_ || d.row != nextRow_) return Fail("a row out of order", d.row);
    ++nextRow_;
    if (d.width != first_.width || d.length != first_.length || d.planeKind != first_.planeKind)
      return Fail("a line unlike its bitmap's first", d.row);
  }

  void Fail(const char* what, int64_t detail = INT64_MIN) {
    if (!fault_.empty()) return;
    fault_ = std::string(ModeName(mode_)) + ": " + what;
    if (detail != INT64_MIN) fault_ += " (" + std::to_string(detail) + ")";
  }

  ReadMode mode_ = ModeImage;
  FioImageInfo declared_{};
  bool open_ = false;
  int32_t lastIndex_ = 0;
  robust::DeliveryView layer_{};
  bool inBitmap_ = false;
  robust::DeliveryView first_{};
  int32_t nextRow_ = 0;
  std::string fault_;
};

class CorruptionSweep : public ::testing::TestWithParam<std::string> {};

TEST_P(CorruptionSweep, EveryHeaderFieldByte) {
  const Sample& s = SampleNamed(GetParam());
  SweepFile file;
  RunCounter runs("corruption");
  WinStubResetControls();
  GeometryCheck wholeGeometry;
  robust::DriveResult whole = file.Drive(s.bytes, {.observer = &wholeGeometry});
  ASSERT_EQ(whole.fault, "");
  ASSERT_EQ(wholeGeometry.fault(), "");
  std::vector<uint8_t> bytes = s.bytes;
  for (size_t at : FieldOffsets(bytes)) {
    const uint8_t original = bytes[at];
    for (uint8_t value : Corruptions(original)) {
      bytes[at] = value;
      GeometryCheck geometry;
      robust::DriveResult r = file.Drive(bytes, {.observer = &geometry});
      ++runs;
      ASSERT_EQ(r.fault, "") << "byte " << at << " = " << int(value);
      ASSERT_EQ(geometry.fault(), "") << "byte " << at << " = " << int(value);
      if (at >= kSignatureBytes && bytes.size() >= robust::kHeaderBytes) {
        EXPECT_EQ(r.gotRecord, whole.gotRecord) << "byte " << at << " = " << int(value);
      }
      EXPECT_TRUE(ResultIn(r.image, {0, 1})) << "image, byte " << at << " = " << int(value);
      EXPECT_TRUE(ResultIn(r.thumbnail, {0, 1})) << "thumbnail, byte " << at << " = " << int(value);
      EXPECT_TRUE(ResultIn(r.layers, {0, 1})) << "layers, byte " << at << " = " << int(value);
    }
    bytes[at] = original;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, CorruptionSweep, ::testing::ValuesIn(AllSampleNames()),
                         [](const auto& info) { return TestName(info.param); });

}  // namespace
}  // namespace k32psp::sweep
