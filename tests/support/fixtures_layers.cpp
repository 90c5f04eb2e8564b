// Samples with layers: both bank forms, every compression and depth, masks,
// layers without lines (vector, adjustment) and a floating selection.
#include "tests/support/fixtures.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/psp_blocks.h"

namespace k32psp::test {

namespace {

std::vector<uint8_t> LayeredFile(uint16_t major, int32_t width, int32_t height, uint16_t depth,
                                 uint16_t compression, const std::vector<LayerPlan>& layers,
                                 const std::vector<PaletteEntry>& palette = {}) {
  return FileOfLayerBank(major, width, height, layers, depth, compression, palette);
}

LayerPlan V3Raster(const std::string& name, LayerRect rect, uint16_t depth, uint32_t seed) {
  return StoredAsV3(RasterLayer(name, rect, depth, seed));
}

// An image composite of channels, one colour, without transparency.
Composite OpaqueComposite(int32_t width, int32_t height) {
  Composite image{.width = width, .height = height, .bitDepth = 24, .type = kCompositeImage};
  for (uint16_t ch = 1; ch <= 3; ++ch)
    image.channels.push_back(
        Channel{kBitmapComposite, ch, std::vector<uint8_t>(size_t(width) * size_t(height), 250)});
  return image;
}

// The two shapes of an empty raster layer (a stored rectangle of no pixel)
// around a layer with a transparency mask: the first keeps its channels,
// which hold no data, the last has none.
std::vector<LayerPlan> EmptyLayersAround(bool version3) {
  LayerPlan withChannels = RasterLayer("Empty with channels", {0, 0, 0, 0}, 24, 1);
  LayerPlan base = RasterLayer("Base", {0, 0, 8, 6}, 24, 2);
  base.channels.push_back(MaskChannel(1, base.image, 3));
  LayerPlan withoutChannels = RasterLayer("Empty without channels", {0, 0, 0, 0}, 24, 4);
  withoutChannels.channels.clear();
  withoutChannels.bitmapCount = 0;
  std::vector<LayerPlan> layers = {withChannels, base, withoutChannels};
  if (version3)
    for (LayerPlan& l : layers) l = StoredAsV3(l);
  return layers;
}

}  // namespace

K32PSP_FIXTURE("v3_three_layers_rle.psp",
               "version 3, 24 bits, RLE: three layers, the first with a transparency and a "
               "user mask") {
  LayerPlan first = V3Raster("Background", {0, 0, 12, 8}, 24, 1);
  first.mask = {2, 1, 6, 4};
  first.flags = 3;
  first.channels.push_back(MaskChannel(1, first.image, 2));
  first.channels.push_back(MaskChannel(2, first.mask, 3));
  LayerPlan second = V3Raster("Middle", {3, 2, 5, 4}, 24, 4);
  second.opacity = 128;
  LayerPlan third = V3Raster("Hidden top", {-2, -1, 6, 3}, 24, 5);
  third.flags = 0;
  return LayeredFile(3, 12, 8, 24, kCompressionRle, {first, second, third});
}

K32PSP_FIXTURE("v3_grey_lz77.psp", "version 3, 8-bit grey palette, LZ77: one layer") {
  return LayeredFile(3, 9, 5, 8, kCompressionLz77, {V3Raster("Grey", {0, 0, 9, 5}, 8, 6)},
                     GreyRamp());
}

K32PSP_FIXTURE("v4_palette4.psp", "version 4, 4 bits, uncompressed: one layer of width 5") {
  return LayeredFile(4, 5, 3, 4, kCompressionNone, {RasterLayer("Sixteen", {0, 0, 5, 3}, 4, 7)},
                     ColourPalette(16));
}

K32PSP_FIXTURE("v4_one_bit.psp", "version 4, 1 bit, RLE: one layer with an 8-bit mask") {
  LayerPlan l = RasterLayer("Bits", {0, 0, 33, 4}, 1, 8);
  l.channels.push_back(MaskChannel(1, l.image, 9));
  return LayeredFile(4, 33, 4, 1, kCompressionRle, {l}, ColourPalette(2));
}

K32PSP_FIXTURE("v4_vector_adjustment.psp",
               "version 4, 24 bits: raster, vector (version 4 shapes), adjustment, raster") {
  ShapePlan list;
  list.type = 1;
  ShapePlan rect;
  rect.type = 3;
  return LayeredFile(4, 6, 6, 24, kCompressionNone,
                     {RasterLayer("Base", {0, 0, 6, 6}, 24, 1),
                      VectorLayer("Shapes", VectorExtensionV4({ShapePlan{}, list, rect})),
                      AdjustmentLayer("Levels", 2), RasterLayer("Top", {1, 1, 3, 2}, 24, 2)});
}

K32PSP_FIXTURE("v5_every_layer_kind.psp",
               "version 5, 8-bit palette, LZ77: raster with masks, vector with groups, "
               "adjustment, floating selection, a long name") {
  LayerPlan base = RasterLayer("Base", {0, 0, 10, 7}, 8, 1);
  base.mask = {1, 1, 4, 3};
  base.flags = 3;
  base.channels.push_back(MaskChannel(1, base.image, 2));
  base.channels.push_back(MaskChannel(2, base.mask, 3));
  ShapePlan group;
  group.type = 5;
  ShapePlan inner;
  inner.type = 5;
  inner.children = {ShapePlan{}};
  ShapePlan list;
  list.type = 1;
  group.children = {ShapePlan{}, inner, list};
  LayerPlan longName = RasterLayer(std::string(300, 'W'), {4, 2, 3, 3}, 8, 4);
  longName.infoChunkExtra = 12;
  return LayeredFile(5, 10, 7, 8, kCompressionLz77,
                     {base, VectorLayer("Vector", VectorExtensionV5({group, ShapePlan{}})),
                      AdjustmentLayer("Hue", 5), FloatingSelection("Floating", {2, 2, 3, 3}, 5, 8),
                      longName},
                     ColourPalette(256));
}

K32PSP_FIXTURE("v5_single_layer_alpha.psp",
               "version 5, 24 bits, RLE: one layer with a transparency mask (full image read)") {
  LayerPlan l = RasterLayer("Only", {0, 0, 7, 5}, 24, 3);
  l.channels.push_back(MaskChannel(1, l.image, 4));
  return LayeredFile(5, 7, 5, 24, kCompressionRle, {l});
}

K32PSP_FIXTURE("v3_empty_layers.psp",
               "version 3, 24 bits, uncompressed: an empty layer with channels, a layer with a "
               "transparency mask, an empty layer without channels") {
  return LayeredFile(3, 8, 6, 24, kCompressionNone, EmptyLayersAround(true));
}

K32PSP_FIXTURE("v7_layers_before_composite.psp",
               "version 7, 24 bits, uncompressed: two raster layers, then a composite of "
               "channels (a cut in it leaves the layers whole)") {
  PspWriter w(7, 0);
  AddImageAttributes(w, ImageAttributes{8, 6, 72.0, 1, 0, 24, 2});
  AddLayerBankOf(w,
                 {RasterLayer("Base", {0, 0, 8, 6}, 24, 1), RasterLayer("Top", {2, 1, 4, 3}, 24, 5)},
                 kCompressionNone);
  AddCompositeBank(w, {OpaqueComposite(8, 6)});
  return w.bytes();
}

K32PSP_FIXTURE("v7_empty_layers.psp",
               "version 7, 24 bits, uncompressed: the empty layers of v3_empty_layers.psp under "
               "a composite of channels without transparency") {
  PspWriter w(7, 0);
  AddImageAttributes(w, ImageAttributes{8, 6, 72.0, 1, 0, 24, 3});
  AddCompositeBank(w, {OpaqueComposite(8, 6)});
  AddLayerBankOf(w, EmptyLayersAround(false), kCompressionNone);
  return w.bytes();
}

}  // namespace k32psp::test
