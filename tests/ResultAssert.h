// gtest checks on a Result: Succeeded(r) passes when it holds its value and shows the reason when
// it does not, so that ASSERT_TRUE(Succeeded(Step())) says why a step failed.
#pragma once

#include <gtest/gtest.h>

#include "platform/Result.h"

namespace vantorel::test {

template <class T>
::testing::AssertionResult Succeeded(const Result<T>& result) {
  if (result.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "failed: " << result.reason();
}

}  // namespace vantorel::test
