// The library's wait on the interrupt pipe: every report handed to the completion routine in order, the wait
// ended by a cancel (also from inside the completion), by the device going away, or by the device's release.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/usbcamd/library_device.h"
#include "sim/sim_camera.h"
#include "support/fixtures.h"

namespace {

constexpr ULONG kPipe = 1;

// What the completion routine shares with the test. Each call appends its status and the first
// byte of the buffer under the lock, and the test blocks in WaitFor until enough entries are
// there.
struct Reports {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<NTSTATUS, UCHAR>> seen;
  UCHAR buffer[64] = {};
  // When set, the first successful report cancels its own wait. It must be set before the wait
  // starts, because the completion routine reads it without the lock.
  usbcamd::Device* cancelFromCompletion = nullptr;

  static NTSTATUS Complete(PVOID, PVOID context, NTSTATUS status) {
    auto* reports = static_cast<Reports*>(context);
    // Only a successful report cancels; the cancelled completion that follows must not cancel
    // again. The call is made before the lock is taken, so a completion that ran during it could
    // still record its entry.
    if (reports->cancelFromCompletion && status == STATUS_SUCCESS)
      reports->cancelFromCompletion->CancelBulkReadWrite(kPipe);
    std::lock_guard<std::mutex> guard(reports->lock);
    // The byte is copied now because the next report of a looping wait goes into the same buffer.
    reports->seen.emplace_back(status, reports->buffer[0]);
    reports->changed.notify_all();
    return status;
  }

  // Returns as soon as at least `count` completions have been recorded since the test began, not
  // since the last call. There is no timeout, so a completion that never comes hangs the test.
  void WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return seen.size() >= count; });
  }
};

class DeviceEventTest : public orvcam_test::PlatformTest {
 protected:
  void SetUp() override {
    orvcam_test::PlatformTest::SetUp();
    sim_ = std::make_unique<sim::SimCamera>();
    device_ = std::make_unique<usbcamd::Device>(sim_.get(), 16);
  }
  void TearDown() override {
    // The device goes first because it works on the camera through a plain pointer. Its release
    // also ends a wait still active, whose completion writes to reports_, which is still alive
    // here.
    device_.reset();
    sim_.reset();
    orvcam_test::PlatformTest::TearDown();
  }
  NTSTATUS Wait(BOOLEAN loopBack) {
    return device_->WaitOnDeviceEvent(kPipe, reports_.buffer, sizeof reports_.buffer, &Reports::Complete,
                                      &reports_, loopBack);
  }

  std::unique_ptr<sim::SimCamera> sim_;
  std::unique_ptr<usbcamd::Device> device_;
  Reports reports_;
};

TEST_F(DeviceEventTest, LoopBackHandsOverEveryReportThenTheCancel) {
  ASSERT_EQ(Wait(TRUE), STATUS_SUCCESS);
  // Only one wait can be active, so a second one is refused while the first goes on.
  EXPECT_EQ(Wait(TRUE), STATUS_DEVICE_BUSY);
  sim_->PressButton();
  sim_->ReleaseButton();
  sim_->PressButton();
  reports_.WaitFor(3);
  EXPECT_EQ(device_->CancelBulkReadWrite(kPipe), STATUS_SUCCESS);
  reports_.WaitFor(4);
  using Seen = std::vector<std::pair<NTSTATUS, UCHAR>>;
  // Press, release and press give 1, 0, 1. The cancel brings no data, so its entry repeats the 1
  // that the last press left in the buffer.
  EXPECT_EQ(reports_.seen,
            (Seen{{STATUS_SUCCESS, 1}, {STATUS_SUCCESS, 0}, {STATUS_SUCCESS, 1}, {STATUS_CANCELLED, 1}}));
  EXPECT_FALSE(device_->DeviceEventWaitActive());
  // A new wait may begin after the old one ended.
  ASSERT_EQ(Wait(TRUE), STATUS_SUCCESS);
  EXPECT_EQ(device_->CancelBulkReadWrite(kPipe), STATUS_SUCCESS);
  reports_.WaitFor(5);
}

TEST_F(DeviceEventTest, WithoutLoopBackOneReportEndsTheWait) {
  ASSERT_EQ(Wait(FALSE), STATUS_SUCCESS);
  sim_->PressButton();
  reports_.WaitFor(1);
  // No wait is active by now, so this second report is not handed over. The cancel still succeeds
  // and adds no completion, which is why the count stays at 1.
  sim_->ReleaseButton();
  EXPECT_EQ(device_->CancelBulkReadWrite(kPipe), STATUS_SUCCESS);
  EXPECT_EQ(reports_.seen.size(), 1u);
}

TEST_F(DeviceEventTest, CancelFromInsideTheCompletionDoesNotDeadlock) {
  reports_.cancelFromCompletion = device_.get();
  ASSERT_EQ(Wait(TRUE), STATUS_SUCCESS);
  sim_->PressButton();
  reports_.WaitFor(2);
  EXPECT_EQ(reports_.seen[1].first, STATUS_CANCELLED);
  // Cleared so that a report in the next wait would not cancel it. That wait starting at all shows
  // that the cancelled one has fully ended.
  reports_.cancelFromCompletion = nullptr;
  ASSERT_EQ(Wait(TRUE), STATUS_SUCCESS);
}

TEST_F(DeviceEventTest, DeviceGoneEndsTheWaitWithItsStatus) {
  ASSERT_EQ(Wait(TRUE), STATUS_SUCCESS);
  sim_->Unplug();
  reports_.WaitFor(1);
  EXPECT_EQ(reports_.seen[0].first, STATUS_DEVICE_NOT_CONNECTED);
}

TEST_F(DeviceEventTest, ReleasingTheDeviceEndsAWaitingRead) {
  ASSERT_EQ(Wait(TRUE), STATUS_SUCCESS);
  device_.reset();
  // Read without WaitFor: the cancelled completion must already have been delivered when the
  // device's release returns.
  ASSERT_EQ(reports_.seen.size(), 1u);
  EXPECT_EQ(reports_.seen[0].first, STATUS_CANCELLED);
}

TEST_F(DeviceEventTest, BadArgumentsAndOtherPipes) {
  EXPECT_EQ(device_->WaitOnDeviceEvent(kPipe, nullptr, 64, &Reports::Complete, &reports_, TRUE),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(device_->WaitOnDeviceEvent(kPipe, reports_.buffer, 0, &Reports::Complete, &reports_, TRUE),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(device_->WaitOnDeviceEvent(kPipe, reports_.buffer, 64, nullptr, &reports_, TRUE),
            STATUS_INVALID_PARAMETER);
  // This succeeds only if the three refused calls left no wait active; otherwise the device would
  // answer that it is busy.
  ASSERT_EQ(Wait(TRUE), STATUS_SUCCESS);
  EXPECT_EQ(device_->CancelBulkReadWrite(0), STATUS_SUCCESS);  // the data pipe: the wait goes on
  EXPECT_TRUE(device_->DeviceEventWaitActive());
  sim_->PressButton();
  // A report still arriving shows that the wait survived the cancel of the other pipe.
  reports_.WaitFor(1);
}

}  // namespace
