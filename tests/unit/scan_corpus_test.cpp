// The real files of the shared corpus scan to their end and give the
// sizes, depths, layer counts and composites their README lists.

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/winstub/winstub.h"
#include "tests/support/corpus.h"
#include "tests/support/scan_host.h"

namespace k32psp::test {
namespace {

// Two tests run over one table of expected values. The first scans each whole file twice, once
// directly for the result and end position and once through ScannedFile for the filled record,
// then compares that record with the table row. The second scans shortened copies and looks only
// at the recorded bank positions. Both skip when the corpus is absent, and both take the stub's
// live block and palette counts before the loop and expect the same counts after it.
std::string CorpusFiles() { return CorpusDir() + "/files"; }

// A file that cannot be opened gives an empty vector, not an error, because the stream iterator
// then starts at its end.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// One expected row. For major version 3 the thumb fields stay 0 and are not compared.
struct CorpusFile {
  const char* name;
  uint16_t major;
  int32_t width, height;
  uint16_t depth, compression, layers;
  int32_t thumbWidth, thumbHeight;  // thumbnail composite; 0: none listed (v3: the block)
  // Can differ from depth: v5-palette4 is a 4-bit image with an 8-bit thumbnail.
  uint16_t thumbDepth;
  bool imageComposite;
  const char* blocks;  // top-level ids, as the README lists them
};

// From the corpus README.
const CorpusFile kCorpus[] = {
    {"v3-uncompressed.psp", 3, 200, 286, 24, 0, 1, 0, 0, 0, false, "0 1 9 3"},
    {"v3-rle.psp", 3, 200, 286, 24, 1, 1, 0, 0, 0, false, "0 1 9 3"},
    {"v3-lz77.psp", 3, 200, 286, 24, 2, 1, 0, 0, 0, false, "0 1 9 3"},
    {"v3-palette8.psp", 3, 150, 19, 8, 1, 1, 0, 0, 0, false, "0 1 9 2 3"},
    {"v3-four-layers.psp", 3, 240, 240, 24, 1, 4, 0, 0, 0, false, "0 1 9 3"},
    {"v3-selection.psp", 3, 580, 131, 24, 1, 1, 0, 0, 0, false, "0 1 9 3 6"},
    {"v4-seven-layers.psp", 4, 256, 256, 24, 0, 7, 200, 200, 24, true, "0 1 16 3"},
    {"v4-one-layer.psp", 4, 64, 64, 24, 0, 1, 64, 64, 24, false, "0 1 16 3"},
    {"v5-palette8-vector.psp", 5, 148, 80, 8, 2, 2, 148, 80, 8, true, "0 10 1 16 2 3"},
    {"v5-palette4.psp", 5, 320, 200, 4, 2, 1, 200, 125, 8, false, "0 10 1 16 2 3"},
    {"v5-title.psp", 5, 100, 69, 24, 2, 2, 100, 69, 24, true, "0 10 1 16 3"},
    {"v5-sphere.psp", 5, 320, 240, 24, 2, 3, 200, 150, 24, true, "0 10 1 16 3"},
    {"v6-small.psp", 6, 56, 56, 24, 2, 1, 56, 56, 24, true, "0 10 1 16 3 6"},
    {"v6-vector.psp", 6, 300, 300, 24, 2, 5, 300, 300, 24, true, "0 10 1 16 3 6"},
    {"v7-floating.psp", 7, 65, 65, 24, 2, 2, 65, 65, 24, true, "0 10 1 16 3 6"},
    {"v8-multi-colors.psp", 8, 64, 64, 24, 0, 1, 64, 64, 24, false, "0 10 1 16 3"},
    {"v8-quadrants.psp", 8, 64, 64, 24, 0, 4, 64, 64, 24, true, "0 10 1 16 3"},
    {"v8-layered.psp", 8, 256, 256, 24, 0, 7, 256, 256, 24, true, "0 32 10 1 16 3"},
    {"v8-ship.psp", 8, 256, 256, 24, 0, 8, 256, 256, 24, true, "0 10 1 16 3 7"},
    {"v8-hex-mask.psp", 8, 256, 256, 24, 0, 9, 256, 256, 24, true, "0 10 1 16 3 7"},
    {"v8-fubar-red.psp", 8, 1024, 1024, 24, 0, 1, 300, 300, 24, false, "0 10 1 16 3"},
    {"v8-game-hex.psp", 8, 124, 107, 24, 0, 2, 124, 107, 24, true, "0 10 1 16 3 7"},
    {"v8-rle.psp", 8, 64, 64, 24, 1, 1, 64, 64, 24, false, "0 10 1 16 3"},
    {"v8-adjustment-group.psp", 8, 36, 36, 24, 2, 9, 36, 36, 24, true, "0 10 1 16 3"},
    {"v10-tiny.psp", 10, 8, 8, 24, 2, 1, 8, 8, 24, false, "0 10 1 16 3"},
};

// Both the list and the id are padded with spaces so that only whole ids match: in "0 10 1 16 3",
// looking for "6" does not hit "16".
bool HasBlock(const char* blocks, const char* id) {
  std::string list = std::string(" ") + blocks + " ";
  return list.find(std::string(" ") + id + " ") != std::string::npos;
}

TEST(ScanCorpus, RealFilesMatchTheirDescription) {
  if (!HaveCorpus()) GTEST_SKIP() << "no corpus at " << CorpusFiles();
  WinStubResetControls();
  uint32_t blocks = WinStubLiveBlocks(), palettes = WinStubLivePalettes();
  for (const CorpusFile& c : kCorpus) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = ReadFile(CorpusFiles() + "/" + c.name);
    // An ASSERT leaves the whole test, so the rows after a failing one are not checked.
    ASSERT_FALSE(bytes.empty());

    DirectScan direct = ScanDirect(bytes);
    EXPECT_EQ(direct.result, 1);
    EXPECT_EQ(direct.endPosition, bytes.size());

    ScannedFile file(bytes);
    ASSERT_TRUE(file.ok());
    const FioFileData& d = file.data();
    EXPECT_EQ(d.majorVersion, c.major);
    EXPECT_EQ(d.image.width, c.width);
    EXPECT_EQ(d.image.height, c.height);
    EXPECT_EQ(d.pspBitDepth, c.depth);
    EXPECT_EQ(d.pspCompression, c.compression);
    EXPECT_EQ(d.layerCount, c.layers);
    EXPECT_EQ(d.thumbnail.present, 1u);
    EXPECT_EQ(d.thumbnail.xResolution, d.image.xResolution);
    // Version 3 files have no composite to index, so only its absence is checked.
    if (c.major == 3) {
      EXPECT_EQ(d.hasImageComposite, 0u);
    } else {
      EXPECT_EQ(d.thumbnail.width, c.thumbWidth);
      EXPECT_EQ(d.thumbnail.height, c.thumbHeight);
      EXPECT_EQ(d.thumbnail.bitsPerPixel, c.thumbDepth);
      EXPECT_EQ(d.thumbnailCompositeIndex, 0);
      EXPECT_EQ(d.hasImageComposite, c.imageComposite ? 1u : 0u);
      // The thumbnail is composite 0, so a full-size composite is expected at index 1, and -1
      // stands for none.
      EXPECT_EQ(d.imageCompositeIndex, c.imageComposite ? 1 : -1);
    }
    // A position of 0 means that the block was not met.
    EXPECT_EQ(d.creatorPos != 0, HasBlock(c.blocks, "1"));
    EXPECT_EQ(d.selectionPos != 0, HasBlock(c.blocks, "6"));
    EXPECT_NE(d.layerBankPos, 0u);
    EXPECT_NE(d.compositeBankPos, 0u);
    bool paletted = c.depth <= 8;
    // Image type 32 is the grey verdict, which stores no palette. An image of 8 bits or less must
    // therefore have a palette or that type, and a 24-bit one must have neither.
    EXPECT_EQ(!file.imagePalette().empty() || d.image.imageType == 32, paletted);
    // The record is packed, so the handle is copied to a local before EXPECT_EQ binds a reference
    // to it.
    HGLOBAL attachments = d.attachments;
    EXPECT_EQ(attachments, nullptr);
  }
  // Each ScannedFile is gone by the end of its loop pass, so the counts must be back at their
  // starting values.
  EXPECT_EQ(WinStubLiveBlocks(), blocks);
  EXPECT_EQ(WinStubLivePalettes(), palettes);
}

TEST(ScanCorpus, CutAnywhereTheScanStaysInBounds) {
  // Every real file cut at many lengths: the scan returns, nothing leaks,
  // and what it records never claims a position past the cut.
  if (!HaveCorpus()) GTEST_SKIP() << "no corpus at " << CorpusFiles();
  WinStubResetControls();
  uint32_t blocks = WinStubLiveBlocks(), palettes = WinStubLivePalettes();
  for (const CorpusFile& c : kCorpus) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = ReadFile(CorpusFiles() + "/" + c.name);
    // Rounding up keeps this to 31 cuts or fewer per file: 3100 bytes give a step of 101 and cuts
    // at 36, 137 and so on up to 3066.
    size_t step = bytes.size() / 31 + 1;
    for (size_t cut = 36; cut < bytes.size(); cut += step) {
      std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
      // The result is not checked, because a cut that falls between blocks can still end the scan
      // normally.
      DirectScan scan = ScanDirect(part);
      // A bank that was not reached leaves 0 here, which also passes.
      EXPECT_LE(scan.data.layerBankPos, cut);
      EXPECT_LE(scan.data.compositeBankPos, cut);
    }
  }
  EXPECT_EQ(WinStubLiveBlocks(), blocks);
  EXPECT_EQ(WinStubLivePalettes(), palettes);
}

}  // namespace
}  // namespace k32psp::test
