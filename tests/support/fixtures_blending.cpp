// Samples for the host's flattening: every blend mode over a known
// backdrop, a user mask away from its layer's corner, and groups with their
// own opacity and visibility, and layer names a layered document must
// escape. The pictures they must flatten to are computed by hand in the
// end-to-end tests.
#include "tests/support/fixtures.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/psp_blocks.h"

namespace k32psp::test {

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// A 24-bit layer at rect whose rows have the colours given (one a row) and
// a transparency mask of the alphas given (one a row).
LayerPlan RowsLayer(const std::string& name, LayerRect rect, const std::vector<Rgb>& rows,
                    const std::vector<uint8_t>& alphas) {
  LayerPlan l;
  l.name = name;
  l.image = rect;
  l.mask = rect;
  std::vector<uint8_t> planes[3], mask;
  for (int32_t y = 0; y < rect.height; ++y) {
    for (int32_t x = 0; x < rect.width; ++x) {
      planes[0].push_back(rows[size_t(y)].r);
      planes[1].push_back(rows[size_t(y)].g);
      planes[2].push_back(rows[size_t(y)].b);
      mask.push_back(alphas[size_t(y)]);
    }
  }
  for (uint16_t type = 1; type <= 3; ++type) l.channels.push_back({0, type, planes[type - 1]});
  l.channels.push_back({1, 0, mask});
  return l;
}

std::vector<uint8_t> File(uint16_t major, int32_t width, int32_t height,
                          const std::vector<LayerPlan>& layers) {
  return FileOfLayerBank(major, width, height, layers, 24, kCompressionNone);
}

// A file of 8 x 6 with an image composite (JPEG, or opaque channels) and
// the layers given.
std::vector<uint8_t> WithComposite(bool jpeg, const std::vector<LayerPlan>& layers) {
  PspWriter w(5, 0);
  ImageAttributes a;
  a.width = 8;
  a.height = 6;
  a.bitDepth = 24;
  a.compression = kCompressionNone;
  a.layerCount = uint16_t(layers.size());
  AddImageAttributes(w, a);
  Composite c{.width = 8, .height = 6, .bitDepth = 24, .compression = uint16_t(jpeg ? 3 : 0),
              .type = 0, .jpeg = jpeg};
  if (jpeg) {
    // One flat colour: every decoder gives the same pixels.
    JpegImage flat{8, 6, 3, std::vector<uint8_t>(8 * 6 * 3, 0)};
    for (size_t i = 0; i < flat.pixels.size(); ++i) flat.pixels[i] = uint8_t(40 + 60 * (i % 3));
    c.jpegData = EncodeJpeg(flat, false);
  } else {
    for (uint16_t ch = 1; ch <= 3; ++ch)
      c.channels.push_back(Channel{8, ch, std::vector<uint8_t>(48, uint8_t(60 * ch))});
  }
  AddCompositeBank(w, {c});
  AddLayerBankOf(w, layers, kCompressionNone);
  return w.bytes();
}

// A layer 6 x 4 at (1, 1) whose transparency mask leaves its left column clear.
LayerPlan PartlyClear(const std::string& name) {
  std::vector<Rgb> rows(4, Rgb{250, 200, 10});
  LayerPlan l = RowsLayer(name, {1, 1, 6, 4}, rows, std::vector<uint8_t>(4, 255));
  for (size_t y = 0; y < 4; ++y) l.channels.back().data[y * 6] = 0;
  return l;
}

}  // namespace

K32PSP_FIXTURE("v5_jpeg_composite_over_layers.psp",
               "version 5: a JPEG image composite over a raster layer with transparency") {
  return WithComposite(true, {PartlyClear("Clear edge")});
}

K32PSP_FIXTURE("v5_opaque_composite_over_layers.psp",
               "version 5: an image composite without transparency over a raster layer with "
               "transparency") {
  return WithComposite(false, {PartlyClear("Clear edge")});
}

K32PSP_FIXTURE("v5_composite_vector_and_dissolve.psp",
               "version 5: a JPEG image composite over a dissolve raster layer and a vector "
               "layer") {
  LayerPlan dissolve = PartlyClear("Dissolve");
  dissolve.blendMode = 9;
  return WithComposite(true, {dissolve, VectorLayer("Text", VectorExtensionV5({ShapePlan{}}))});
}

K32PSP_FIXTURE("v5_composite_blend_ranges.psp",
               "version 5: an image composite without transparency over a raster layer with "
               "transparency whose blend ranges limit its blending") {
  LayerPlan ranged = PartlyClear("Ranged");
  ranged.blendRangeCount = 1;
  ranged.blendRanges = {0xFF800000u};  // values from 0 to 128 only
  return WithComposite(false, {ranged});
}

// A backdrop and one 1-pixel column per blend mode the host reproduces
// (opaque, half covered, over transparency), 16 x 4.
static std::vector<LayerPlan> BlendModeLayers() {
  const Rgb b1{200, 100, 50}, b2{60, 180, 220}, s1{100, 150, 250}, s2{230, 40, 120};
  static const uint8_t kModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16};
  std::vector<LayerPlan> layers = {
      RowsLayer("Backdrop", {0, 0, 16, 4}, {b1, b2, b1, b1}, {255, 255, 255, 0})};
  for (int32_t i = 0; i < 16; ++i) {
    LayerPlan l = RowsLayer("Mode " + std::to_string(kModes[i]), {i, 0, 1, 4}, {s1, s2, s1, s1},
                            {255, 255, 128, 255});
    l.blendMode = kModes[i];
    layers.push_back(l);
  }
  return layers;
}

