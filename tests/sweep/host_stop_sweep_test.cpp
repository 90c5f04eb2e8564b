// A host that stops at every row and every event: the n-th callback of a
// drive answers 0 (or -1), every other 1. The checking host holds the
// module to the protocol after a stop (no further row of that bitmap, no
// lines or LayerEnd after a refused LayerBegin); here the results.
#include "tests/sweep/sweep_checks.h"

namespace k32psp::sweep {
namespace {

// Beyond this many callbacks a sample is stopped at every k-th one only.
constexpr uint32_t kEveryCallUpTo = 600;
constexpr uint32_t kStopsAtMost = 1200;

class HostStopSweep : public ::testing::TestWithParam<std::string> {};

TEST_P(HostStopSweep, StopAtEveryCallback) {
  const Sample& s = SampleNamed(GetParam());
  SweepFile file;
  RunCounter runs("host stop");
  WinStubResetControls();
  robust::DriveResult clean = file.Drive(s.bytes);
  ASSERT_EQ(clean.fault, "");
  const uint32_t calls = clean.callbacks;
  const uint32_t step = calls <= kEveryCallUpTo ? 1 : (calls + kStopsAtMost - 1) / kStopsAtMost;
  for (int32_t stop : {0, -1}) {
    for (uint32_t n = 1; n <= calls; n += step) {
      robust::HostOptions o;
      o.stopAt = n;
      o.stopResult = stop;
      robust::DriveResult r = file.Drive(s.bytes, o);
      ++runs;
      ASSERT_EQ(r.fault, "") << "stop " << stop << " at callback " << n;
      EXPECT_TRUE(ResultIn(r.image, {0, 1, stop})) << "image, stop at " << n;
      EXPECT_TRUE(ResultIn(r.thumbnail, {0, 1, stop})) << "thumbnail, stop at " << n;
      EXPECT_TRUE(ResultIn(r.layers, {0, 1, stop})) << "layers, stop at " << n;
      // A line read whose last call was the stop returns the host's answer,
      // when the same read without a stop ended on its last callback.
      for (auto [read, whole] : {std::pair{&r.image, &clean.image},
                                 std::pair{&r.thumbnail, &clean.thumbnail}}) {
        if (read->lastCallStopped && whole->result == whole->lastAnswer && whole->calls > 0) {
          EXPECT_EQ(read->result, stop) << "stop at " << n;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, HostStopSweep, ::testing::ValuesIn(AllSampleNames()),
                         [](const auto& info) { return TestName(info.param); });

}  // namespace
}  // namespace k32psp::sweep
