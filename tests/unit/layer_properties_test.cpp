// kFioAction 27: what each layer's info stores beyond the layer events,
// the group each layer belongs to, and the stored composites.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "container/psp_format.h"
#include "tests/support/corpus.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/module_harness.h"
#include "tests/support/psp_blocks.h"

namespace k32psp {
namespace {

using Bytes = std::vector<uint8_t>;
using test::LayerPlan;

struct Reported {
  std::vector<FioLayerProperties> layers;
  std::vector<FioCompositeProperties> composites;
  int32_t stopAfter = -1;  // answer 0 to this event (from 0)
  int32_t events = 0;
};
Reported* g_reported;

int32_t FIOCALL Record(uint32_t event, void* data, uint32_t, uint32_t) {
  Reported& r = *g_reported;
  if (event == LayerProperties) r.layers.push_back(*static_cast<FioLayerProperties*>(data));
  if (event == CompositeProperties)
    r.composites.push_back(*static_cast<FioCompositeProperties*>(data));
  return r.events++ == r.stopAfter ? 0 : 1;
}

int32_t Properties(HGLOBAL record, Reported* r, int32_t selector = -1) {
  g_reported = r;
  return kFioAction(record, kActionLayerProperties, &Record, 7,
                    selector);
}

int32_t PropertiesOf(const Bytes& bytes, Reported* r, int32_t selector = -1) {
  test::TempFile file(bytes);
  HGLOBAL record = test::GetFileDataAt(file.path());
  int32_t result = Properties(record, r, selector);
  test::ReleaseRecord(record);
  return result;
}

Bytes File(uint16_t major, const std::vector<LayerPlan>& layers, bool composite = false) {
  test::PspWriter w(major, 0);
  test::ImageAttributes a;
  a.width = 8;
  a.height = 6;
  a.bitDepth = 24;
  a.compression = test::kCompressionNone;
  a.layerCount = uint16_t(layers.size());
  test::AddImageAttributes(w, a);
  if (composite) {
    test::Composite thumb;
    thumb.type = 1;
    thumb.compression = 3;
    thumb.jpeg = true;
    test::Composite image;
    image.width = 8;
    image.height = 6;
    image.compression = 2;
    image.channels.push_back(test::Channel{8, 0, Bytes(48, 0)});
    test::AddCompositeBank(w, {thumb, image});
  }
  test::AddLayerBankOf(w, layers, test::kCompressionNone);
  return w.bytes();
}

// A raster layer with every stored field away from its default.
LayerPlan Decorated(uint16_t major) {
  LayerPlan l = test::RasterLayer("Screen", {1, 1, 6, 4}, 24, 3);
  if (major == 3) l = test::StoredAsV3(l);
  l.blendMode = 8;
  l.opacity = 200;
  l.flags = 3;
  l.transparencyProtected = 1;
  l.linkGroup = 4;
  l.maskDisabled = 1;
  l.mask = {2, 1, 3, 3};
  l.savedMaskLeft = 1;
  l.savedMaskTop = 2;
  l.blendRangeCount = 2;
  l.blendRanges = {0xFFFF0000u, 0xFF7F1000u};  // the second range limits
  l.channels.push_back(test::MaskChannel(2, {0, 0, 3, 3}, 5));
  return l;
}

class LayerPropertiesTest : public test::LeakCheckedTest {};

TEST_F(LayerPropertiesTest, StoredFieldsOfBothForms) {
  for (uint16_t major : {3, 5, 8}) {
    Reported r;
    ASSERT_EQ(PropertiesOf(File(major, {Decorated(major)}), &r), 1) << major;
    ASSERT_EQ(r.layers.size(), 1u);
    const FioLayerProperties& p = r.layers[0];
    EXPECT_EQ(p.size, 80u);
    EXPECT_EQ(p.layerIndex, 1);
    EXPECT_EQ(p.layerType, major == 3 ? 0 : 1);
    EXPECT_EQ(p.blendMode, FIO_BLEND_SCREEN);
    EXPECT_EQ(p.opacity, 200);
    EXPECT_EQ(p.flags, 3);
    EXPECT_EQ(p.transparencyProtected, 1);
    EXPECT_EQ(p.linkGroup, 4);
    EXPECT_EQ(p.maskDisabled, 1);
    EXPECT_EQ(p.blendRangeCount, 2);
    EXPECT_EQ(p.blendRangesSet, 1);
    EXPECT_EQ((std::vector<int32_t>{p.imageLeft, p.imageTop, p.imageWidth, p.imageHeight}),
              (std::vector<int32_t>{1, 1, 6, 4}));
    EXPECT_EQ((std::vector<int32_t>{p.maskLeft, p.maskTop, p.maskWidth, p.maskHeight}),
              (std::vector<int32_t>{2, 1, 3, 3}));
    EXPECT_EQ((std::vector<int32_t>{p.savedMaskLeft, p.savedMaskTop, p.savedMaskWidth,
                                    p.savedMaskHeight}),
              (std::vector<int32_t>{1, 2, 3, 3}));
    EXPECT_EQ(p.groupIndex, 0);
  }
}

TEST_F(LayerPropertiesTest, BlendRangesBeyondTheCountAreNotLookedAt) {
  LayerPlan l = test::RasterLayer("a", {0, 0, 2, 2}, 24, 1);
  l.blendRangeCount = 1;
  l.blendRanges = {0xFFFF0000u, 0x00000000u};
  Reported r;
  ASSERT_EQ(PropertiesOf(File(5, {l}), &r), 1);
  EXPECT_EQ(r.layers.at(0).blendRangesSet, 0);
}

// Group A holds a layer and group B, which holds one layer; the last layer
// is outside both. A group's chunk counts the layers directly in it.
TEST_F(LayerPropertiesTest, GroupsHoldTheLayersTheirChunkCounts) {
  std::vector<LayerPlan> layers = {test::GroupLayer("A", 2),
                                   test::RasterLayer("in A", {0, 0, 2, 2}, 24, 1),
                                   test::GroupLayer("B", 1),
                                   test::RasterLayer("in B", {0, 0, 2, 2}, 24, 2),
                                   test::RasterLayer("outside", {0, 0, 2, 2}, 24, 3)};
  Reported r;
  ASSERT_EQ(PropertiesOf(File(8, layers), &r), 1);
  std::vector<int32_t> groups, counts;
  for (const FioLayerProperties& p : r.layers) {
    groups.push_back(p.groupIndex);
    counts.push_back(int32_t(p.groupLayerCount));
  }
  EXPECT_EQ(groups, (std::vector<int32_t>{0, 1, 1, 3, 0}));
  EXPECT_EQ(counts, (std::vector<int32_t>{2, 0, 1, 0, 0}));
  EXPECT_EQ(r.layers[0].layerType, FIO_LAYER_TYPE_GROUP);
}

TEST_F(LayerPropertiesTest, SelectorStopAndComposites) {
  const Bytes file = File(5, {test::RasterLayer("a", {0, 0, 2, 2}, 24, 1),
                              test::RasterLayer("b", {0, 0, 2, 2}, 24, 2)},
                          true);
  Reported all;
  ASSERT_EQ(PropertiesOf(file, &all), 1);
  ASSERT_EQ(all.layers.size(), 2u);
  ASSERT_EQ(all.composites.size(), 2u);
  EXPECT_EQ(all.composites[0].compositeType, 1);
  EXPECT_EQ(all.composites[0].compression, FIO_PSP_COMPRESSION_JPEG);
  EXPECT_EQ(all.composites[0].isThumbnail, 1u);
  EXPECT_EQ(all.composites[1].isImage, 1u);
  EXPECT_EQ(all.composites[1].compression, FIO_PSP_COMPRESSION_LZ77);
  EXPECT_EQ(all.composites[1].width, 8);

  Reported second;
  ASSERT_EQ(PropertiesOf(file, &second, 2), 1);
  ASSERT_EQ(second.layers.size(), 1u);
  EXPECT_EQ(second.layers[0].layerIndex, 2);

  Reported stopped;
  stopped.stopAfter = 0;
  EXPECT_EQ(PropertiesOf(file, &stopped), 0);
  EXPECT_EQ(stopped.events, 1);
}

// Every cut of a file: the walk ends with 0 or 1, never reads past the end
// and loses nothing (the base class checks the heap).
TEST_F(LayerPropertiesTest, TruncatedFiles) {
  const Bytes whole = File(8, {test::GroupLayer("A", 1), Decorated(8)}, true);
  for (size_t cut = 40; cut < whole.size(); cut += 3) {
    Bytes part(whole.begin(), whole.begin() + ptrdiff_t(cut));
    test::TempFile file(part);
    HGLOBAL record = test::GetFileDataAt(file.path());
    if (record == test::FailedRecord()) continue;
    Reported r;
    int32_t result = Properties(record, &r);
    EXPECT_TRUE(result == 0 || result == 1) << cut;
    test::ReleaseRecord(record);
  }
}

// A layer block whose declared length ends inside its own info chunk: the
// properties read nothing past that end (the fields there belong to no
// layer), as the layer bank does; the walk ends with 0 before reporting it.
TEST_F(LayerPropertiesTest, LayerInfoPassingItsBlockIsAShortRead) {
  Bytes bytes = File(8, {Decorated(8), Decorated(8)});
  Reported whole;
  ASSERT_EQ(PropertiesOf(bytes, &whole), 1);
  ASSERT_EQ(whole.layers.size(), 2u);
  // The first layer block: magic, id, and its length at 6.
  const uint8_t header[6] = {uint8_t(kBlockMagic), uint8_t(kBlockMagic >> 8),
                             uint8_t(kBlockMagic >> 16), uint8_t(kBlockMagic >> 24),
                             uint8_t(kBlockLayer), uint8_t(kBlockLayer >> 8)};
  const auto at = std::search(bytes.begin(), bytes.end(), header, header + sizeof header);
  ASSERT_NE(at, bytes.end());
  const size_t length = size_t(at - bytes.begin()) + sizeof header;
  for (int i = 0; i < 4; ++i) bytes[length + i] = uint8_t(20 >> (8 * i));  // inside the name
  Reported cut;
  EXPECT_EQ(PropertiesOf(bytes, &cut), 0);
  EXPECT_TRUE(cut.layers.empty());
}

// The real files: the stored values, and groups as reader A stacks them
// (a group's placeholder right below the layers it holds).
TEST_F(LayerPropertiesTest, Corpus) {
  if (!test::HaveCorpus()) GTEST_SKIP() << "no corpus at " << test::CorpusDir();
  auto read = [](const std::string& name, Reported* r) {
    HGLOBAL record = test::GetFileDataAt(test::CorpusDir() + "/files/" + name + ".psp");
    EXPECT_NE(record, test::FailedRecord()) << name;
    if (record == test::FailedRecord()) return;
    EXPECT_EQ(Properties(record, r), 1) << name;
    EXPECT_EQ(r->layers.size(), test::ReadRecord(record).layerCount) << name;
    test::ReleaseRecord(record);
  };
  auto groupsOf = [](const Reported& r) {
    std::vector<int32_t> g;
    for (const FioLayerProperties& p : r.layers) g.push_back(p.groupIndex);
    return g;
  };
  Reported ship, hex, adjust, groupMask, floating, seven, jpeg, channels;
  read("v8-ship", &ship);
  EXPECT_EQ(groupsOf(ship), (std::vector<int32_t>{0, 0, 0, 3, 3, 0, 6, 6}));
  read("v8-hex-mask", &hex);
  EXPECT_EQ(groupsOf(hex), (std::vector<int32_t>{0, 0, 0, 3, 3, 0, 0, 7, 7}));
  ASSERT_EQ(hex.layers.size(), 9u);
  const FioLayerProperties& m = hex.layers[8];
  EXPECT_EQ(m.layerType, FIO_LAYER_TYPE_MASK);
  EXPECT_EQ((std::vector<int32_t>{m.maskLeft, m.maskTop, m.maskWidth, m.maskHeight,
                                  m.savedMaskLeft, m.savedMaskTop, m.savedMaskWidth,
                                  m.savedMaskHeight}),
            (std::vector<int32_t>{0, 0, 256, 256, 2, 118, 158, 135}));
  read("v8-adjustment-group", &adjust);
  EXPECT_EQ(groupsOf(adjust), (std::vector<int32_t>{0, 0, 0, 3, 3, 3, 3, 3, 3}));
  ASSERT_EQ(adjust.layers.size(), 9u);
  EXPECT_EQ(adjust.layers[7].blendMode, 19);  // the channel mixer's
  EXPECT_EQ(adjust.layers[7].invertMaskOnBlend, 1);
  read("v7-group-mask", &groupMask);
  EXPECT_EQ(groupsOf(groupMask), (std::vector<int32_t>{0, 1, 1, 1}));
  EXPECT_EQ(groupMask.layers.at(0).groupLinked, 1);
  read("v7-floating", &floating);
  EXPECT_EQ(floating.layers.at(1).transparencyProtected, 1);
  read("v4-seven-layers", &seven);
  for (const FioLayerProperties& p : seven.layers) {
    EXPECT_EQ(p.maskLinked, 1);
    EXPECT_EQ(p.blendMode, FIO_BLEND_NORMAL);
    EXPECT_EQ(p.blendRangesSet, 0);
  }
  ASSERT_EQ(seven.composites.size(), 2u);
  EXPECT_EQ(seven.composites[1].compression, FIO_PSP_COMPRESSION_JPEG);
  EXPECT_EQ(seven.composites[1].isImage, 1u);
  read("v14-icon", &channels);
  ASSERT_EQ(channels.composites.size(), 2u);
  EXPECT_EQ(channels.composites[1].compression, FIO_PSP_COMPRESSION_LZ77);
  EXPECT_EQ(channels.composites[0].compression, FIO_PSP_COMPRESSION_JPEG);
}

}  // namespace
}  // namespace k32psp