K32PSP_FIXTURE("v5_blend_modes.psp",
               "version 5, 24 bits: a backdrop and one 1-pixel column per blend mode the host "
               "reproduces (opaque, half covered, over transparency)") {
  return File(5, 16, 4, BlendModeLayers());
}

// The layers of v5_blend_modes.psp at 16 bits a sample (v * 257, whose
// nearest 8-bit value is v again), in a version 8 file of 48 bits.
K32PSP_FIXTURE("v8_48bit_blend_modes.psp",
               "version 8, 48 bits: the layers of v5_blend_modes.psp with 16-bit samples") {
  std::vector<LayerPlan> layers = BlendModeLayers();
  for (LayerPlan& l : layers)
    for (Channel& c : l.channels) {
      std::vector<uint8_t> wide;
      for (uint8_t v : c.data) wide.insert(wide.end(), {v, v});
      c.data = wide;
    }
  PspWriter w(8, 0);
  AddImageAttributes(w, ImageAttributes{.width = 16, .height = 4, .compression = kCompressionNone,
                                        .bitDepth = 48, .layerCount = uint16_t(layers.size())});
  AddLayerBankOf(w, layers, kCompressionNone);
  return w.bytes();
}

K32PSP_FIXTURE("v5_user_mask_offset.psp",
               "version 5, 24 bits: a layer whose user mask lies inside it, away from its "
               "corner, and a layer whose mask is disabled") {
  LayerPlan back = RowsLayer("Back", {0, 0, 8, 6}, std::vector<Rgb>(6, Rgb{0, 0, 255}),
                             std::vector<uint8_t>(6, 255));
  LayerPlan masked = RowsLayer("Masked", {1, 1, 6, 4}, std::vector<Rgb>(4, Rgb{255, 0, 0}),
                               std::vector<uint8_t>(4, 255));
  // The mask rectangle at (2, 1), its saved rectangle 3 x 3 at (1, 1) of it: the
  // mask's pixels lie at (3, 2) to (5, 4); columns of 255, 128 and 0.
  masked.flags = 3;
  masked.mask = {2, 1, 3, 3};
  masked.savedMaskLeft = 1;
  masked.savedMaskTop = 1;
  masked.channels.push_back({2, 0, {255, 128, 0, 255, 128, 0, 255, 128, 0}});
  LayerPlan disabled = RowsLayer("Disabled", {0, 5, 8, 1}, {Rgb{0, 255, 0}}, {255});
  disabled.flags = 3;
  disabled.maskDisabled = 1;
  disabled.mask = {0, 5, 8, 1};
  disabled.channels.push_back({2, 0, std::vector<uint8_t>(8, 0)});
  return File(5, 8, 6, {back, masked, disabled});
}

K32PSP_FIXTURE("v7_groups.psp",
               "version 7, 24 bits: a group at half opacity holding two layers, and a hidden "
               "group") {
  LayerPlan back = RowsLayer("Back", {0, 0, 4, 1}, {Rgb{0, 0, 255}}, {255});
  LayerPlan half = GroupLayer("Half", 2);
  half.opacity = 128;
  LayerPlan red = RowsLayer("Red", {0, 0, 2, 1}, {Rgb{255, 0, 0}}, {255});
  LayerPlan green = RowsLayer("Green", {1, 0, 1, 1}, {Rgb{0, 255, 0}}, {255});
  LayerPlan hidden = GroupLayer("Hidden", 1);
  hidden.flags = 0;
  LayerPlan white = RowsLayer("White", {2, 0, 2, 1}, {Rgb{255, 255, 255}}, {255});
  return File(7, 4, 1, {back, half, red, green, hidden, white});
}

// For the layered documents: names a document must hold escaped and valid.
K32PSP_FIXTURE("v7_hostile_names.psp",
               "version 7, 24 bits: layers and a group named with path separators, quotes, "
               "markup, control characters, bytes beyond ASCII and 10,000 characters") {
  const std::vector<std::string> names = {
      "../a/b\\c:d",
      "\"quoted\" 'single' & <b>markup</b> ]]> <!-- -->",
      std::string("tab\tline\nreturn\rbell\x07" "escape\x1b" "end\x7f"),
      "\x80\x9f\xa0\xe9\xff bytes",
      std::string(10000, 'n'),
  };
  std::vector<LayerPlan> layers;
  layers.push_back(RasterLayer("Back", {0, 0, 4, 2}, 24, 3));
  LayerPlan group = GroupLayer("<group & \"names\">", uint32_t(names.size()));
  layers.push_back(group);
  uint32_t seed = 11;
  for (const std::string& name : names) {
    layers.push_back(RasterLayer(name, {int32_t(seed % 3), 0, 2, 2}, 24, seed));
    seed += 7;
  }
  return File(7, 4, 2, layers);
}

}  // namespace k32psp::test
