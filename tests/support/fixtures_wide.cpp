// Samples of files of 16 bits per channel, and of a floating selection
// between two raster layers.
#include "tests/support/fixtures.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/psp_blocks.h"
#include "tests/support/wide_samples.h"

namespace k32psp::test {

namespace {

// A plane has kSide * kSide = 16 pixels, the same number as the modulus in WidePlane, so it takes
// each index from 0 to 15 once. A larger side would repeat values.
constexpr int32_t kSide = 4;
constexpr uint16_t kDepth48 = 48;
constexpr uint16_t kTableBankId = 20;

Channel WideChannel(uint16_t bitmapType, uint16_t channelType, uint32_t shift) {
  return Channel{bitmapType, channelType, WidePlane(shift)};
}

// What real 48-bit files hold in block 20: a chunk (length 8, count 1) and
// a table block with a named list of colour stops; nothing the module reads.
std::vector<uint8_t> TableBank() {
  // Written without a file header, so that WideFile can append the bytes as they are to a file
  // already begun. The three blocks are nested, hence the three EndBlock calls.
  PspWriter w(PspWriter::NoHeader{}, 8);
  w.BeginBlock(kTableBankId);
  w.U32(8).U32(1);
  w.BeginBlock(21);
  w.U32(10).U16(1).U16(1).U16(0);
  w.BeginBlock(24);
  // The length counts itself: 4 + 2 + 4 + 1 = 11. The 24 filler bytes after it lie outside that
  // chunk but inside the block.
  w.U32(11).U16(4).Bytes("Grau", 4).U8(0);
  w.Fill(24, 0xE1);
  w.EndBlock();
  w.EndBlock();
  return w.EndBlock().bytes();
}

}  // namespace

// Rotates the value table by shift and stores each value low byte first, 32 bytes in all. With
// shift 3, pixel 0 takes index 3 and pixel 13 wraps round to index 0.
std::vector<uint8_t> WidePlane(uint32_t shift) {
  std::vector<uint8_t> plane;
  for (uint32_t i = 0; i < uint32_t(kSide * kSide); ++i) {
    const uint16_t v = kWideValues[(i + shift) % 16];
    plane.push_back(uint8_t(v));
    plane.push_back(uint8_t(v >> 8));
  }
  return plane;
}

std::vector<uint8_t> WideFile(uint16_t compression) {
  PspWriter w(8, 0);
  AddImageAttributes(w, ImageAttributes{.width = kSide, .height = kSide, .compression = compression,
                                        .bitDepth = kDepth48, .layerCount = 1});
  Composite thumbnail{.width = kSide, .height = kSide, .bitDepth = kDepth48,
                      .compression = compression, .type = 1, .storeCompressed = true};
  for (uint16_t ch = 1; ch <= 3; ++ch)
    thumbnail.channels.push_back(WideChannel(5, ch, kWideThumbnailShift[ch - 1]));
  Composite image{.width = kSide, .height = kSide, .bitDepth = kDepth48,
                  .compression = compression, .type = 0, .storeCompressed = true};
  for (uint16_t ch = 1; ch <= 3; ++ch)
    image.channels.push_back(WideChannel(8, ch, kWideImageShift[ch - 1]));
  // The fourth shift entry belongs to the extra channel of type 0, here and in the layer below.
  image.channels.push_back(WideChannel(9, 0, kWideImageShift[3]));
  AddCompositeBank(w, {thumbnail, image});
  w.Bytes(TableBank());

  LayerPlan layer;
  layer.name = "Wide";
  layer.image = {0, 0, kSide, kSide};
  layer.mask = layer.image;
  for (uint16_t ch = 1; ch <= 3; ++ch)
    layer.channels.push_back(WideChannel(0, ch, kWideLayerShift[ch - 1]));
  layer.channels.push_back(WideChannel(1, 0, kWideLayerShift[3]));
  // Channel blocks carry no compression field, so this argument must equal the one given to
  // AddImageAttributes; the number of layers must match layerCount likewise.
  AddLayerBankOf(w, {layer}, compression);
  return w.bytes();
}

K32PSP_FIXTURE("v8_48bit_none.psp",
               "version 8, 48 bits (16 per channel), uncompressed: composites, 48-bit "
               "thumbnail, one layer with a transparency mask") {
  return WideFile(kCompressionNone);
}

K32PSP_FIXTURE("v8_48bit_rle.psp",
               "version 8, 48 bits (16 per channel), RLE: composites, 48-bit thumbnail, one "
               "layer with a transparency mask") {
  return WideFile(kCompressionRle);
}

K32PSP_FIXTURE("v8_48bit_lz77.psp",
               "version 8, 48 bits (16 per channel), LZ77: composites, 48-bit thumbnail, one "
               "layer with a transparency mask") {
  return WideFile(kCompressionLz77);
}

K32PSP_FIXTURE("v7_floating_selection.psp",
               "version 7, 24 bits, LZ77: a floating selection with transparency between two "
               "raster layers") {
  PspWriter w(7, 0);
  AddImageAttributes(w, ImageAttributes{.width = 6, .height = 5, .compression = kCompressionLz77,
                                        .layerCount = 3});
  LayerPlan top = RasterLayer("Top", {3, 2, 2, 2}, 24, 9);
  // Rectangles are left, top, width, height. The selection covers columns 1 to 3 and rows 1 to 2,
  // Top covers columns 3 to 4 and rows 2 to 3, so the two overlap in pixel (3, 2) alone.
  AddLayerBankOf(w, {RasterLayer("Background", {0, 0, 6, 5}, 24, 1),
                     FloatingSelection("Floating Selection", {1, 1, 3, 2}, 5), top},
                 kCompressionLz77);
  return w.bytes();
}

}  // namespace k32psp::test
