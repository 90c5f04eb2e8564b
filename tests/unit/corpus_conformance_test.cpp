// The real files of the shared corpus, read as a host reads them: the file
// data, the full image, the thumbnail and every layer, each without a fault
// or a lost block; and where the corpus gives a reference rendering of the
// full image, the delivered pixels and alpha agree with it within its
// tolerance.
#include <sys/stat.h>

#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layers/layer_record.h"
#include "platform/winstub/winstub.h"
#include "plugin/exports.h"
#include "tests/support/corpus.h"
#include "tests/support/module_harness.h"
#include "tests/support/recording_host.h"

namespace k32psp::test {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

struct CorpusFile {
  const char* name;
  bool psp;
  // The reference rendering of the full image by reader B, compared within
  // kReferenceTolerance where its alpha is opaque.
  bool referenceB;
  // The image composite has a transparency channel: the full image comes
  // with a transparency mask.
  bool imageMask = false;
};

// From the corpus README: every PSP file there has a thumbnail and yields a
// full image (an image composite, the first layer of a version 3 file, or
// the only layer).
const CorpusFile kCorpus[] = {
    {"v3-uncompressed.psp", true, false},  {"v3-rle.psp", true, false},
    {"v3-lz77.psp", true, false},          {"v3-palette8.psp", true, false},
    {"v3-four-layers.psp", true, false},   {"v3-selection.psp", true, false},
    {"v4-seven-layers.psp", true, false},  {"v4-one-layer.psp", true, false},
    {"v5-palette8-vector.psp", true, false}, {"v5-palette4.psp", true, false},
    {"v5-title.psp", true, false},         {"v5-sphere.psp", true, false},
    {"v6-small.psp", true, false},         {"v6-vector.psp", true, false},
    {"v7-floating.psp", true, false},      {"v8-multi-colors.psp", true, true},
    {"v8-quadrants.psp", true, true},      {"v8-layered.psp", true, true},
    {"v8-ship.psp", true, true},           {"v8-hex-mask.psp", true, true},
    {"v8-fubar-red.psp", true, true},      {"v8-game-hex.psp", true, true},
    {"v8-rle.psp", true, false},           {"v8-adjustment-group.psp", true, false, true},
    {"v10-tiny.psp", true, false},         {"not-psp-json.psp", false, false},
};

// "within 2 per channel on pixels where B's alpha is 255".
constexpr int kReferenceTolerance = 2;
constexpr uint8_t kOpaque = 255;
constexpr uint32_t kRgbaBytes = 4;

struct Rgba {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

bool ReadPng(const std::string& path, Rgba* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  out->width = image.width;
  out->height = image.height;
  out->pixels.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out->pixels.data(), 0, nullptr) != 0;
}

// Rows 0 to height - 1, each once, in order.
bool WholeRun(const std::vector<int32_t>& rows, int32_t height) {
  if (height <= 0 || rows.size() != size_t(height)) return false;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i] != int32_t(i)) return false;
  return true;
}

class CorpusConformance : public ::testing::TestWithParam<CorpusFile> {
 protected:
  void SetUp() override {
    if (!HaveCorpus())
      GTEST_SKIP() << "no corpus at " << CorpusDir() << ": the real files are not checked";
    ResetHostState();
    blocks_ = WinStubLiveBlocks();
    palettes_ = WinStubLivePalettes();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    EXPECT_EQ(WinStubLiveBlocks(), blocks_) << "a block was lost";
    EXPECT_EQ(WinStubLivePalettes(), palettes_) << "a palette was lost";
    EXPECT_EQ(WinStubBadHandleUses(), 0u);
  }

  // kFioFileRead of the image or the thumbnail into host.
  int32_t FileRead(const std::string& path, HGLOBAL record, bool thumbnail, uint16_t bits) {
    host.Clear();
    host.lineBitDepth = bits;
    host.params = FioReadParams{};
    if (thumbnail) host.params.thumbnail = 1;
    else host.params.fullImage = 1;
    HFILE file = _lopen(path.c_str(), OF_READ);
    EXPECT_NE(file, HFILE_ERROR);
    int32_t result = kFioFileRead(file, 0, record, &host.params,
                                  reinterpret_cast<void*>(&RecordingHost::LineCallback), 0);
    _lclose(file);
    return result;
  }

  RecordingHost host;
  uint32_t blocks_ = 0, palettes_ = 0;
};

