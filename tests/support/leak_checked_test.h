// Base of tests that must leave the global heap as they found it: no block
// or palette lost, no handle used after it was freed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/kfioutil/kFioUtil.h"
#include "platform/winstub/winstub.h"

namespace k32psp::test {

template <class Base = ::testing::Test>
class LeakChecked : public Base {
 protected:
  void SetUp() override {
    WinStubResetControls();
    kFioUtilClearError();
    liveBlocks_ = WinStubLiveBlocks();
    livePalettes_ = WinStubLivePalettes();
  }
  void TearDown() override {
    if (this->IsSkipped()) return;
    EXPECT_EQ(WinStubLiveBlocks(), liveBlocks_) << "a block was lost";
    EXPECT_EQ(WinStubLivePalettes(), livePalettes_) << "a palette was lost";
    EXPECT_EQ(WinStubBadHandleUses(), 0u) << "a handle was used after it was freed";
    WinStubResetControls();
  }
  uint32_t liveBlocks_ = 0;
  uint32_t livePalettes_ = 0;
};

using LeakCheckedTest = LeakChecked<>;

}  // namespace k32psp::test
