// The samples the sweeps run over, and the drive of one input through the
// checking host.
//
// Samples: every registered fixture; a few files built here for the paths
// the fixtures do not reach (layers with masks in every compression, 1-bit
// and 4-bit layers, several layers); the crash regression files of
// tests/regress; and the small real files of ../shared/corpus when present.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz/checking_host.h"
#include "platform/winstub/winstub.h"
#include "tests/support/psp_vocabulary.h"
#include "tests/support/corpus.h"
#include "tests/support/fixtures.h"
#include "tests/support/layer_blocks.h"
#include "tests/support/psp_blocks.h"
#include "tests/support/psp_writer.h"

namespace k32psp::sweep {

struct Sample {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The sweeps' host holds images up to this size and gives up after this
// many line bytes: a damaged dimension must not make a sweep run crawl
// through gigabytes of fill (the samples themselves are far smaller).
inline constexpr uint64_t kSweepHostImageLimit = 4u << 20;
inline constexpr uint64_t kSweepHostByteBudget = 4u << 20;
inline constexpr uint32_t kSweepHostCallBudget = 20000;

// Real files above this size cost more sweep time than they add paths.
inline constexpr size_t kLargestRealFile = 16 * 1024;

using test::kBitmapImage;
using test::kBitmapTransparency;
using test::kBitmapUserMask;
using test::kBlockHeaderV3;
using test::kBlockHeaderV4;
using test::kChannelIndex;
using test::kCompressionLz77;
using test::kCompressionNone;
using test::kCompressionRle;
inline constexpr uint8_t kFlagsVisibleMasked = 3;
inline constexpr uint8_t kFlagsHiddenMasked = 2;

inline std::vector<uint8_t> Ramp(size_t n, uint8_t start, uint8_t step) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(start + i / 3 * step);
  return v;
}

// A colour layer with a transparency mask and a user mask.
inline test::LayerPlan MaskedColourLayer(const std::string& name, int32_t left, int32_t top,
                                         int32_t width, int32_t height, uint8_t flags) {
  test::LayerPlan l;
  l.name = name;
  l.image = {left, top, width, height};
  l.mask = l.image;
  l.placedByImageRect = true;
  l.flags = flags;
  l.bitmapCount = 3;
  size_t n = size_t(width) * size_t(height);
  for (uint16_t type = 1; type <= 3; ++type)
    l.channels.push_back({kBitmapImage, type, Ramp(n, uint8_t(type * 40), 7)});
  l.channels.push_back({kBitmapTransparency, kChannelIndex, std::vector<uint8_t>(n, 0xC0)});
  l.channels.push_back({kBitmapUserMask, kChannelIndex, Ramp(n, 3, 1)});
  return l;
}

// One single-plane layer of the given depth covering the canvas.
inline test::LayerPlan IndexLayer(int32_t width, int32_t height, uint16_t bitDepth) {
  test::LayerPlan l;
  l.name = "Index";
  l.image = {0, 0, width, height};
  l.mask = l.image;
  l.placedByImageRect = true;
  size_t stride = bitDepth == 8 ? size_t(width)
                                : ((size_t(bitDepth) * size_t(width) + 31) >> 3) & ~size_t(3);
  l.channels.push_back({kBitmapImage, kChannelIndex, Ramp(stride * size_t(height), 0x21, 5)});
  return l;
}

inline std::vector<uint8_t> LayeredFile(uint16_t major, uint16_t compression, uint16_t bitDepth,
                                        int32_t width, int32_t height,
                                        const std::vector<test::LayerPlan>& layers,
                                        uint32_t paletteSize) {
  test::PspWriter w(major, 0);
  test::ImageAttributes a;
  a.width = width;
  a.height = height;
  a.compression = compression;
  a.bitDepth = bitDepth;
  a.layerCount = uint16_t(layers.size());
  test::AddImageAttributes(w, a);
  if (paletteSize) test::AddPalette(w, test::ColourPalette(paletteSize));
  test::AddLayerBankOf(w, layers, compression);
  return w.bytes();
}

inline std::vector<Sample> BuiltSamples() {
  std::vector<Sample> s;
  for (uint16_t major : {uint16_t(3), uint16_t(5)}) {
    for (uint16_t c : {kCompressionNone, kCompressionRle, kCompressionLz77}) {
      test::LayerPlan hidden = MaskedColourLayer("", 0, 0, 6, 4, kFlagsHiddenMasked);
      s.push_back({"v" + std::to_string(major) + "_masked_layers_c" + std::to_string(c),
                   LayeredFile(major, c, 24, 8, 5,
                               {MaskedColourLayer("Top", 1, 1, 5, 3, kFlagsVisibleMasked),
                                hidden},
                               0)});
    }
    s.push_back({"v" + std::to_string(major) + "_1bit", LayeredFile(major, kCompressionRle, 1, 37, 3,
                                                                    {IndexLayer(37, 3, 1)}, 2)});
    s.push_back({"v" + std::to_string(major) + "_4bit", LayeredFile(major, kCompressionLz77, 4, 5, 3,
                                                                    {IndexLayer(5, 3, 4)}, 16)});
    s.push_back({"v" + std::to_string(major) + "_8bit", LayeredFile(major, kCompressionNone, 8, 7, 2,
                                                                    {IndexLayer(7, 2, 8)}, 256)});
  }
  return s;
}

inline std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<Sample> FilesIn(const std::filesystem::path& dir, size_t largest) {
  std::vector<Sample> s;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return s;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (!e.is_regular_file() || e.file_size() > largest) continue;
    s.push_back({e.path().filename().string(), ReadWholeFile(e.path())});
  }
  std::sort(s.begin(), s.end(), [](const Sample& a, const Sample& b) { return a.name < b.name; });
  return s;
}

