// Single-byte corruptions at every header field: the file header, every
// block header, and the info records and chunks that open each block.
#include <set>

#include "tests/sweep/sweep_checks.h"

namespace k32psp::sweep {
namespace {

// Bytes after a block header that hold its info record or chunk lengths:
// layer and channel info, attributes, composite and JPEG info.
constexpr size_t kInfoBytesAfterHeader = 48;
// The signature test compares 28 bytes: the text, 0x0A, 0x1A and a zero.
constexpr size_t kSignatureBytes = 28;

std::set<size_t> FieldOffsets(const std::vector<uint8_t>& bytes) {
  std::set<size_t> at;
  for (size_t i = 0; i < robust::kHeaderBytes && i < bytes.size(); ++i) at.insert(i);
  const size_t header = IsVersion3(bytes) ? kBlockHeaderV3 : kBlockHeaderV4;
  for (size_t p : BlockHeaderPositions(bytes))
    for (size_t i = p; i < p + header + kInfoBytesAfterHeader && i < bytes.size(); ++i) at.insert(i);
  return at;
}

// The values one corrupt byte takes: the extremes and near misses.
std::vector<uint8_t> Corruptions(uint8_t b) {
  std::set<uint8_t> v = {0x00, 0xFF, uint8_t(b ^ 0x01), uint8_t(b ^ 0x80), uint8_t(b + 1),
                         uint8_t(b ^ 0x10)};
  v.erase(b);
  return {v.begin(), v.end()};
}

class CorruptionSweep : public ::testing::TestWithParam<std::string> {};

TEST_P(CorruptionSweep, EveryHeaderFieldByte) {
  const Sample& s = SampleNamed(GetParam());
  SweepFile file;
  RunCounter runs("corruption");
  WinStubResetControls();
  robust::DriveResult whole = file.Drive(s.bytes);
  ASSERT_EQ(whole.fault, "");
  std::vector<uint8_t> bytes = s.bytes;
  for (size_t at : FieldOffsets(bytes)) {
    const uint8_t original = bytes[at];
    for (uint8_t value : Corruptions(original)) {
      bytes[at] = value;
      robust::DriveResult r = file.Drive(bytes);
      ++runs;
      ASSERT_EQ(r.fault, "") << "byte " << at << " = " << int(value);
      if (at >= kSignatureBytes && bytes.size() >= robust::kHeaderBytes) {
        EXPECT_EQ(r.gotRecord, whole.gotRecord) << "byte " << at << " = " << int(value);
      }
      EXPECT_TRUE(ResultIn(r.image, {0, 1})) << "image, byte " << at << " = " << int(value);
      EXPECT_TRUE(ResultIn(r.thumbnail, {0, 1})) << "thumbnail, byte " << at << " = " << int(value);
      EXPECT_TRUE(ResultIn(r.layers, {0, 1})) << "layers, byte " << at << " = " << int(value);
    }
    bytes[at] = original;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, CorruptionSweep, ::testing::ValuesIn(AllSampleNames()),
                         [](const auto& info) { return TestName(info.param); });

}  // namespace
}  // namespace k32psp::sweep
