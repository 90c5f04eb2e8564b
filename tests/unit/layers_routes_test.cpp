// The read routes of kFioFileRead and kFioAction to the layer banks.
#include <gtest/gtest.h>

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
using test::LayerSpec;
using test::PspWriter;
using test::RecordingHost;
using test::TempFile;

Bytes File(uint16_t major, const std::vector<LayerSpec>& layers, uint16_t depth = 24,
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

LayerSpec WithMask(LayerSpec l) {
  l.channels.push_back(test::MaskChannel(1, l.image, 9));
  return l;
}

TEST_F(LayerRoutes, FullImageOfVersion3IsItsFirstLayer) {
  LayerSpec first = test::StoredAsV3(WithMask(test::RasterLayer("a", {0, 0, 6, 4}, 24, 1)));
  RecordingHost host;
  EXPECT_EQ(FileRead(File(3, {first, test::RasterLayer("b", {0, 0, 2, 2}, 24, 2)}), host, false),
            1);
  EXPECT_EQ(host.Rows(kPlaneImage), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(host.Rows(kPlaneTransparencyMask), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(host.lines.size(), 8u);
}

TEST_F(LayerRoutes, LaterVersionsReadTheOnlyLayerOrNothing) {
  LayerSpec only = test::RasterLayer("a", {1, 0, 4, 4}, 24, 1);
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
  LayerSpec raster = test::RasterLayer("r", {0, 0, 1, 1}, 24, 1);
  std::vector<LayerSpec> v4 = {raster, test::VectorLayer("v", test::VectorExtensionV4({{}})),
                               raster};
  std::vector<LayerSpec> v5 = {raster, test::VectorLayer("v", test::VectorExtensionV5({{}})),
                               raster};
  // Each walk reads only its own form to the end; the other form stops it
  // inside the extension, and the bank still reads on at the end of the
  // vector layer's block.
  const struct {
    uint16_t major;
    const std::vector<LayerSpec>* layers;
    int32_t result;
    size_t begins;
  } cases[] = {{4, &v4, 1, 3}, {5, &v5, 1, 3}, {8, &v5, 1, 3}, {4, &v5, 1, 3}, {6, &v4, 1, 3}};
  for (const auto& c : cases) {
    RecordingHost host;
    EXPECT_EQ(Action(File(c.major, *c.layers), host), c.result) << c.major;
    EXPECT_EQ(host.Events(LayerBegin).size(), c.begins) << c.major;
  }
}

// Each allocation of kFioAction failing in turn: the result and the number
// of layers announced, per allocation in order. A name that cannot be
// copied is left out; a layer whose descriptor cannot be allocated is not
// announced; where the failure ends the read, the result is 0.
TEST_F(LayerRoutes, AllocationFailuresDuringALayerRead) {
  LayerSpec a = WithMask(test::RasterLayer("a", {0, 0, 3, 2}, 24, 1));
  Bytes bytes = File(5, {a, test::AdjustmentLayer("adj", 4),
                         test::FloatingSelection("f", {0, 0, 1, 1}), a});
  TempFile file(bytes);
  HGLOBAL record = test::GetFileDataAt(file.path());
  // The first layer's mask reuses the buffers of the planes before it; the
  // floating selection's planes (read like a raster layer's) have other
  // lengths, so the last layer allocates its planes again.
  const std::string kResults = "11111111111101111111111110000000100";
  const std::string kBegins = "43444444444414344444444443444444444";
  std::string results, begins;
  for (uint32_t n = 1;; ++n) {
    RecordingHost host;
    WinStubResetControls();
    WinStubFailAllocationAt(n);
    int32_t result = kFioAction(record, kActionReadLayers,
                                &RecordingHost::LayerCallback,
                                host.context(), -1);
    bool failed = WinStubAllocationCalls() >= n;
    WinStubFailAllocationAt(0);
    if (!failed) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(host.Events(LayerBegin).size(), 4u);
      break;
    }
    results += char('0' + result);
    begins += char('0' + host.Events(LayerBegin).size());
  }
  EXPECT_EQ(results, kResults);
  EXPECT_EQ(begins, kBegins);
  test::ReleaseRecord(record);
}

}  // namespace
}  // namespace k32psp
