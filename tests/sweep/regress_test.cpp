// Inputs the fuzzer found faults with, replayed through the checking host
// after each fix. Every one of them must now pass every check.
#include "tests/sweep/sweep_checks.h"

namespace k32psp::sweep {
namespace {

TEST(Regression, EveryCheckedInCrashInputPasses) {
  std::vector<Sample> inputs = RegressionSamples();
  ASSERT_FALSE(inputs.empty()) << "tests/regress holds the fuzzer's crash inputs";
  SweepFile file;
  for (const Sample& s : inputs) {
    WinStubResetControls();
    robust::DriveResult r = file.Drive(s.bytes);
    EXPECT_EQ(r.fault, "") << s.name;
  }
}

TEST(Regression, RealFilesPassWhenPresent) {
  std::vector<Sample> files = FilesIn(RealCorpusDir(), size_t(64) << 20);
  if (files.empty()) GTEST_SKIP() << "no ../shared/corpus/files here";
  SweepFile file;
  for (const Sample& s : files) {
    WinStubResetControls();
    robust::DriveResult r = file.Drive(s.bytes);
    EXPECT_EQ(r.fault, "") << s.name;
  }
}

}  // namespace
}  // namespace k32psp::sweep
