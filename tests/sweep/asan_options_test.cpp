// GlobalAlloc answers a request it cannot meet with 0, as Windows does; the
// stand-in allocates with calloc, which under AddressSanitizer must return
// null for a huge request instead of ending the process. Damaged lengths in
// the sweeps ask for such blocks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/winstub/winstub.h"

extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

TEST(SweepSetup, HugeAllocationFailsWithoutEndingTheProcess) {
  WinStubResetControls();
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 0xFFFFFFF0u);
  EXPECT_EQ(block, nullptr);
  if (block) GlobalFree(block);
}

}  // namespace
