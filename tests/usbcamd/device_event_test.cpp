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

struct Reports {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<NTSTATUS, UCHAR>> seen;
  UCHAR buffer[64] = {};
  usbcamd::Device* cancelFromCompletion = nullptr;

  static NTSTATUS Complete(PVOID, PVOID context, NTSTATUS status) {
    auto* reports = static_cast<Reports*>(context);
    if (reports->cancelFromCompletion && status == STATUS_SUCCESS)
      reports->cancelFromCompletion->CancelBulkReadWrite(kPipe);
    std::lock_guard<std::mutex> guard(reports->lock);
    reports->seen.emplace_back(status, reports->buffer[0]);
    reports->changed.notify_all();
    return status;
  }

  void WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return seen.size() >= count; });
  }
};

class DeviceEventTest : public orvcam_test::PlatformTest {
 protected:
  void SetUp() override {
    orvcam_test::PlatformTest::SetUp();
    m_sim = std::make_unique<sim::SimCamera>();
    m_device = std::make_unique<usbcamd::Device>(m_sim.get(), 16);
  }
  void TearDown() override {
    m_device.reset();
    m_sim.reset();
    orvcam_test::PlatformTest::TearDown();
  }
  NTSTATUS Wait(BOOLEAN loopBack) {
    return m_device->WaitOnDeviceEvent(kPipe, m_reports.buffer, sizeof m_reports.buffer, &Reports::Complete,
                                       &m_reports, loopBack);
  }

  std::unique_ptr<sim::SimCamera> m_sim;
  std::unique_ptr<usbcamd::Device> m_device;
  Reports m_reports;
};

TEST_F(DeviceEventTest, LoopBackHandsOverEveryReportThenTheCancel) {
  ASSERT_EQ(Wait(TRUE), STATUS_SUCCESS);
  EXPECT_EQ(Wait(TRUE), STATUS_DEVICE_BUSY);
  m_sim->PressButton();
  m_sim->ReleaseButton();
  m_sim->PressButton();
  m_reports.WaitFor(3);
  EXPECT_EQ(m_device->CancelBulkReadWrite(kPipe), STATUS_SUCCESS);
  m_reports.WaitFor(4);
  using Seen = std::vector<std::pair<NTSTATUS, UCHAR>>;
  EXPECT_EQ(m_reports.seen,
            (Seen{{STATUS_SUCCESS, 1}, {STATUS_SUCCESS, 0}, {STATUS_SUCCESS, 1}, {STATUS_CANCELLED, 1}}));
  EXPECT_FALSE(m_device->DeviceEventWaitActive());
  // A new wait may begin after the old one ended.
  ASSERT_EQ(Wait(TRUE), STATUS_SUCCESS);
  EXPECT_EQ(m_device->CancelBulkReadWrite(kPipe), STATUS_SUCCESS);
  m_reports.WaitFor(5);
}

TEST_F(DeviceEventTest, WithoutLoopBackOneReportEndsTheWait) {
  ASSERT_EQ(Wait(FALSE), STATUS_SUCCESS);
  m_sim->PressButton();
  m_reports.WaitFor(1);
  m_sim->ReleaseButton();
  EXPECT_EQ(m_device->CancelBulkReadWrite(kPipe), STATUS_SUCCESS);
  EXPECT_EQ(m_reports.seen.size(), 1u);
}

TEST_F(DeviceEventTest, CancelFromInsideTheCompletionDoesNotDeadlock) {
  m_reports.cancelFromCompletion = m_device.get();
  ASSERT_EQ(Wait(TRUE), STATUS_SUCCESS);
  m_sim->PressButton();
  m_reports.WaitFor(2);
  EXPECT_EQ(m_reports.seen[1].first, STATUS_CANCELLED);
  m_reports.cancelFromCompletion = nullptr;
  ASSERT_EQ(Wait(TRUE), STATUS_SUCCESS);
}

TEST_F(DeviceEventTest, DeviceGoneEndsTheWaitWithItsStatus) {
  ASSERT_EQ(Wait(TRUE), STATUS_SUCCESS);
  m_sim->Unplug();
  m_reports.WaitFor(1);
  EXPECT_EQ(m_reports.seen[0].first, STATUS_DEVICE_NOT_CONNECTED);
}

TEST_F(DeviceEventTest, ReleasingTheDeviceEndsAWaitingRead) {
  ASSERT_EQ(Wait(TRUE), STATUS_SUCCESS);
  m_device.reset();
  ASSERT_EQ(m_reports.seen.size(), 1u);
  EXPECT_EQ(m_reports.seen[0].first, STATUS_CANCELLED);
}

TEST_F(DeviceEventTest, BadArgumentsAndOtherPipes) {
  EXPECT_EQ(m_device->WaitOnDeviceEvent(kPipe, nullptr, 64, &Reports::Complete, &m_reports, TRUE),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(m_device->WaitOnDeviceEvent(kPipe, m_reports.buffer, 0, &Reports::Complete, &m_reports, TRUE),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(m_device->WaitOnDeviceEvent(kPipe, m_reports.buffer, 64, nullptr, &m_reports, TRUE),
            STATUS_INVALID_PARAMETER);
  ASSERT_EQ(Wait(TRUE), STATUS_SUCCESS);
  EXPECT_EQ(m_device->CancelBulkReadWrite(0), STATUS_SUCCESS);  // the data pipe: the wait goes on
  EXPECT_TRUE(m_device->DeviceEventWaitActive());
  m_sim->PressButton();
  m_reports.WaitFor(1);
}

}  // namespace
