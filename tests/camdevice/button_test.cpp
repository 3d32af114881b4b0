// The snapshot button over the library's wait on the interrupt pipe: KS events to the client that enabled
// them, stills in snapshot mode, the end of the wait, and reports that arrive without a buffer.
#include "sim_camera_fixture.h"
#include "support/driver_test_access.h"

namespace {

// Forwards every completion to the camera's routine and records its status, so that a test can wait for the
// reports it caused.
struct CompletionLog {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<NTSTATUS> statuses;
  OrvCameraDevice* camera = nullptr;

  static NTSTATUS Complete(PVOID deviceContext, PVOID context, NTSTATUS status) {
    auto* log = static_cast<CompletionLog*>(context);
    OrvCameraDevice::DeviceEvent(deviceContext, log->camera, status);
    std::lock_guard<std::mutex> guard(log->lock);
    log->statuses.push_back(status);
    log->changed.notify_all();
    return status;
  }

  void WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return statuses.size() >= count; });
  }
};

class ButtonTest : public SimCameraTest {
 protected:
  void SetUp() override {
    SimCameraTest::SetUp();
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    log_.camera = &camera();
    streamclass::EnableDeviceEvent(&hwDeviceExtension_, EVENTSETID_VIDCAP_QX_CAMERA, 0, [this] {
      std::lock_guard<std::mutex> guard(log_.lock);
      ++signals_;
    });
    ASSERT_EQ(library_->WaitOnDeviceEvent(kEventPipe, DriverTestAccess::m_pEventBuffer(camera()),
                                          ORV_EVENT_BUFFER_BYTES, &CompletionLog::Complete, &log_, TRUE),
              STATUS_SUCCESS);
  }

  void EnableEvent(BOOLEAN enable) {
    HW_EVENT_DESCRIPTOR descriptor{};
    descriptor.Enable = enable;
    EXPECT_EQ(CAMDEVICE_KsDeviceEventProc(&descriptor), STATUS_SUCCESS);
  }

  int Signals() {
    std::lock_guard<std::mutex> guard(log_.lock);
    return signals_;
  }

  CompletionLog log_;
  int signals_ = 0;
};

TEST_F(ButtonTest, EveryPressedReportSignalsTheEnabledEventOnce) {
  EnableEvent(TRUE);
  sim_->PressButton();
  log_.WaitFor(1);
  EXPECT_EQ(Signals(), 1);
  EXPECT_EQ(camera().ButtonPressed(), 1);
  sim_->RepeatButtonReport();
  log_.WaitFor(2);
  EXPECT_EQ(Signals(), 2);
  sim_->ReleaseButton();
  log_.WaitFor(3);
  EXPECT_EQ(Signals(), 2);
  EXPECT_EQ(camera().ButtonPressed(), 0);
}

// The camera's own routine serves the library's wait; the signalled event tells the test a report was
// handled.
TEST_F(ButtonTest, CamerasRoutineServesTheWait) {
  library_->CancelBulkReadWrite(kEventPipe);
  std::mutex lock;
  std::condition_variable changed;
  int signalled = 0;
  streamclass::ResetListeners();
  streamclass::EnableDeviceEvent(&hwDeviceExtension_, EVENTSETID_VIDCAP_QX_CAMERA, 0, [&] {
    std::lock_guard<std::mutex> guard(lock);
    ++signalled;
    changed.notify_all();
  });
  EnableEvent(TRUE);
  ASSERT_EQ(
      library_->WaitOnDeviceEvent(kEventPipe, DriverTestAccess::m_pEventBuffer(camera()),
                                  ORV_EVENT_BUFFER_BYTES, &OrvCameraDevice::DeviceEvent, &camera(), TRUE),
      STATUS_SUCCESS);
  sim_->PressButton();
  sim_->ReleaseButton();
  sim_->PressButton();
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return signalled == 2; });
  }
  library_->CancelBulkReadWrite(kEventPipe);
  streamclass::ResetListeners();
}

TEST_F(ButtonTest, DisabledEventOnlyFollowsTheButton) {
  EnableEvent(TRUE);
  EnableEvent(FALSE);
  sim_->PressButton();
  log_.WaitFor(1);
  EXPECT_EQ(Signals(), 0);
  EXPECT_EQ(camera().ButtonPressed(), 1);
}

