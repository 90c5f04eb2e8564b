// Every allocation of a drive fails in turn: the module must give the
// documented result, fault nowhere and leave nothing alive.
#include "tests/sweep/sweep_checks.h"

namespace k32psp::sweep {
namespace {

class AllocationSweep : public ::testing::TestWithParam<std::string> {};

TEST_P(AllocationSweep, EveryAllocationFailsInTurn) {
  const Sample& s = SampleNamed(GetParam());
  SweepFile file;
  RunCounter runs("allocation");
  WinStubResetControls();
  robust::DriveResult clean = file.Drive(s.bytes);
  ASSERT_EQ(clean.fault, "");
  const uint32_t calls = WinStubAllocationCalls();
  for (uint32_t n = 1; n <= calls; ++n) {
    WinStubResetControls();
    WinStubFailAllocationAt(n);
    robust::DriveResult r = file.Drive(s.bytes);
    WinStubResetControls();
    ++runs;
    ASSERT_EQ(r.fault, "") << "allocation " << n << " of " << calls;
    if (n == 1) {
      // The first allocation is the file data record itself.
      EXPECT_FALSE(r.gotRecord);
      EXPECT_EQ(r.fileDataError, kErrOutOfMemory);
      continue;
    }
    EXPECT_EQ(r.gotRecord, clean.gotRecord) << "allocation " << n;
    // A failed allocation makes the read that met it return 0; every other
    // read gives what it gives without failures.
    EXPECT_TRUE(ResultIn(r.image, {0, clean.image.result})) << "image, allocation " << n;
    EXPECT_TRUE(ResultIn(r.thumbnail, {0, clean.thumbnail.result})) << "thumbnail, allocation " << n;
    EXPECT_TRUE(ResultIn(r.layers, {0, clean.layers.result})) << "layers, allocation " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, AllocationSweep, ::testing::ValuesIn(AllSampleNames()),
                         [](const auto& info) { return TestName(info.param); });

}  // namespace
}  // namespace k32psp::sweep
