#include "tests/support/crafted_cases.h"

#include "tests/support/layer_blocks.h"
#include "tests/support/psp_blocks.h"
#include "tests/support/psp_writer.h"

namespace k32psp::test {

namespace {

// A raster layer at rect whose channels store `stored` bytes of zero each,
// RLE-packed (one packet a run of 127): 24 bits, three channels; 8 bits, one.
LayerPlan ZeroLayer(const std::string& name, LayerRect rect, uint16_t bitDepth = 24,
                    size_t stored = 1) {
  LayerPlan l;
  l.name = name;
  l.image = rect;
  l.mask = rect;
  l.placedByImageRect = true;
  const std::vector<uint8_t> plane(stored, 0);
  if (bitDepth == 24) {
    for (uint16_t type = 1; type <= 3; ++type) l.channels.push_back({0, type, plane});
  } else {
    l.channels.push_back({0, 0, plane});
  }
  return l;
}

std::vector<uint8_t> LayeredFile(uint16_t major, int32_t width, int32_t height,
                                 const std::vector<LayerPlan>& layers, uint16_t bitDepth = 24,
                                 uint16_t compression = kCompressionRle) {
  return FileOfLayerBank(major, width, height, layers, bitDepth, compression);
}

// groups groups at opacity 128, each holding one small layer, on a canvas
// of side x side.
std::vector<uint8_t> Groups(int32_t side, uint32_t groups) {
  std::vector<LayerPlan> layers;
  for (uint32_t g = 0; g < groups; ++g) {
    LayerPlan group = GroupLayer("Group", 1);
    group.opacity = 128;
    layers.push_back(group);
    layers.push_back(ZeroLayer("Dot", {int32_t(g % 64) * 8, int32_t(g / 64) * 8, 4, 4}, 24, 16));
  }
  return LayeredFile(7, side, side, layers);
}

// depth groups at opacity 128, each inside the one before, around one small layer.
std::vector<uint8_t> Nested(int32_t side, uint32_t depth) {
  std::vector<LayerPlan> layers;
  for (uint32_t g = 0; g < depth; ++g) {
    LayerPlan group = GroupLayer("Nested", 1);
    group.opacity = 128;
    layers.push_back(group);
  }
  layers.push_back(ZeroLayer("Dot", {side / 2, side / 2, 4, 4}, 24, 16));
  return LayeredFile(7, side, side, layers);
}

// A 1 x 1 layer with a user mask of mask's size stored as one byte.
std::vector<uint8_t> UserMask(int32_t width, int32_t height) {
  LayerPlan l = ZeroLayer("Masked", {0, 0, 1, 1}, 24, 1);
  l.flags = 3;
  l.mask = {0, 0, width, height};
  l.channels.push_back({2, 0, std::vector<uint8_t>(1, 255)});
  return LayeredFile(7, 1, 1, {l});
}

// count 8-bit layers of side x side, each storing a few bytes, and no palette.
std::vector<uint8_t> PaletteLess(int32_t side, uint32_t count) {
  std::vector<LayerPlan> layers;
  for (uint32_t i = 0; i < count; ++i) layers.push_back(ZeroLayer("Index", {0, 0, side, side}, 8, 4));
  return LayeredFile(7, side, side, layers, 8);
}

std::vector<uint8_t> ManyLayers(int32_t side, uint32_t count) {
  std::vector<LayerPlan> layers;
  for (uint32_t i = 0; i < count; ++i) layers.push_back(ZeroLayer("Layer", {0, 0, side, side}));
  return LayeredFile(7, side, side, layers);
}

// A version 3 file of one layer with `channels` empty channels.
std::vector<uint8_t> EmptyChannelsV3(uint32_t channels) {
  LayerPlan l = StoredAsV3(ZeroLayer("Channels", {0, 0, 1, 1}, 8, 1));
  l.channels.assign(channels, {0, 0, {}});
  l.bitmapCount = uint16_t(channels > 65535 ? 65535 : channels);
  return LayeredFile(3, 1, 1, {l}, 8, kCompressionNone);
}

}  // namespace

const std::vector<CraftedCase>& CraftedCases() {
  static const std::vector<CraftedCase> cases = {
      {"canvas_16384_tiny_layer.psp", "a 16384 x 16384 canvas with one 1 x 1 layer",
       [] { return LayeredFile(7, 16384, 16384, {ZeroLayer("Dot", {0, 0, 1, 1})}); }},
      {"canvas_8192_tiny_layer.psp", "an 8192 x 8192 canvas with one 1 x 1 layer",
       [] { return LayeredFile(7, 8192, 8192, {ZeroLayer("Dot", {0, 0, 1, 1})}); }},
      {"canvas_30000.psp", "a 30000 x 30000 canvas with one 1 x 1 layer",
       [] { return LayeredFile(7, 30000, 30000, {ZeroLayer("Dot", {0, 0, 1, 1})}); }},
      {"layer_1x50000000.psp", "a 1 x 50,000,000 layer on a 1 x 1 canvas",
       [] { return LayeredFile(7, 1, 1, {ZeroLayer("Thin", {0, 0, 1, 50000000}, 24, 4)}); }},
      {"layer_1x30000.psp", "a 1 x 30000 layer on a 1 x 1 canvas",
       [] { return LayeredFile(7, 1, 1, {ZeroLayer("Thin", {0, 0, 1, 30000}, 24, 4)}); }},
      {"layer_1x1500000.psp", "a 1 x 1,500,000 layer on a 1 x 1 canvas",
       [] { return LayeredFile(7, 1, 1, {ZeroLayer("Thin", {0, 0, 1, 1500000}, 24, 4)}); }},
      {"layer_1500000x1.psp", "a 1,500,000 x 1 layer on a 1 x 1 canvas",
       [] { return LayeredFile(7, 1, 1, {ZeroLayer("Long", {0, 0, 1500000, 1}, 24, 4)}); }},
      {"layer_16384_on_1.psp", "a 16384 x 16384 layer on a 1 x 1 canvas",
       [] { return LayeredFile(7, 1, 1, {ZeroLayer("Wide", {0, 0, 16384, 16384}, 24, 4)}); }},
      {"layer_4096_on_1.psp", "a 4096 x 4096 layer on a 1 x 1 canvas",
       [] { return LayeredFile(7, 1, 1, {ZeroLayer("Wide", {0, 0, 4096, 4096}, 24, 4)}); }},
      {"mask_20000.psp", "a 20000 x 20000 user mask on a 1 x 1 layer",
       [] { return UserMask(20000, 20000); }},
      {"mask_2000.psp", "a 2000 x 2000 user mask on a 1 x 1 layer",
       [] { return UserMask(2000, 2000); }},
      {"groups_20_8192.psp", "20 groups at opacity 128 on an 8192 x 8192 canvas",
       [] { return Groups(8192, 20); }},
      {"groups_200_8192.psp", "200 groups at opacity 128 on an 8192 x 8192 canvas",
       [] { return Groups(8192, 200); }},
      {"nested_5_16384.psp", "5 nested groups on a 16384 x 16384 canvas",
       [] { return Nested(16384, 5); }},
      {"nested_5_8192.psp", "5 nested groups on an 8192 x 8192 canvas",
       [] { return Nested(8192, 5); }},
      {"nested_60_4096.psp", "60 nested groups on a 4096 x 4096 canvas",
       [] { return Nested(4096, 60); }},
      {"layers_200_4096.psp", "200 layers of 4096 x 4096 storing a few bytes each",
       [] { return ManyLayers(4096, 200); }},
      {"layers_20_1024.psp", "20 layers of 1024 x 1024 storing a few bytes each",
       [] { return ManyLayers(1024, 20); }},
      {"no_palette_150_2048.psp", "150 8-bit layers of 2048 x 2048 and no palette",
       [] { return PaletteLess(2048, 150); }},
      {"no_palette_10_512.psp", "10 8-bit layers of 512 x 512 and no palette",
       [] { return PaletteLess(512, 10); }},
      {"v3_empty_channels_38000.psp", "a version 3 layer of 38,000 empty channels",
       [] { return EmptyChannelsV3(38000); }},
      {"v3_empty_channels_2000.psp", "a version 3 layer of 2,000 empty channels",
       [] { return EmptyChannelsV3(2000); }},
  };
  return cases;
}

}  // namespace k32psp::test
