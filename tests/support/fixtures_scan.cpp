// Samples of every top-level block kind that the file scan meets.
#include "tests/support/fixtures.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/psp_blocks.h"

namespace k32psp::test {

namespace {

// Counts up by one from start and wraps after 255.
std::vector<uint8_t> Gradient(size_t size, uint8_t start) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(start + i);
  return bytes;
}

}  // namespace

K32PSP_FIXTURE("v3_every_block.psp",
               "version 3: attributes, creator, palette, thumbnail with palette, layer bank, "
               "selection, two picture tubes, an uninterpreted block") {
  PspWriter w(3, 0);
  AddImageAttributes(w, ImageAttributes{16, 8, 28.346, 2, 0, 8, 1});
  AddCreator(w, "sample creator", 40);
  // The image palette has 16 entries and the thumbnail's has 4, so the entry count tells which of
  // the two blocks a scan has read.
  AddPalette(w, ColourPalette(16));
  ThumbnailV3 t;
  t.width = 8;
  t.height = 4;
  t.bitDepth = 8;
  t.palette = ColourPalette(4);
  t.channels.push_back(Channel{5, 0, Gradient(32, 0)});
  AddThumbnailV3(w, t);
  AddLayerBankOf(w, {StoredAsV3(SolidLayer("Background", 16, 8, 8, 3))});
  AddSelection(w, 12);
  // Two tube blocks with different contents, a pattern and then 539 equal bytes, so a test can
  // tell which one a scan reports.
  AddTubeV3(w, TubeRecordPattern());
  AddTubeV3(w, std::vector<uint8_t>(539, 0x2A));
  AddOpaqueBlock(w, 8, 24);
  return w.bytes();
}

K32PSP_FIXTURE("v3_grey.psp", "version 3: grey ramp palettes for the image and the thumbnail") {
  PspWriter w(3, 0);
  AddImageAttributes(w, ImageAttributes{4, 4, 72.0, 1, 0, 8, 1});
  // Image and thumbnail both get the grey ramp, so a scan has to recognise it in each place. The
  // thumbnail's pixels run from 100 to 115.
  AddPalette(w, GreyRamp());
  ThumbnailV3 t;
  t.width = 4;
  t.height = 4;
  t.bitDepth = 8;
  t.palette = GreyRamp();
  t.channels.push_back(Channel{5, 0, Gradient(16, 100)});
  AddThumbnailV3(w, t);
  AddLayerBankOf(w, {StoredAsV3(SolidLayer("Grey", 4, 4, 8, 128))});
  return w.bytes();
}

K32PSP_FIXTURE("v5_every_block.psp",
               "version 5: attributes, creator, palette, layer bank, selection, composite bank "
               "(image with palette, thumbnail), picture tube, ids 10 and 30") {
  PspWriter w(5, 0);
  AddImageAttributes(w, ImageAttributes{12, 6, 300.0, 1, 0, 8, 1});
  // An id without a named constant sits here among known blocks, and another, 30, ends the file.
  // The scan must step over the first to reach the creator and must also finish cleanly on the
  // last.
  AddOpaqueBlock(w, 10, 16);
  AddCreator(w, "sample creator", 32);
  AddPalette(w, ColourPalette(32));
  AddLayerBankOf(w, {SolidLayer("Background", 12, 6, 8, 9)});
  AddSelection(w, 4);
  Composite image;
  image.width = 12;
  image.height = 6;
  image.bitDepth = 8;
  image.type = 0;
  // 8 entries against the 32 of the file's own palette keep the two apart. The thumbnail below has
  // no palette and stores three channels instead.
  image.palette = ColourPalette(8);
  image.channels.push_back(Channel{8, 0, Gradient(72, 1)});
  Composite thumbnail;
  thumbnail.width = 6;
  thumbnail.height = 3;
  thumbnail.bitDepth = 24;
  thumbnail.type = 1;
  thumbnail.attributesChunkExtra = 4;
  for (uint16_t channel = 1; channel <= 3; ++channel)
    thumbnail.channels.push_back(Channel{5, channel, Gradient(18, uint8_t(channel * 40))});
  AddCompositeBank(w, {image, thumbnail});
  // Six different values, so fields read in the wrong order show.
  const uint32_t values[6] = {10, 20, 30, 40, 50, 60};
  AddTubeV4(w, 3, values);
  AddOpaqueBlock(w, 30, 8);
  return w.bytes();
}

K32PSP_FIXTURE("v4_positions.psp",
               "version 4: attributes, creator, layer bank and composite bank at the offsets "
               "102, 132 and 1142") {
  PspWriter w(4, 0);
  AddImageAttributes(w, ImageAttributes{64, 48, 72.0, 1, 0, 24, 0});
  AddCreator(w, "creator", 20);
  // A layer bank of filler bytes, matching the layer count of 0 above. With the 10-byte block
  // header it takes 1010 bytes, which moves the next block from 132 to 1142; the creator's 20
  // bytes take 30 in the same way, from 102 to 132.
  AddOpaqueBlock(w, 3, 1000, 0);
  w.BeginBlock(16);
  w.U32(8).U32(1);
  Composite image;
  image.width = 64;
  image.height = 48;
  AddCompositeAttributes(w, image);
  w.BeginBlock(30);  // a composite block of a form the module does not know
  // Fills the bank's body up to 500 bytes: 8 for the two numbers, 34 for the attributes block, 10
  // for this block's header and 448 zeros.
  w.Zeros(500 - 8 - 34 - 10);
  w.EndBlock();
  w.EndBlock();
  return w.bytes();
}

K32PSP_FIXTURE("v5_cut_in_bank.psp",
               "version 5 cut inside its composite bank: the record holds what came before") {
  PspWriter w(5, 0);
  AddImageAttributes(w, ImageAttributes{12, 6, 72.0, 1, 0, 24, 1});
  AddCreator(w, "cut", 12);
  AddLayerBankOf(w, {SolidLayer("Background", 12, 6, 24, 9)});
  Composite thumbnail;
  thumbnail.width = 6;
  thumbnail.height = 3;
  thumbnail.type = 1;
  // No channels are added, so the palette is the last thing written and the cut of 20 bytes falls
  // in it. A channel written after it would move the cut.
  thumbnail.palette = ColourPalette(4);
  AddCompositeBank(w, {thumbnail});
  // The file is finished before it is shortened, so its block lengths still count the bytes that
  // are cut off.
  std::vector<uint8_t> bytes = w.bytes();
  bytes.resize(bytes.size() - 20);  // inside the composite block's palette
  return bytes;
}

}  // namespace k32psp::test
