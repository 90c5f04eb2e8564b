// The host's layer rows: a bitmap's rows in one buffer, and the layers a
// streaming flattening paints as their lines come, which give the picture
// of the layers captured whole (or say that they may not).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/convert_picture.h"
#include "host/flatten.h"
#include "host/read_session.h"
#include "tests/support/corpus.h"
#include "tests/support/host_shapes.h"

namespace {

using k32psp::test::LayerPlan;
using k32psp::test::MaskChannel;
using k32psp::test::RasterLayer;

std::vector<uint8_t> Bytes(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

TEST(HostLayerRows, RowsComeInPlaceAndTheLatestDeliveryWins) {
  struct Line {
    int32_t row;
    std::vector<uint8_t> bytes;
  };
  struct Case {
    const char* name;
    std::vector<Line> lines;
    std::vector<std::vector<uint8_t>> rows;  // Row(0), Row(1)... as expected
    uint64_t held;                           // bytes counted for the kept lines
  };
  const uint64_t piece = fiohost::Bitmap().KeepCost(5, 0);  // a line out of place
  const Case cases[] = {
      {"in order", {{0, {1, 2}}, {1, {3, 4}}, {2, {5, 6}}}, {{1, 2}, {3, 4}, {5, 6}}, 6},
      {"a shorter line", {{0, {1, 2}}, {1, {3}}, {2, {5, 6}}}, {{1, 2}, {3}, {5, 6}}, 2 + 2 * piece + 3},
      {"a repeat", {{0, {1, 2}}, {1, {3, 4}}, {0, {7, 8}}}, {{7, 8}, {3, 4}}, 6 + piece},
      {"a row missing", {{0, {1, 2}}, {2, {5, 6}}}, {{1, 2}, {}, {5, 6}}, 4 + piece},
      {"out of order", {{1, {3, 4}}, {0, {1, 2}}}, {{1, 2}, {3, 4}}, 4 + 2 * piece},
      {"empty lines", {{0, {}}, {1, {}}}, {{}, {}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fiohost::Bitmap b;
    uint64_t held = 0;
    for (const Line& l : c.lines) {
      held += b.KeepCost(l.row, uint32_t(l.bytes.size()));
      b.Append(l.row, l.bytes.data(), uint32_t(l.bytes.size()), 3);
    }
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(b.Height(), int32_t(c.rows.size()));
    EXPECT_EQ(b.deliveries, c.lines.size());
    for (size_t y = 0; y < c.rows.size(); ++y) EXPECT_EQ(Bytes(b.Row(int32_t(y))), c.rows[y]) << y;
    EXPECT_TRUE(b.Row(-1).empty());
    EXPECT_TRUE(b.Row(int32_t(c.rows.size())).empty());
    b.DropRows();
    EXPECT_TRUE(b.Row(0).empty());
    EXPECT_EQ(b.Height(), int32_t(c.rows.size()));
  }
}

std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = ::testing::TempDir() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

struct Streamed {
  fiohost::RgbaImage picture;
  bool faithful = false;
  size_t live = 0;
};

Streamed StreamedFlattening(fiohost::FioModule& module, const std::string& path, bool wide) {
  fiohost::ReadSession s;
  s.kind = fiohost::ReadKind::kLayers;
  s.keepTrace = false;
  s.askWide = wide;
  fiohost::StreamingFlattener f;
  s.layerSink = &f;
  fiohost::RunRead(module, path, &s);
  Streamed out;
  size_t painted = 0;
  out.picture = f.Finish(s, &painted);
  out.faithful = f.Faithful(s);
  out.live = f.paintedLive();
  return out;
}

fiohost::RgbaImage CapturedFlattening(fiohost::FioModule& module, const std::string& path,
                                      bool wide) {
  fiohost::ReadSession s;
  s.kind = fiohost::ReadKind::kLayers;
  s.keepTrace = false;
  s.askWide = wide;
  fiohost::RunRead(module, path, &s);
  return fiohost::FlattenLayers(s);
}

void ExpectSamePicture(const fiohost::RgbaImage& a, const fiohost::RgbaImage& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_TRUE(a.pixels == b.pixels);
  EXPECT_TRUE(a.wide == b.wide);
}

LayerPlan WithTransparency(LayerPlan l, uint32_t seed) {
  l.channels.push_back(MaskChannel(1, l.image, seed));
  return l;
}

TEST(HostLayerRows, LayersPaintedAsTheirLinesComeGiveTheCapturedFlattening) {
  LayerPlan half = WithTransparency(RasterLayer("half", {3, 2, 20, 12}, 24, 5), 6);
  half.opacity = 128;
  LayerPlan masked = RasterLayer("user mask", {0, 0, 40, 30}, 24, 7);
  masked.mask = {4, 4, 10, 10};
  masked.flags = 3;
  masked.channels.push_back(MaskChannel(2, masked.mask, 8));
  LayerPlan multiply = RasterLayer("multiply", {10, 5, 30, 20}, 24, 9);
  multiply.blendMode = 3;
  struct Case {
    const char* name;
    std::vector<LayerPlan> layers;
    size_t live;    // layers painted as their lines came
    bool faithful;  // whether the streamed picture is the captured one
  };
  const Case cases[] = {
      {"one opaque layer", {RasterLayer("a", {0, 0, 40, 30}, 24, 1)}, 1, true},
      {"a transparency mask on a clear canvas",
       {WithTransparency(RasterLayer("a", {-4, 3, 30, 40}, 24, 2), 3)}, 1, true},
      {"opacity and a transparency mask, beside another layer",
       {RasterLayer("a", {25, 0, 15, 10}, 24, 4), half}, 2, true},
      {"a layer over another, with a transparency mask: kept",
       {RasterLayer("a", {0, 0, 40, 30}, 24, 1), half}, 1, true},
      {"a user mask: kept", {masked}, 0, true},
      {"opaque layers over each other, a blend mode among them",
       {RasterLayer("a", {0, 0, 40, 30}, 24, 1), RasterLayer("b", {5, 5, 20, 20}, 24, 2),
        multiply},
       2, true},
      {"a transparency mask where none was expected",
       {RasterLayer("a", {0, 0, 40, 30}, 24, 1), RasterLayer("b", {5, 5, 20, 20}, 24, 2), half},
       2, false},
  };
  fiohost::FioModule module = k32psp::test::InProcessModule();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        WriteFile("layer_rows_" + std::to_string(n++) + ".psp", k32psp::test::FileOfLayers(c.layers));
    const Streamed s = StreamedFlattening(module, path, false);
    EXPECT_EQ(s.live, c.live);
    EXPECT_EQ(s.faithful, c.faithful);
    const fiohost::RgbaImage captured = CapturedFlattening(module, path, false);
    if (s.faithful) ExpectSamePicture(s.picture, captured);
    // What convert writes is the captured flattening either way.
    const fiohost::ConvertedPicture p =
        fiohost::MakePicture(module, path, false, fiohost::PictureSource::kFlatten, nullptr);
    ExpectSamePicture(p.picture, captured);
  }
}

TEST(HostLayerRows, StreamedFlatteningOfTheCorpusIsTheCapturedOneAtBothDepths) {
  if (!k32psp::test::HaveCorpus()) GTEST_SKIP() << "no corpus";
  fiohost::FioModule module = k32psp::test::InProcessModule();
  size_t live = 0;
  for (const auto& entry : std::filesystem::directory_iterator(k32psp::test::CorpusDir() + "/files")) {
    for (bool wide : {false, true}) {
      const std::string path = entry.path().string();
      SCOPED_TRACE(path + (wide ? " 16 bits" : ""));
      const Streamed s = StreamedFlattening(module, path, wide);
      EXPECT_TRUE(s.faithful);
      ExpectSamePicture(s.picture, CapturedFlattening(module, path, wide));
      live += s.live;
    }
  }
  EXPECT_GT(live, 0u);
}

}  // namespace
