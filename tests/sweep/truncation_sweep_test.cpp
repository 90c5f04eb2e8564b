// Every prefix of each sample: every length up to a few KB, then the
// lengths around each block header. A cut file must be refused or read
// as far as it goes: what it delivers is a prefix of what the whole file
// delivers (PrefixCheck).
#include <set>

#include "tests/sweep/sweep_checks.h"

namespace k32psp::sweep {
namespace {

constexpr size_t kEveryByteUpTo = 4096;
// Around each block header: just before it, inside it and just after it.
constexpr int kAroundHeader[] = {-1, 0, 1, 4, 6, 9, 10, 11, 13, 14, 15, 18, 22, 26};

std::set<size_t> CutLengths(const std::vector<uint8_t>& bytes) {
  std::set<size_t> cuts;
  for (size_t n = 0; n < bytes.size() && n <= kEveryByteUpTo; ++n) cuts.insert(n);
  for (size_t at : BlockHeaderPositions(bytes))
    for (int d : kAroundHeader) {
      int64_t n = int64_t(at) + d;
      if (n >= 0 && size_t(n) < bytes.size()) cuts.insert(size_t(n));
    }
  if (!bytes.empty()) cuts.insert(bytes.size() - 1);
  return cuts;
}

class TruncationSweep : public ::testing::TestWithParam<std::string> {};

TEST_P(TruncationSweep, EveryPrefix) {
  const Sample& s = SampleNamed(GetParam());
  SweepFile file;
  RunCounter runs("truncation");
  WinStubResetControls();
  DeliveryLog log;
  robust::HostOptions logged;
  logged.observer = &log;
  robust::DriveResult whole = file.Drive(s.bytes, logged);
  ASSERT_EQ(whole.fault, "");
  const bool jpeg = HoldsJpeg(s.bytes);
  for (size_t n : CutLengths(s.bytes)) {
    PictureRules picture;
    picture.bytes = !jpeg && !CutsCompositeBank(s.bytes, n);
    picture.refusedMayDeliver = jpeg;
    PrefixCheck prefix(log, picture);
    robust::HostOptions checked;
    checked.observer = &prefix;
    robust::DriveResult r = file.Drive(s.bytes.data(), n, checked);
    ++runs;
    ASSERT_EQ(r.fault, "") << "cut at " << n;
    if (n < robust::kHeaderBytes) {
      EXPECT_FALSE(r.gotRecord) << "cut at " << n;
      EXPECT_EQ(r.fileDataError, kErrCannotRead) << "cut at " << n;
      continue;
    }
    // The header is whole: the signature decides, as for the whole file.
    EXPECT_EQ(r.gotRecord, whole.gotRecord) << "cut at " << n;
    EXPECT_TRUE(ResultIn(r.image, {0, 1})) << "image, cut at " << n;
    EXPECT_TRUE(ResultIn(r.thumbnail, {0, 1})) << "thumbnail, cut at " << n;
    EXPECT_TRUE(ResultIn(r.layers, {0, 1})) << "layers, cut at " << n;
    EXPECT_EQ(prefix.fault(), "") << "cut at " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, TruncationSweep, ::testing::ValuesIn(AllSampleNames()),
                         [](const auto& info) { return TestName(info.param); });

}  // namespace
}  // namespace k32psp::sweep
