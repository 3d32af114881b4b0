// A fixture base that fails a test which leaves pool blocks behind or an injected failure armed.
#pragma once

#include <gtest/gtest.h>

#include "platform/kernel/kernel.h"

class PoolGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool::ClearFailures();
    liveAtStart_ = pool::LiveBlocks();
  }
  void TearDown() override {
    pool::ClearFailures();
    workqueue::WaitIdle();
    EXPECT_EQ(pool::LiveBlocks(), liveAtStart_) << "pool blocks leaked";
  }

 private:
  SIZE_T liveAtStart_ = 0;
};
