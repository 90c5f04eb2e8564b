// The read routes of kFioFileRead and kFioAction to the layer banks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "layers/layer_record.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/module_harness.h"
#include "tests/support/psp_blocks.h"
#include "tests/support/recording_host.h"

namespace k32psp {
namespace {

using Bytes = std::vector<uint8_t>;
using test::LayerPlan;
using test::PspWriter;
using test::RecordingHost;
using test::TempFile;

Bytes File(uint16_t major, const std::vector<LayerPlan>& layers, uint16_t depth = 24,
           bool imageCompositeOnly = false) {
  PspWriter w(major, 0);
  test::ImageAttributes a;
  a.width = 6;
  a.height = 4;
  a.bitDepth = depth;
  a.compression = test::kCompressionRle;
  a.layerCount = uint16_t(layers.size());
  test::AddImageAttributes(w, a);
  if (imageCompositeOnly) {
    test::Composite c;
    c.channels.push_back(test::Channel{8, 0, Bytes(1, 0)});
    test::AddCompositeBank(w, {c});
  }
  test::AddLayerBankOf(w, layers, test::kCompressionRle);
  return w.bytes();
}

class LayerRoutes : public ::k32psp::test::LeakCheckedTest {
 protected:
  // kFioFileRead in the mode the parameters choose.
  int32_t FileRead(const Bytes& bytes, RecordingHost& host, bool thumbnail) {
    TempFile file(bytes);
    HFILE handle = _lopen(file.path().c_str(), OF_READ);
    HGLOBAL record = kFioGetFileData(handle, file.path().c_str(), 0, 0);
    host.params.fullImage = thumbnail ? 0 : 1;
    host.params.thumbnail = thumbnail ? 1 : 0;
    host.lineBitDepth = 8;  // the first bytes of each line: masks come at 8 bits
    int32_t result = kFioFileRead(handle, 0, record, &host.params,
                                  &RecordingHost::LineCallback, 0);
    _lclose(handle);
    test::ReleaseRecord(record);
    return result;
  }

