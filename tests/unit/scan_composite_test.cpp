// What the scan records of the composite image bank and of the version 3
// thumbnail block.
#include <gtest/gtest.h>

#include "platform/winstub/winstub.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/psp_blocks.h"
#include "tests/support/scan_host.h"

namespace k32psp::test {
namespace {

class ScanCompositeTest : public ::k32psp::test::LeakCheckedTest {};

Composite Make(int32_t width, int32_t height, uint16_t bitDepth, uint16_t type, bool jpeg) {
  Composite c{.width = width, .height = height, .bitDepth = bitDepth, .type = type, .jpeg = jpeg};
  if (jpeg) c.jpegData = {0xFF, 0xD8, 0xFF, 0xD9};
  else c.channels.push_back(Channel{8, 0, std::vector<uint8_t>(16, 1)});
  return c;
}

// Attributes (resolution 72 per inch), the bank, then a creator block that
// shows where the bank reader left the file.
std::vector<uint8_t> WithBank(const std::vector<Composite>& composites, size_t* bankEnd = nullptr) {
  PspWriter w(5);
  AddImageAttributes(w, ImageAttributes{640, 480, 72.0, 1, 0, 24, 1});
  AddCompositeBank(w, composites);
  if (bankEnd) *bankEnd = w.size();
  AddCreator(w, "after");
  return w.bytes();
}

TEST_F(ScanCompositeTest, ImageAndThumbnailComposites) {
  size_t bankEnd;
  DirectScan scan = ScanDirect(
      WithBank({Make(640, 480, 24, 0, false), Make(150, 113, 24, 1, true)}, &bankEnd));
  const FioFileData& d = scan.data;
  EXPECT_EQ(scan.result, 1);
  EXPECT_EQ(d.creatorPos, bankEnd + 10);
  EXPECT_EQ(d.imageCompositeIndex, 0);
  EXPECT_EQ(d.thumbnailCompositeIndex, 1);
  EXPECT_EQ(d.hasImageComposite, 1u);
  EXPECT_EQ(d.thumbnail.present, 1u);
  EXPECT_EQ(d.thumbnail.width, 150);
  EXPECT_EQ(d.thumbnail.height, 113);
  EXPECT_EQ(d.thumbnail.bitsPerPixel, 24u);
  EXPECT_EQ(d.thumbnail.imageType, 2u);
  EXPECT_EQ(d.thumbnail.xResolution, 720000);
  EXPECT_EQ(d.thumbnail.yResolution, 720000);
  EXPECT_EQ(d.thumbnail.palette, nullptr);
}

TEST_F(ScanCompositeTest, KindsAndIndexes) {
  struct Case {
    const char* name;
    std::vector<Composite> composites;
    int32_t image, thumbnail;
    uint32_t hasImage, present;
  } cases[] = {
      {"no composites", {}, -1, -1, 0, 0},
      {"image only", {Make(8, 8, 24, 0, true)}, 0, -1, 1, 0},
      {"type 2 is an image", {Make(8, 8, 24, 2, false)}, 0, -1, 1, 0},
      {"two thumbnails: the last", {Make(4, 4, 8, 1, false), Make(6, 5, 1, 1, true)}, -1, 1, 0, 1},
      {"unknown block id", {Make(4, 4, 24, 1, false), Make(8, 8, 24, 0, false)}, 1, 0, 1, 1},
  };
  cases[4].composites[0].blockIdOverride = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t bankEnd;
    DirectScan scan = ScanDirect(WithBank(c.composites, &bankEnd));
    EXPECT_EQ(scan.result, 1);
    EXPECT_EQ(scan.data.creatorPos, bankEnd + 10);
    EXPECT_EQ(scan.data.imageCompositeIndex, c.image);
    EXPECT_EQ(scan.data.thumbnailCompositeIndex, c.thumbnail);
    EXPECT_EQ(scan.data.hasImageComposite, c.hasImage);
    EXPECT_EQ(scan.data.thumbnail.present, c.present);
  }
  // The second of two thumbnails gives the size and type.
  DirectScan two = ScanDirect(WithBank({Make(4, 4, 8, 1, false), Make(6, 5, 1, 1, true)}));
  EXPECT_EQ(two.data.thumbnail.width, 6);
  EXPECT_EQ(two.data.thumbnail.imageType, 64u);
  EXPECT_EQ(two.data.thumbnail.bitsPerPixel, 1u);
}

TEST_F(ScanCompositeTest, AttributesChunkLongerThanRead) {
  Composite c = Make(9, 7, 24, 1, true);
  c.attributesChunkExtra = 4;  // chunk length 28
  DirectScan scan = ScanDirect(WithBank({c}));
  EXPECT_EQ(scan.result, 1);
  EXPECT_EQ(scan.data.thumbnail.width, 9);
}

TEST_F(ScanCompositeTest, ThePaletteOfACompositeImageGoesToTheThumbnail) {
  Composite image = Make(8, 8, 8, 0, false);
  image.palette = ColourPalette(12);
  Composite thumbnail = Make(4, 4, 8, 1, false);
  thumbnail.palette = ColourPalette(20);
  size_t bankEnd;
  ScannedFile file(WithBank({image, thumbnail}, &bankEnd));
  ASSERT_TRUE(file.ok());
  // The first composite block with a palette fills the slot.
  EXPECT_EQ(file.thumbnailPalette().size(), 12u);
  HPALETTE imagePalette = file.data().image.palette;
  EXPECT_EQ(imagePalette, nullptr);
  EXPECT_EQ(file.data().creatorPos, bankEnd + 10);

  // A grey ramp there makes the thumbnail greyscale instead.
  thumbnail.palette = GreyRamp();
  DirectScan grey = ScanDirect(WithBank({thumbnail}));
  EXPECT_EQ(grey.data.thumbnail.imageType, 32u);
  EXPECT_EQ(grey.data.thumbnail.palette, nullptr);
}

TEST_F(ScanCompositeTest, ACompositeBlockShorterThanItsContent) {
  // dataLength 0 on a composite image block with a palette: nothing more is
  // skipped, and the next header is read right after the palette entries,
  // here the first channel block, an id the scan steps over.
  PspWriter w(5);
  w.BeginBlock(16);
  w.U32(8).U32(1);
  Composite c = Make(2, 2, 8, 1, false);
  c.palette = ColourPalette(2);
  AddCompositeAttributes(w, c);
  w.BeginBlock(9);
  w.U32(8).U16(1).U16(1);
  AddPalette(w, c.palette);
  size_t channelAt = w.size();
  AddChannel(w, c.channels[0]);
  w.EndBlock(0);
  w.EndBlock();
  AddCreator(w, "after");
  DirectScan scan = ScanDirect(w.bytes());
  EXPECT_EQ(scan.result, 1);
  EXPECT_EQ(scan.data.creatorPos, channelAt + 10 + 16 + 16 + 10);
}

TEST_F(ScanCompositeTest, BrokenBanksEndTheScan) {
  std::vector<uint8_t> good = WithBank({Make(640, 480, 24, 0, false), Make(150, 113, 24, 1, true)});
  // Offsets in `good`: attributes block at 36 (56 bytes), bank header at 92,
  // bank info at 102, attributes blocks at 110 and 144, composite blocks at 178.
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
    bool thumbnailSeen;
  } cases[] = {
      {"bank info cut", 106, 0, false},
      {"attributes block id", 114, 5, false},
      {"second attributes magic", 147, 1, false},
      {"composite block magic", 181, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    if (std::string(c.name) == "bank info cut") bytes.resize(c.at);
    else bytes[c.at] = c.value;
    DirectScan scan = ScanDirect(bytes);
    EXPECT_EQ(scan.result, 0);
    EXPECT_EQ(scan.data.creatorPos, 0u);
    EXPECT_EQ(scan.data.compositeBankPos, 102u);
    EXPECT_EQ(scan.data.thumbnail.present, c.thumbnailSeen ? 1u : 0u);
  }
  // A composite count that the file cannot hold.
  std::vector<uint8_t> bytes = good;
  bytes[106] = 0xFF;
  bytes[107] = 0xFF;
  bytes[108] = 0xFF;
  bytes[109] = 0xFF;
  EXPECT_EQ(ScanDirect(bytes).result, 0);
}

TEST_F(ScanCompositeTest, WithoutABankTheIndexesStayZero) {
  PspWriter w(5);
  AddImageAttributes(w, ImageAttributes{});
  DirectScan scan = ScanDirect(w.bytes());
  EXPECT_EQ(scan.data.imageCompositeIndex, 0);
  EXPECT_EQ(scan.data.thumbnailCompositeIndex, 0);
  EXPECT_EQ(scan.data.hasImageComposite, 0u);
  EXPECT_EQ(scan.data.compositeBankPos, 0u);
}

TEST_F(ScanCompositeTest, ACompositePaletteThatCannotBeAllocated) {
  Composite c = Make(4, 4, 8, 1, false);
  c.palette = ColourPalette(12);
  std::vector<uint8_t> bytes = WithBank({c});
  for (uint32_t failAt : {2u, 3u}) {  // after the record: the two working blocks
    WinStubFailAllocationAt(failAt);
    ScannedFile file(bytes);
    WinStubResetControls();
    ASSERT_TRUE(file.ok());
    HPALETTE palette = file.data().thumbnail.palette;
    EXPECT_EQ(palette, nullptr);
    EXPECT_EQ(file.data().creatorPos, 0u);  // the scan ended in the bank
    EXPECT_EQ(file.data().thumbnail.present, 1u);
  }
}

// ---- Version 3 thumbnail block ----

ThumbnailV3 Thumbnail150(std::vector<PaletteEntry> palette) {
  ThumbnailV3 t;
  t.width = 150;
  t.height = 113;
  t.bitDepth = 8;
  t.compression = 1;
  t.palette = std::move(palette);
  t.channels.push_back(Channel{5, 0, std::vector<uint8_t>(20, 3)});
  return t;
}

TEST_F(ScanCompositeTest, Version3Thumbnail) {
  PspWriter w(3);
  AddImageAttributes(w, ImageAttributes{300, 226, 72.0, 1, 1, 8, 1});
  size_t thumbnailAt = w.size();
  AddThumbnailV3(w, Thumbnail150(ColourPalette(256)));
  size_t end = w.size();
  AddCreator(w, "after");
  ScannedFile file(w.bytes());
  ASSERT_TRUE(file.ok());
  const FioFileData& d = file.data();
  EXPECT_EQ(d.compositeBankPos, thumbnailAt + 14);
  EXPECT_EQ(d.thumbnail.present, 1u);
  EXPECT_EQ(d.thumbnail.width, 150);
  EXPECT_EQ(d.thumbnail.height, 113);
  EXPECT_EQ(d.thumbnail.imageType, 4u);
  EXPECT_EQ(d.thumbnail.bitsPerPixel, 8u);
  EXPECT_EQ(d.thumbnail.xResolution, 720000);
  EXPECT_EQ(d.thumbnail.yResolution, 720000);
  EXPECT_EQ(file.thumbnailPalette().size(), 256u);
  EXPECT_EQ(d.creatorPos, end + 14);
  // The image slot is not touched.
  HPALETTE imagePalette = d.image.palette;
  EXPECT_EQ(imagePalette, nullptr);
  EXPECT_EQ(d.imageCompositeIndex, 0);
}

TEST_F(ScanCompositeTest, Version3ThumbnailVariants) {
  // Before the attributes: no resolution yet.
  PspWriter early(3);
  AddThumbnailV3(early, Thumbnail150(ColourPalette(4)));
  AddImageAttributes(early, ImageAttributes{300, 226, 72.0, 1, 1, 8, 1});
  DirectScan scan = ScanDirect(early.bytes());
  EXPECT_EQ(scan.result, 1);
  EXPECT_EQ(scan.data.thumbnail.xResolution, 0);
  EXPECT_EQ(scan.data.image.xResolution, 720000);

  // The grey ramp: type 32, no palette.
  PspWriter grey(3);
  AddThumbnailV3(grey, Thumbnail150(GreyRamp()));
  scan = ScanDirect(grey.bytes());
  EXPECT_EQ(scan.data.thumbnail.imageType, 32u);
  EXPECT_EQ(scan.data.thumbnail.palette, nullptr);

  // No palette: the channel header is stepped back over and the block is
  // left at its end.
  PspWriter plain(3);
  AddThumbnailV3(plain, Thumbnail150({}));
  size_t end = plain.size();
  AddSelection(plain);
  scan = ScanDirect(plain.bytes());
  EXPECT_EQ(scan.result, 1);
  EXPECT_EQ(scan.data.selectionPos, end + 14);
}

TEST_F(ScanCompositeTest, Version3ThumbnailFailures) {
  // No channels and no palette, then the layer bank: the bank's header is
  // read as the thumbnail's and refused; the scan ends before the bank.
  ThumbnailV3 empty;
  empty.width = 10;
  PspWriter w(3);
  AddThumbnailV3(w, empty);
  AddLayerBankOf(w, {});
  DirectScan scan = ScanDirect(w.bytes());
  EXPECT_EQ(scan.result, 0);
  EXPECT_EQ(scan.data.thumbnail.width, 10);
  EXPECT_EQ(scan.data.layerBankPos, 0u);

  // A wrong magic after the info, and the file ending inside the info.
  PspWriter bad(3);
  bad.BeginBlock(9);
  bad.Zeros(24);
  bad.BlockHeader(5, 0, 0x004B427F);
  bad.EndBlock();
  EXPECT_EQ(ScanDirect(bad.bytes()).result, 0);
  std::vector<uint8_t> cut = PspWriter(3).BlockHeader(9, 24).Zeros(23).bytes();
  scan = ScanDirect(cut);
  EXPECT_EQ(scan.result, 0);
  EXPECT_EQ(scan.data.thumbnail.present, 0u);
}

TEST_F(ScanCompositeTest, Version3ThumbnailShorterThanItsContent) {
  // dataLength 30 on a block whose info and palette take far more: nothing
  // is skipped after the palette, and the channel block there is read as
  // the next top-level header (id 5: the next header is read from its data).
  PspWriter w(3);
  w.BeginBlock(9);
  ThumbnailV3Body(w, Thumbnail150(ColourPalette(4)));
  w.EndBlock(30);
  DirectScan scan = ScanDirect(w.bytes());
  EXPECT_EQ(scan.data.thumbnail.present, 1u);
  EXPECT_NE(scan.data.thumbnail.palette, nullptr);
  EXPECT_EQ(scan.result, 0);  // the channel info is no block header
}

}  // namespace
}  // namespace k32psp::test
