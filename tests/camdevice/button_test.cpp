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
    m_log.camera = &camera();
    streamclass::EnableDeviceEvent(&m_hwDeviceExtension, EVENTSETID_VIDCAP_QX_CAMERA, 0, [this] {
      std::lock_guard<std::mutex> guard(m_log.lock);
      ++m_signals;
    });
    ASSERT_EQ(m_library->WaitOnDeviceEvent(kEventPipe, camera().EventBuffer(), ORV_EVENT_BUFFER_BYTES,
                                           &CompletionLog::Complete, &m_log, TRUE),
              STATUS_SUCCESS);
  }

  void EnableEvent(BOOLEAN enable) {
    HW_EVENT_DESCRIPTOR descriptor{};
    descriptor.Enable = enable;
    EXPECT_EQ(CAMDEVICE_KsDeviceEventProc(&descriptor), STATUS_SUCCESS);
  }

  int Signals() {
    std::lock_guard<std::mutex> guard(m_log.lock);
    return m_signals;
  }

  CompletionLog m_log;
  int m_signals = 0;
};

TEST_F(ButtonTest, EveryPressedReportSignalsTheEnabledEventOnce) {
  EnableEvent(TRUE);
  m_sim->PressButton();
  m_log.WaitFor(1);
  EXPECT_EQ(Signals(), 1);
  EXPECT_EQ(camera().ButtonPressed(), 1);
  m_sim->RepeatButtonReport();
  m_log.WaitFor(2);
  EXPECT_EQ(Signals(), 2);
  m_sim->ReleaseButton();
  m_log.WaitFor(3);
  EXPECT_EQ(Signals(), 2);
  EXPECT_EQ(camera().ButtonPressed(), 0);
}

// The camera's own routine serves the library's wait; the signalled event tells the test a report was
// handled.
TEST_F(ButtonTest, CamerasRoutineServesTheWait) {
  m_library->CancelBulkReadWrite(kEventPipe);
  std::mutex lock;
  std::condition_variable changed;
  int signalled = 0;
  streamclass::ResetListeners();
  streamclass::EnableDeviceEvent(&m_hwDeviceExtension, EVENTSETID_VIDCAP_QX_CAMERA, 0, [&] {
    std::lock_guard<std::mutex> guard(lock);
    ++signalled;
    changed.notify_all();
  });
  EnableEvent(TRUE);
  ASSERT_EQ(m_library->WaitOnDeviceEvent(kEventPipe, camera().EventBuffer(), ORV_EVENT_BUFFER_BYTES,
                                         &OrvCameraDevice::DeviceEvent, &camera(), TRUE),
            STATUS_SUCCESS);
  m_sim->PressButton();
  m_sim->ReleaseButton();
  m_sim->PressButton();
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return signalled == 2; });
  }
  m_library->CancelBulkReadWrite(kEventPipe);
  streamclass::ResetListeners();
}

TEST_F(ButtonTest, DisabledEventOnlyFollowsTheButton) {
  EnableEvent(TRUE);
  EnableEvent(FALSE);
  m_sim->PressButton();
  m_log.WaitFor(1);
  EXPECT_EQ(Signals(), 0);
  EXPECT_EQ(camera().ButtonPressed(), 1);
}

TEST_F(ButtonTest, SnapshotModePressStartsATwoFrameStillAndReleaseArmsAgain) {
  camera().SnapshotMode(1);
  m_sim->PressButton();
  m_log.WaitFor(1);
  EXPECT_EQ(camera().SnapshotState(), eSnapshotInitiated);
  EXPECT_EQ(DriverTestAccess::m_nSnapshotFrames(camera()), 2);
  EXPECT_EQ(camera().ButtonPressed(), 0);
  EXPECT_EQ(DriverTestAccess::m_bSnapshotArmed(camera()), 0);
  // A second press while the still is in progress is refused; a release then does not arm.
  m_sim->RepeatButtonReport();
  m_sim->ReleaseButton();
  m_log.WaitFor(3);
  EXPECT_EQ(camera().SnapshotState(), eSnapshotInitiated);
  EXPECT_EQ(DriverTestAccess::m_bSnapshotArmed(camera()), 0);
  // As after a still that failed: idle, not armed; the release arms.
  camera().SnapshotState(eSnapshotIdle);
  m_sim->ReleaseButton();
  m_log.WaitFor(4);
  EXPECT_EQ(DriverTestAccess::m_bSnapshotArmed(camera()), 1);
  EXPECT_EQ(Signals(), 0);
}

TEST_F(ButtonTest, CancelEndsTheWaitWithCancelledAndIsIgnored) {
  EnableEvent(TRUE);
  m_sim->PressButton();
  m_log.WaitFor(1);
  ASSERT_EQ(m_library->CancelBulkReadWrite(kEventPipe), STATUS_SUCCESS);
  EXPECT_FALSE(m_library->DeviceEventWaitActive());
  m_log.WaitFor(2);
  EXPECT_EQ(m_log.statuses.back(), STATUS_CANCELLED);
  EXPECT_EQ(Signals(), 1);
  EXPECT_EQ(camera().ButtonPressed(), 1);
}

TEST_F(ButtonTest, UnpluggedDeviceEndsTheWaitWithoutAReport) {
  // A press taken for a still leaves the button unpressed and the press in the buffer.
  camera().SnapshotMode(1);
  m_sim->PressButton();
  m_log.WaitFor(1);
  ASSERT_EQ(camera().EventBuffer()[0], 1);
  ASSERT_EQ(camera().ButtonPressed(), 0);
  camera().SnapshotMode(0);
  EnableEvent(TRUE);
  m_sim->Unplug();
  m_log.WaitFor(2);
  EXPECT_EQ(m_log.statuses[1], STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(Signals(), 0);
  EXPECT_EQ(camera().ButtonPressed(), 0);
}

TEST_F(ButtonTest, ReportWithoutABufferIsIgnored) {
  m_library->CancelBulkReadWrite(kEventPipe);
  // A camera whose start-up got no memory for the buffer: its allocation follows the camera object's, the
  // still event's and the image-processing context's.
  CAMDEVICE_AllocateCamera(m_context, 0, nullptr);
  pool::FailNthAllocation(4);
  ASSERT_EQ(CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor()), STATUS_SUCCESS);
  pool::ClearFailures();
  ASSERT_EQ(camera().EventBuffer(), nullptr);
  m_log.camera = &camera();
  EnableEvent(TRUE);
  camera().OnDeviceEvent();
  EXPECT_EQ(OrvCameraDevice::DeviceEvent(m_context, &camera(), STATUS_SUCCESS), STATUS_SUCCESS);
  EXPECT_EQ(OrvCameraDevice::DeviceEvent(m_context, nullptr, STATUS_SUCCESS), STATUS_SUCCESS);
  EXPECT_EQ(camera().ButtonPressed(), 0);
  EXPECT_EQ(Signals(), 0);
}

TEST_F(ButtonTest, EventProcWithoutACameraSucceeds) {
  g_pDeviceContext = nullptr;
  HW_EVENT_DESCRIPTOR descriptor{};
  descriptor.Enable = TRUE;
  EXPECT_EQ(CAMDEVICE_KsDeviceEventProc(&descriptor), STATUS_SUCCESS);
  EXPECT_EQ(DriverTestAccess::m_bEventEnabled(camera()), 0);
  g_pDeviceContext = m_context;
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