  int32_t Action(const Bytes& bytes, RecordingHost& host, int32_t selector = -1) {
    TempFile file(bytes);
    HGLOBAL record = test::GetFileDataAt(file.path());
    int32_t result = kFioAction(record, kActionReadLayers,
                                &RecordingHost::LayerCallback,
                                host.context(), selector);
    test::ReleaseRecord(record);
    return result;
  }
};

LayerPlan WithMask(LayerPlan l) {
  l.channels.push_back(test::MaskChannel(1, l.image, 9));
  return l;
}

TEST_F(LayerRoutes, FullImageOfVersion3IsItsFirstLayer) {
  LayerPlan first = test::StoredAsV3(WithMask(test::RasterLayer("a", {0, 0, 6, 4}, 24, 1)));
  RecordingHost host;
  EXPECT_EQ(FileRead(File(3, {first, test::RasterLayer("b", {0, 0, 2, 2}, 24, 2)}), host, false),
            1);
  EXPECT_EQ(host.Rows(kPlaneImage), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(host.Rows(kPlaneTransparencyMask), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(host.lines.size(), 8u);
}

TEST_F(LayerRoutes, LaterVersionsReadTheOnlyLayerOrNothing) {
  LayerPlan only = test::RasterLayer("a", {1, 0, 4, 4}, 24, 1);
  RecordingHost one;
  EXPECT_EQ(FileRead(File(5, {only}), one, false), 1);
  ASSERT_EQ(one.lines.size(), 4u);
  EXPECT_EQ(one.lines[0].bytes[0], 0xFF);  // fill left of the layer

  // Two layers and no composite: nothing is read, result 0.
  RecordingHost two;
  EXPECT_EQ(FileRead(File(5, {only, only}), two, false), 0);
  EXPECT_TRUE(two.lines.empty());

  // The thumbnail of a one-layer file whose composite bank holds no
  // thumbnail: nothing to read, no lines, 0. Without a composite bank the
  // thumbnail index stays 0 and the read finds no bank at offset 0.
  RecordingHost thumb;
  EXPECT_EQ(FileRead(File(6, {only}, 24, true), thumb, true), 0);
  EXPECT_TRUE(thumb.lines.empty());
  RecordingHost noBank;
  EXPECT_EQ(FileRead(File(6, {only}), noBank, true), 0);
  EXPECT_TRUE(noBank.lines.empty());
}

TEST_F(LayerRoutes, ActionChoosesTheVectorWalkByVersion) {
  LayerPlan raster = test::RasterLayer("r", {0, 0, 1, 1}, 24, 1);
  std::vector<LayerPlan> v4 = {raster, test::VectorLayer("v", test::VectorExtensionV4({{}})),
                               raster};
  std::vector<LayerPlan> v5 = {raster, test::VectorLayer("v", test::VectorExtensionV5({{}})),
                               raster};
  // Each walk reads only its own form to the end; the other form stops it
  // inside the extension, and the bank still reads on at the end of the
  // vector layer's block.
  const struct {
    uint16_t major;
    const std::vector<LayerPlan>* layers;
    int32_t result;
    size_t begins;
  } cases[] = {{4, &v4, 1, 3}, {5, &v5, 1, 3}, {8, &v5, 1, 3}, {4, &v5, 1, 3}, {6, &v4, 1, 3}};
  for (const auto& c : cases) {
    RecordingHost host;
    EXPECT_EQ(Action(File(c.major, *c.layers), host), c.result) << c.major;
    EXPECT_EQ(host.Events(LayerBegin).size(), c.begins) << c.major;
  }
}

// The host gets its own answer back from the entry point where the answer
// ends the read or is the read's last; a declined LayerBegin gives 0; in
// version 3 the LayerEnd answer is the layer's result.
TEST_F(LayerRoutes, TheHostsAnswerIsTheEntryPointsResult) {
  const LayerPlan layer = test::RasterLayer("a", {0, 0, 6, 4}, 24, 1);
  const struct {
    const char* what;
    uint16_t major;
    bool action;      // kFioAction; else kFioFileRead of the full image
    size_t answered;  // the line call, or layer event, that answers (from 0)
    int32_t answer;
    int32_t result;
    size_t calls;  // line calls, or layer events
  } cases[] = {
      {"last line goes on above 1", 5, false, 3, 7, 7, 4},
      {"line stops below 0", 5, false, 1, -3, -3, 2},
      {"version 3 line stops at 0", 3, false, 1, 0, 0, 2},
      {"declined LayerBegin", 5, true, 0, -2, 0, 1},
      {"last layer line above 1", 5, true, 4, 5, 5, 6},
      {"layer line stops below 0, LayerEnd follows", 5, true, 2, -1, -1, 4},
      {"version 4 LayerEnd answer is not the result", 5, true, 5, 9, 1, 6},
      {"version 3 LayerEnd above 1", 3, true, 5, 9, 9, 6},
      {"version 3 LayerEnd below 0", 3, true, 5, -4, -4, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHost host;
    const Bytes bytes = File(c.major, {c.major == 3 ? test::StoredAsV3(layer) : layer});
    if (c.action) {
      host.AnswerLayerEvent(c.answered, c.answer);
      EXPECT_EQ(Action(bytes, host), c.result);
      EXPECT_EQ(host.layerEvents.size(), c.calls);
    } else {
      host.AnswerLine(c.answered, c.answer);
      EXPECT_EQ(FileRead(bytes, host, false), c.result);
      EXPECT_EQ(host.lines.size(), c.calls);
    }
  }
}

// Each allocation of kFioAction failing in turn, told apart by what the
// host sees: a name that cannot be copied is left out; a layer whose
// descriptor cannot be allocated is not announced and the bank reads on; a
// plane or line buffer that cannot be allocated costs that layer its lines
// and the bank reads on; a failure in the last layer ends the read with 0.
// Every run frees what it allocated.
TEST_F(LayerRoutes, AllocationFailuresDuringALayerRead) {
  LayerPlan a = WithMask(test::RasterLayer("a", {0, 0, 3, 2}, 24, 1));
  Bytes bytes = File(5, {a, test::AdjustmentLayer("adj", 4),
                         test::FloatingSelection("f", {0, 0, 1, 1}), a});
  TempFile file(bytes);
  HGLOBAL record = test::GetFileDataAt(file.path());
  const auto read = [&](RecordingHost& host) {
    return kFioAction(record, kActionReadLayers,
                      &RecordingHost::LayerCallback, host.context(), -1);
  };
  RecordingHost clean;
  ASSERT_EQ(read(clean), 1);
  ASSERT_EQ(clean.Events(LayerBegin).size(), 4u);
  const size_t cleanLines = clean.Events(LayerLine).size();
  const uint32_t blocks = WinStubLiveBlocks();
  std::map<std::string, int> kinds;
  for (uint32_t n = 1;; ++n) {
    RecordingHost host;
    WinStubResetControls();
    WinStubFailAllocationAt(n);
    int32_t result = read(host);
    bool failed = WinStubAllocationCalls() >= n;
    WinStubFailAllocationAt(0);
    EXPECT_EQ(WinStubLiveBlocks(), blocks) << "allocation " << n;
    if (!failed) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(host.Events(LayerBegin).size(), 4u);
      break;
    }
    const std::vector<const test::LayerCall*> begins = host.Events(LayerBegin);
    const bool nameLeftOut = std::any_of(begins.begin(), begins.end(), [](const auto* e) {
      return e->hasExtra && !e->hasName;
    });
    if (result == 0) ++kinds["read ends"];
    else if (begins.size() == 3) ++kinds["layer not announced"];
    else if (begins.size() == 4 && nameLeftOut) ++kinds["name left out"];
    else if (begins.size() == 4 && host.Events(LayerLine).size() < cleanLines)
      ++kinds["layer without lines"];
    else ++kinds["result " + std::to_string(result) + ", " + std::to_string(begins.size()) +
                 " layers"];
  }
  // The counts of this file, in whatever order the module allocates.
  const std::map<std::string, int> expected = {
      {"read ends", 11}, {"layer not announced", 2}, {"name left out", 4},
      {"layer without lines", 21}};
  EXPECT_EQ(kinds, expected);
  test::ReleaseRecord(record);
}

}  // namespace
}  // namespace k32psp