inline std::filesystem::path RealCorpusDir() {
  return std::filesystem::path(k32psp::test::CorpusDir()) / "files";
}

inline std::vector<Sample> RegressionSamples() {
  return FilesIn(std::filesystem::path(K32PSP_SOURCE_DIR) / "tests" / "regress", 1 << 20);
}

// Every sample, named for the test list: fixtures, built, regression, real.
inline const std::vector<Sample>& AllSamples() {
  static const std::vector<Sample> all = [] {
    std::vector<Sample> s;
    for (const test::Fixture& f : test::AllFixtures()) s.push_back({"fixture_" + f.name, f.build()});
    for (Sample& b : BuiltSamples()) s.push_back({"built_" + b.name, std::move(b.bytes)});
    for (Sample& r : RegressionSamples()) s.push_back({"regress_" + r.name, std::move(r.bytes)});
    for (Sample& r : FilesIn(RealCorpusDir(), kLargestRealFile))
      s.push_back({"real_" + r.name, std::move(r.bytes)});
    return s;
  }();
  return all;
}

inline std::vector<std::string> AllSampleNames() {
  std::vector<std::string> names;
  for (const Sample& s : AllSamples()) names.push_back(s.name);
  return names;
}

inline const Sample& SampleNamed(const std::string& name) {
  for (const Sample& s : AllSamples())
    if (s.name == name) return s;
  static const Sample none;
  return none;
}

// gtest parameter names: letters, digits and underscores only.
inline std::string TestName(const std::string& name) {
  std::string out;
  for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

// One file rewritten for every input of a sweep.
class SweepFile {
 public:
  SweepFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir && *dir ? dir : "/tmp") + "/k32psp-sweep-" + std::to_string(getpid()) +
            ".psp";
  }
  ~SweepFile() { std::remove(path_.c_str()); }
  SweepFile(const SweepFile&) = delete;
  SweepFile& operator=(const SweepFile&) = delete;

  robust::DriveResult Drive(const uint8_t* bytes, size_t size, const robust::HostOptions& o) {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (f) {
      if (size) std::fwrite(bytes, 1, size, f);
      std::fclose(f);
    }
    uint8_t head[robust::kHeaderBytes] = {};
    std::memcpy(head, bytes, std::min(size, sizeof head));
    robust::HostOptions limited = o;
    if (!limited.maxImageBytes) limited.maxImageBytes = kSweepHostImageLimit;
    if (!limited.byteBudget) limited.byteBudget = kSweepHostByteBudget;
    if (!limited.callBudget) limited.callBudget = kSweepHostCallBudget;
    robust::CheckingHost host(limited);
    return host.Drive(path_, size, head);
  }
  robust::DriveResult Drive(const std::vector<uint8_t>& bytes, const robust::HostOptions& o = {}) {
    return Drive(bytes.data(), bytes.size(), o);
  }

 private:
  std::string path_;
};

// Positions of every block header in the file: where "~BK\0" starts.
inline std::vector<size_t> BlockHeaderPositions(const std::vector<uint8_t>& bytes) {
  static const uint8_t kMagic[4] = {0x7E, 0x42, 0x4B, 0x00};
  std::vector<size_t> at;
  for (size_t i = 0; i + 4 <= bytes.size(); ++i)
    if (std::memcmp(&bytes[i], kMagic, 4) == 0) at.push_back(i);
  return at;
}

inline bool IsVersion3(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= robust::kHeaderBytes && bytes[32] == 3 && bytes[33] == 0;
}


// Whether a file cut at n loses part of a composite bank block (so that the
// scan may not find it).
inline bool CutsCompositeBank(const std::vector<uint8_t>& bytes, size_t n) {
  const bool v3 = IsVersion3(bytes);
  const size_t header = v3 ? kBlockHeaderV3 : kBlockHeaderV4;
  const size_t lengthAt = v3 ? 10 : 6;  // the length of what follows the header
  for (size_t p : BlockHeaderPositions(bytes)) {
    if (p + header > bytes.size()) continue;
    if ((bytes[p + 4] | bytes[p + 5] << 8) != test::kIdCompositeBank) continue;
    uint64_t length = 0;
    for (int k = 3; k >= 0; --k) length = length << 8 | bytes[p + lengthAt + k];
    if (n < p + header + length) return true;
  }
  return false;
}

// Whether the file holds JPEG data (a start-of-image marker anywhere).
inline bool HoldsJpeg(const std::vector<uint8_t>& bytes) {
  static const uint8_t kStartOfImage[3] = {0xFF, 0xD8, 0xFF};
  return std::search(bytes.begin(), bytes.end(), kStartOfImage, kStartOfImage + 3) != bytes.end();
}

}  // namespace k32psp::sweep