TEST_F(ButtonTest, SnapshotModePressStartsATwoFrameStillAndReleaseArmsAgain) {
  camera().SnapshotMode(1);
  sim_->PressButton();
  log_.WaitFor(1);
  EXPECT_EQ(camera().SnapshotState(), eSnapshotInitiated);
  EXPECT_EQ(DriverTestAccess::m_nSnapshotFrames(camera()), 2);
  EXPECT_EQ(camera().ButtonPressed(), 0);
  EXPECT_EQ(DriverTestAccess::m_bSnapshotArmed(camera()), 0);
  // A second press while the still is in progress is refused; a release then does not arm.
  sim_->RepeatButtonReport();
  sim_->ReleaseButton();
  log_.WaitFor(3);
  EXPECT_EQ(camera().SnapshotState(), eSnapshotInitiated);
  EXPECT_EQ(DriverTestAccess::m_bSnapshotArmed(camera()), 0);
  // As after a still that failed: idle, not armed; the release arms.
  camera().SnapshotState(eSnapshotIdle);
  sim_->ReleaseButton();
  log_.WaitFor(4);
  EXPECT_EQ(DriverTestAccess::m_bSnapshotArmed(camera()), 1);
  EXPECT_EQ(Signals(), 0);
}

TEST_F(ButtonTest, CancelEndsTheWaitWithCancelledAndIsIgnored) {
  EnableEvent(TRUE);
  sim_->PressButton();
  log_.WaitFor(1);
  ASSERT_EQ(library_->CancelBulkReadWrite(kEventPipe), STATUS_SUCCESS);
  EXPECT_FALSE(library_->DeviceEventWaitActive());
  log_.WaitFor(2);
  EXPECT_EQ(log_.statuses.back(), STATUS_CANCELLED);
  EXPECT_EQ(Signals(), 1);
  EXPECT_EQ(camera().ButtonPressed(), 1);
}

TEST_F(ButtonTest, UnpluggedDeviceEndsTheWaitWithoutAReport) {
  EnableEvent(TRUE);
  DriverTestAccess::m_pEventBuffer(camera())[0] = 1;  // a stale press in the buffer
  sim_->Unplug();
  log_.WaitFor(1);
  EXPECT_EQ(log_.statuses[0], STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(Signals(), 0);
  EXPECT_EQ(camera().ButtonPressed(), 0);
}

TEST_F(ButtonTest, ReportWithoutABufferIsIgnored) {
  library_->CancelBulkReadWrite(kEventPipe);
  ExFreePool(DriverTestAccess::m_pEventBuffer(camera()));
  DriverTestAccess::m_pEventBuffer(camera()) = nullptr;
  EnableEvent(TRUE);
  camera().OnDeviceEvent();
  EXPECT_EQ(OrvCameraDevice::DeviceEvent(context_, &camera(), STATUS_SUCCESS), STATUS_SUCCESS);
  EXPECT_EQ(OrvCameraDevice::DeviceEvent(context_, nullptr, STATUS_SUCCESS), STATUS_SUCCESS);
  EXPECT_EQ(camera().ButtonPressed(), 0);
  EXPECT_EQ(Signals(), 0);
}

TEST_F(ButtonTest, EventProcWithoutACameraSucceeds) {
  g_pDeviceContext = nullptr;
  HW_EVENT_DESCRIPTOR descriptor{};
  descriptor.Enable = TRUE;
  EXPECT_EQ(CAMDEVICE_KsDeviceEventProc(&descriptor), STATUS_SUCCESS);
  EXPECT_EQ(DriverTestAccess::m_bEventEnabled(camera()), 0);
  g_pDeviceContext = context_;
  EXPECT_EQ(CAMDEVICE_KsDeviceEventProc(nullptr), STATUS_SUCCESS);
}

TEST_F(ButtonTest, EventSetDeclaresTheButtonEvent) {
  EXPECT_EQ(QX_CAMERA_EventSet[0].Set, &EVENTSETID_VIDCAP_QX_CAMERA);
  EXPECT_EQ(QX_CAMERA_EventSet[0].EventsCount, 1u);
  EXPECT_EQ(QX_CAMERA_EventItems[0].EventId, 0u);
  EXPECT_EQ(QX_CAMERA_EventItems[0].DataInput, sizeof(KSEVENTDATA));
  EXPECT_EQ(QX_CAMERA_EventItems[0].AddHandler, nullptr);
}

}  // namespace
