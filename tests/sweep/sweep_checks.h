// What every sweep run must show, and the count of runs made.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <initializer_list>

#include "tests/sweep/sweep_samples.h"

namespace k32psp::sweep {

// A read's result is one of the values listed.
inline ::testing::AssertionResult ResultIn(const robust::ReadResult& r,
                                           std::initializer_list<int32_t> allowed) {
  if (!r.made) return ::testing::AssertionSuccess();
  for (int32_t v : allowed)
    if (r.result == v) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "result " << r.result;
}

// Runs made by one test, printed at its end for the campaign's figures.
class RunCounter {
 public:
  explicit RunCounter(const char* sweep) : sweep_(sweep) {}
  ~RunCounter() {
    std::printf("[ sweep    ] %s %s: %u runs\n", sweep_,
                ::testing::UnitTest::GetInstance()->current_test_info()->name(), runs_);
  }
  void operator++() { ++runs_; }

 private:
  const char* sweep_;
  uint32_t runs_ = 0;
};

}  // namespace k32psp::sweep