TEST_P(CorpusConformance, ReadsEveryRouteWithoutFaultOrLoss) {
  const CorpusFile& c = GetParam();
  const std::string path = CorpusDir() + "/files/" + c.name;
  ASSERT_TRUE(Exists(path)) << path;

  HGLOBAL record = GetFileDataAt(path);
  if (!c.psp) {
    EXPECT_EQ(record, FailedRecord());
    EXPECT_EQ(LastError(), (ReportedError{kEntryGetFileData, kSpotSignature, kErrNotPsp}));
    return;
  }
  ASSERT_NE(record, FailedRecord());
  const FioFileData data = ReadRecord(record);

  // The thumbnail: every row of it, as an image plane, and nothing else.
  const uint16_t thumbBits = uint16_t(data.thumbnail.bitsPerPixel);
  EXPECT_GE(FileRead(path, record, true, thumbBits), 1);
  EXPECT_TRUE(WholeRun(host.Rows(kPlaneImage), data.thumbnail.height))
      << "thumbnail " << data.thumbnail.width << " x " << data.thumbnail.height;

  // The full image, with its transparency mask where the composite has one.
  const uint16_t imageBits = uint16_t(data.image.bitsPerPixel);
  EXPECT_GE(FileRead(path, record, false, imageBits), 1);
  EXPECT_TRUE(WholeRun(host.Rows(kPlaneImage), data.image.height))
      << "image " << data.image.width << " x " << data.image.height;
  const std::vector<int32_t> maskRows = host.Rows(kPlaneTransparencyMask);
  if (c.imageMask)
    EXPECT_TRUE(WholeRun(maskRows, data.image.height));
  else
    EXPECT_TRUE(maskRows.empty());
  for (const LineCall& line : host.lines)
    EXPECT_TRUE(line.planeKind == kPlaneImage || line.planeKind == kPlaneTransparencyMask);

  if (c.referenceB) {
    Rgba ref;
    std::string name(c.name);
    name.resize(name.size() - 4);  // without ".psp"
    ASSERT_TRUE(ReadPng(CorpusDir() + "/reference/" + name + ".psp_scan.png", &ref));
    ASSERT_EQ(imageBits, 24);
    ASSERT_EQ(ref.width, uint32_t(data.image.width));
    ASSERT_EQ(ref.height, uint32_t(data.image.height));
    size_t compared = 0;
    for (const LineCall& line : host.lines) {
      for (uint32_t x = 0; x < ref.width; ++x) {
        const uint8_t* r = &ref.pixels[(size_t(line.row) * ref.width + x) * kRgbaBytes];
        if (line.planeKind == kPlaneTransparencyMask) {
          ASSERT_LE(std::abs(int(line.bytes[x]) - int(r[3])), kReferenceTolerance)
              << "alpha at row " << line.row << " x " << x;
          continue;
        }
        if (r[3] != kOpaque) continue;
        for (int ch = 0; ch < 3; ++ch) {
          const int got = line.bytes[size_t(x) * 3 + ch];
          ASSERT_LE(std::abs(got - int(r[ch])), kReferenceTolerance)
              << "row " << line.row << " x " << x << " channel " << ch;
        }
        ++compared;
      }
    }
    EXPECT_GT(compared, 0u);
  }

  // The layers: every layer of layerCount announced in order, each with its
  // LayerEnd, and the read ends with 1. (Their pixels are compared with
  // reader A's by the layers end-to-end check.)
  host.Clear();
  EXPECT_EQ(kFioAction(record, kActionReadLayers,
                       reinterpret_cast<void*>(&RecordingHost::LayerCallback), host.context(),
                       kSelectAllLayers),
            1);
  std::vector<int32_t> indexes;
  for (const LayerCall* begin : host.Events(LayerBegin)) indexes.push_back(begin->desc.layerIndex);
  std::vector<int32_t> want;
  for (uint32_t n = 1; n <= data.layerCount; ++n) want.push_back(int32_t(n));
  EXPECT_EQ(indexes, want) << data.layerCount << " layers";
  EXPECT_EQ(host.Events(LayerEnd).size(), want.size());
  ReleaseRecord(record);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusConformance, ::testing::ValuesIn(kCorpus),
                         [](const ::testing::TestParamInfo<CorpusFile>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p && *p != '.'; ++p)
                             name += (*p == '-') ? '_' : *p;
                           return name;
                         });

}  // namespace
}  // namespace k32psp::test
