// A still and a dynamic zoom carried out on the worker thread against the simulated camera: what the chip is
// told during and after them, how they end when a step fails, when the stream stops or the device goes away,
// or when no frames come; and the work blocks that carry them.
#include "streaming_fixture.h"
#include "support/driver_test_access.h"

namespace {

// Drives stills and zooms end to end: a request on the camera object sets a state, fed frames move
// it on until a work block is queued, and the worker thread pauses the pipe, changes the chip's
// window and restarts the stream. The tests meet that thread at two points, WaitForResumes for a
// still under way and WaitIdle for work that has ended, and then compare the driver's fields with
// the simulated chip. Some set the state by hand or call the operation directly, which needs no
// frames.
constexpr ULONG kFullFrameBytes = 640 * 480;
constexpr ULONG kCompressedFrameBytes = 5000;

class SnapshotTest : public StreamingCameraTest {
 protected:
  // Requests a still and lets the next frame start and end make it pending and queue it; returns once the
  // still has restarted the stream at full size.
  void BeginStill(int frames) {
    ASSERT_EQ(camera().InitiateSnapshot(frames), STATUS_SUCCESS);
    FeedFrame(kCompressedFrameBytes);
    // The count is the pipe's total, so this helper fits only the first still after a fresh start;
    // a later one would return at once on the earlier restarts.
    pipe().WaitForResumes(1);
  }
};

// The window and compression value are those expected once the still is over: 160x120 at factor 0
// goes back to a 640x480 window, 320x240 at factor 1 to a 320x240 one.
struct StillCase {
  int width, height, factor;
  LONG windowWidth, windowHeight;
  UCHAR compressionValue;
};

TEST_F(SnapshotTest, StillTakesFullSizeUncompressedFramesAndRestoresTheWindow) {
  const StillCase cases[] = {
      {160, 120, 0, 640, 480, 0x83},
      {320, 240, 1, 320, 240, 0x03},
  };
  for (const StillCase& c : cases) {
    SCOPED_TRACE(c.width);
    Stream(c.width, c.height, c.factor, 3);
    BeginStill(2);
    EXPECT_EQ(camera().SnapshotState(), eSnapshotAcquiring);
    EXPECT_EQ(m_sim->CompressionValue(), 0);
    EXPECT_EQ(m_sim->CaptureInformation()[4], 640);
    EXPECT_EQ(m_sim->CaptureInformation()[5], 480);
    EXPECT_FALSE(m_sim->LedOn());
    EXPECT_TRUE(m_sim->Reading());

    // Frames of the still reach the application marked as stills, uncompressed; a short one is dropped.
    EXPECT_EQ(FeedFrame(1000), 0u);
    EXPECT_EQ(FeedFrame(kFullFrameBytes), ORV_FRAME_HEADER_SIZE + kFullFrameBytes);
    EXPECT_EQ(m_out[2], 0);
    EXPECT_EQ(m_out[3], 1);
    EXPECT_EQ(Le16(&m_out[4]), 640);
    FeedFrame(kFullFrameBytes);
    workqueue::WaitIdle();

    EXPECT_EQ(camera().SnapshotState(), eSnapshotIdle);
    EXPECT_EQ(DriverTestAccess::m_bSnapshotArmed(camera()), 1);
    EXPECT_EQ(DriverTestAccess::m_nWidth(camera()), c.windowWidth);
    EXPECT_EQ(DriverTestAccess::m_nHeight(camera()), c.windowHeight);
    EXPECT_EQ(DriverTestAccess::m_nCompressionRatio(camera()), 8);
    EXPECT_EQ(m_sim->CompressionValue(), c.compressionValue);
    EXPECT_EQ(m_sim->CaptureInformation()[4], c.windowWidth);
    EXPECT_EQ(m_sim->CaptureInformation()[5], c.windowHeight);
    EXPECT_TRUE(m_sim->LedOn());
    EXPECT_TRUE(m_sim->Reading());
    // One pause and restart to go to full size, and one more to go back to the window.
    EXPECT_EQ(pipe().Pauses(), 2);
    EXPECT_EQ(pipe().Resumes(), 2);
    // The pipe counts and the still's state must start afresh for the next case, or BeginStill
    // would not wait for that case's own restart.
    Detach();
    SetUp();
  }
}

TEST_F(SnapshotTest, OneFrameStillEndsAfterOneFrame) {
  Stream(320, 240, 1, 3);
  BeginStill(1);
  FeedFrame(kFullFrameBytes);
  workqueue::WaitIdle();
  EXPECT_EQ(camera().SnapshotState(), eSnapshotIdle);
  EXPECT_EQ(DriverTestAccess::m_nWidth(camera()), 320);
}

TEST_F(SnapshotTest, RequestsOfAStill) {
  Stream(320, 240, 1, 3);
  EXPECT_EQ(camera().InitiateSnapshot(0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(camera().InitiateSnapshot(-3), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(camera().SnapshotState(), eSnapshotIdle);
  // A request for more than two frames is accepted but cut to two.
  EXPECT_EQ(camera().InitiateSnapshot(5), STATUS_SUCCESS);
  EXPECT_EQ(DriverTestAccess::m_nSnapshotFrames(camera()), 2);
  EXPECT_EQ(camera().InitiateSnapshot(1), STATUS_UNSUCCESSFUL);
  // Setting the state by hand skips the normal end of a still, which is what arms the next one, so
  // being idle is not enough for the request below.
  camera().SnapshotState(eSnapshotIdle);
  EXPECT_EQ(camera().InitiateSnapshot(1), STATUS_UNSUCCESSFUL);  // not armed again yet
}

TEST_F(SnapshotTest, StreamStoppingUnderTheStillEndsItLikeACompletedOne) {
  Stream(320, 240, 1, 3);
  BeginStill(2);
  FeedFrame(kFullFrameBytes);
  ASSERT_EQ(m_library->StopCapture(), STATUS_SUCCESS);
  workqueue::WaitIdle();
  EXPECT_EQ(camera().SnapshotState(), eSnapshotIdle);
  EXPECT_EQ(DriverTestAccess::m_bSnapshotArmed(camera()), 1);
  EXPECT_EQ(DriverTestAccess::m_nWidth(camera()), 320);
  EXPECT_EQ(m_sim->CaptureInformation()[4], 320);
  EXPECT_EQ(m_sim->CompressionValue(), 0x03);
  // The window and compression are restored as after a full still, but reading is not started
  // again because the capture has been stopped.
  EXPECT_FALSE(m_sim->Reading());
  EXPECT_FALSE(m_library->CaptureRunning());
}

TEST_F(SnapshotTest, StillWithoutFramesEndsAfterTheBound) {
  // The bound is shortened before the still begins, since no frame will come and the worker waits
  // for all of it.
  OrvCameraDevice::s_nSnapshotWaitMs = 20;
  Stream(320, 240, 1, 3);
  BeginStill(2);
  workqueue::WaitIdle();
  EXPECT_EQ(camera().SnapshotState(), eSnapshotIdle);
  EXPECT_EQ(DriverTestAccess::m_bSnapshotArmed(camera()), 1);
  EXPECT_EQ(DriverTestAccess::m_nWidth(camera()), 320);
  EXPECT_EQ(m_sim->CompressionValue(), 0x03);
  EXPECT_TRUE(m_sim->Reading());
  EXPECT_EQ(pipe().Resumes(), 2);
}

TEST_F(SnapshotTest, DeviceGoneDuringTheStillEndsItWithoutRestoring) {
  Stream(320, 240, 1, 3);
  BeginStill(2);
  // The unplugging has to come first: stopping the capture of a connected camera ends the still
  // with a restore to 320, as the test of the stopping stream shows.
  m_sim->Unplug();
  m_library->StopCapture();
  workqueue::WaitIdle();
  EXPECT_EQ(camera().SnapshotState(), eSnapshotIdle);
  EXPECT_EQ(DriverTestAccess::m_nWidth(camera()), 640);
}

// A frame counted by a still that ended early does not end the next still's wait.
TEST_F(SnapshotTest, NextStillWaitsForItsOwnFrames) {
  OrvCameraDevice::s_nSnapshotWaitMs = 20;
  Stream(320, 240, 1, 3);
  BeginStill(1);
  workqueue::WaitIdle();
  // The still ended without its frame; a late frame is counted as the still ends.
  ASSERT_EQ(DriverTestAccess::m_nSnapshotCount(camera()), 0);
  // Back to acquiring by hand, so that the frame is counted while no still is waiting for it.
  camera().SnapshotState(eSnapshotAcquiring);
  FeedFrame(kFullFrameBytes);
  camera().SnapshotState(eSnapshotIdle);
  // With 20 ms still in force, the second still could run out of time before the check that it is
  // acquiring.
  OrvCameraDevice::ResetSnapshotWaitBound();
  ASSERT_EQ(camera().InitiateSnapshot(1), STATUS_SUCCESS);
  FeedFrame(kCompressedFrameBytes);
  // The first still restarted the pipe twice, at full size and on restoring, so the third restart
  // is the second still reaching full size.
  pipe().WaitForResumes(3);
  EXPECT_EQ(camera().SnapshotState(), eSnapshotAcquiring);
  FeedFrame(kFullFrameBytes);
  workqueue::WaitIdle();
  EXPECT_EQ(camera().SnapshotState(), eSnapshotIdle);
}

// A still stops reading twice, with the same request and value. A fault present from the start
// hits the first stop; only one added while acquiring reaches the second.
enum class FaultTime { kBeforeTheStill, kWhileAcquiring };

struct StillFaultCase {
  const char* name;
  UCHAR request;
  int value;
  FaultTime when;
  UCHAR armed;
  LONG windowWidth;
  UCHAR compressionValue;
  int pauses;
};

TEST_F(SnapshotTest, FailedStepEndsTheStillAsItsStepSays) {
  // The rows fail one step later each time. Until the first stop has succeeded the window stays at
  // 320; after that the failure leaves the full 640 without compression. Only the last row, whose
  // still got its frame, arms the next still.
  const StillFaultCase cases[] = {
      {"capture information save", VREQ_CAPTURE_INFO, -1, FaultTime::kBeforeTheStill, 0, 320, 0x03, 0},
      {"stop of reading", VREQ_READING, 0, FaultTime::kBeforeTheStill, 0, 320, 0x03, 1},
      {"restart at full size", VREQ_READING, 1, FaultTime::kBeforeTheStill, 0, 640, 0x00, 1},
      {"stop after the still", VREQ_READING, 0, FaultTime::kWhileAcquiring, 1, 640, 0x00, 2},
  };
  for (const StillFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Stream(320, 240, 1, 3);
    // Added after Stream, so that the fault meets the still's requests and not those that start
    // the stream.
    if (c.when == FaultTime::kBeforeTheStill)
      m_sim->AddRequestFault(Fault(c.request, c.value, sim::RequestFaultKind::kStall));
    // BeginStill is not used here, because it waits without a time limit for a restart that a
    // still failing early may never make.
    ASSERT_EQ(camera().InitiateSnapshot(1), STATUS_SUCCESS);
    FeedFrame(kCompressedFrameBytes);
    if (c.when == FaultTime::kWhileAcquiring) {
      pipe().WaitForResumes(1);
      m_sim->AddRequestFault(Fault(c.request, c.value, sim::RequestFaultKind::kStall));
      FeedFrame(kFullFrameBytes);
    }
    workqueue::WaitIdle();
    EXPECT_EQ(camera().SnapshotState(), eSnapshotIdle);
    EXPECT_EQ(DriverTestAccess::m_bSnapshotArmed(camera()), c.armed);
    EXPECT_EQ(DriverTestAccess::m_nWidth(camera()), c.windowWidth);
    EXPECT_EQ(m_sim->CompressionValue(), c.compressionValue);
    EXPECT_EQ(pipe().Pauses(), c.pauses);
    EXPECT_EQ(DriverTestAccess::m_nLEDState(camera()), 1);
    Detach();
    SetUp();
  }
}

TEST_F(SnapshotTest, WithoutTheLibraryInterfaceOrEventTheStillEndsAtOnce) {
  Stream(320, 240, 1, 3);
  m_context->pUsbcamdInterface = nullptr;
  camera().SnapshotState(eSnapshotPending);
  // Runs on the test's own thread, so the result can be checked without waiting for the worker.
  camera().PerformSnapshotOperation();
  EXPECT_EQ(camera().SnapshotState(), eSnapshotIdle);

  m_context->pUsbcamdInterface = &m_context->UsbcamdInterface;
  m_context->UsbcamdInterface.Interface.Version = 0;
  camera().SnapshotState(eSnapshotPending);
  camera().PerformSnapshotOperation();
  EXPECT_EQ(camera().SnapshotState(), eSnapshotIdle);
  m_context->UsbcamdInterface.Interface.Version = USBCAMD_VERSION_201;

  EXPECT_TRUE(VendorRequests().empty());
}

// A camera whose still event the pool refused (the allocation after the camera object's own) ends a still
// at once.
TEST_F(SnapshotTest, WithoutTheStillEventTheStillEndsAtOnce) {
  // The adapter is released before the camera and created again only after the failure is cleared,
  // so the allocations being counted are the camera's alone.
  ADAPTER_AllocateAdapter(m_context, 0);
  CAMDEVICE_AllocateCamera(m_context, 0, nullptr);
  pool::FailNthAllocation(2);
  ASSERT_EQ(CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor()), STATUS_SUCCESS);
  pool::ClearFailures();
  ASSERT_EQ(ADAPTER_AllocateAdapter(m_context, 1), STATUS_SUCCESS);
  ASSERT_EQ(DriverTestAccess::m_pSnapshotEvent(camera()), nullptr);
  // Requests sent while the camera was created would otherwise make the last check fail.
  m_sim->ClearRequestLog();
  camera().SnapshotState(eSnapshotPending);
  camera().PerformSnapshotOperation();
  EXPECT_EQ(camera().SnapshotState(), eSnapshotIdle);
  EXPECT_TRUE(VendorRequests().empty());
}

TEST_F(SnapshotTest, WorkBlockThatCannotBeAllocatedAbandonsTheStillOrZoom) {
  Stream(320, 240, 1, 3);
  camera().SnapshotState(eSnapshotPending);
  // Makes the very next allocation fail, which is the work block; it is set again below for the
  // zoom.
  pool::FailNthAllocation(1);
  stream().QueueSnapshotWorkItem();
  EXPECT_EQ(camera().SnapshotState(), eSnapshotIdle);
  camera().ZoomState(eZoomPending);
  pool::FailNthAllocation(1);
  stream().QueueZoomWorkItem();
  EXPECT_EQ(camera().ZoomState(), eZoomIdle);
  workqueue::WaitIdle();
  // No pause shows that neither operation ran, so the idle states come from the failed queueing
  // itself.
  EXPECT_EQ(pipe().Pauses(), 0);
}

// ---- Dynamic zoom ----

class ZoomTest : public StreamingCameraTest {};

TEST_F(ZoomTest, ZoomChangesTheWindowBetweenFramesAndCentresIt) {
  Stream(160, 120, 0, 3);
  camera().InitiateDynamicZoom(160, 120, 2);
  // The request only marks the zoom as initiated; it takes this frame to make it pending and queue
  // the work block.
  FeedFrame(kCompressedFrameBytes);
  workqueue::WaitIdle();
  EXPECT_EQ(camera().ZoomState(), eZoomIdle);
  EXPECT_EQ(DriverTestAccess::m_nWidth(camera()), 160);
  EXPECT_EQ(DriverTestAccess::m_nHeight(camera()), 120);
  EXPECT_EQ(DriverTestAccess::m_bQuarterSize(camera()), 0);
  sim::CaptureInfo info = m_sim->CaptureInformation();
  EXPECT_EQ(info[4], 160);
  EXPECT_EQ(info[5], 120);
  EXPECT_EQ(m_sim->CompressionValue(), 0x03);
  // Centring 160x120 in 640x480 gives (640 - 160) / 2 = 240 columns and (480 - 120) / 2 = 180
  // rows; the registers hold 4 and 2 more than that.
  EXPECT_EQ(m_sim->SensorRegister(SENSOR_REG_COLUMN_LOW), 244);
  EXPECT_EQ(m_sim->SensorRegister(SENSOR_REG_ROW_LOW), 182);
  EXPECT_TRUE(m_sim->Reading());
  EXPECT_EQ(pipe().Pauses(), 1);
  EXPECT_EQ(pipe().Resumes(), 1);
}

TEST_F(ZoomTest, FailedWindowChangeSkipsTheCentringAndRestartsTheStream) {
  Stream(160, 120, 0, 3);
  m_sim->AddRequestFault(Fault(VREQ_CAPTURE_INFO, -1, sim::RequestFaultKind::kStall));
  camera().InitiateDynamicZoom(160, 120, 1);
  FeedFrame(kCompressedFrameBytes);
  workqueue::WaitIdle();
  EXPECT_EQ(camera().ZoomState(), eZoomIdle);
  for (const sim::LoggedRequest& request : VendorRequests())
    EXPECT_NE(request.setup.bRequest, VREQ_SENSOR_REGISTER);
  // The restart must follow a failed change as well, or the stream would stay stopped.
  EXPECT_EQ(pipe().Resumes(), 1);
  EXPECT_TRUE(m_sim->Reading());
}

TEST_F(ZoomTest, WithoutThePipeStateEntryTheZoomIsLost) {
  Stream(160, 120, 0, 3);
  m_context->UsbcamdInterface.USBCAMD_SetIsoPipeState = nullptr;
  camera().InitiateDynamicZoom(160, 120, 2);
  FeedFrame(kCompressedFrameBytes);
  workqueue::WaitIdle();
  EXPECT_EQ(camera().ZoomState(), eZoomIdle);
  // The zoom gives up before its first request, so the window stays at the 640 of factor 0, and
  // the state still returns to idle.
  EXPECT_EQ(DriverTestAccess::m_nWidth(camera()), 640);
  EXPECT_TRUE(VendorRequests().empty());
}

TEST_F(ZoomTest, EachQueuedBlockRunsTheZoomOnce) {
  Stream(160, 120, 0, 3);
  camera().InitiateDynamicZoom(160, 120, 1);
  // Pending is set by hand because a fed frame would queue a block of its own and make the counts
  // three.
  camera().ZoomState(eZoomPending);
  stream().QueueZoomWorkItem();
  stream().QueueZoomWorkItem();
  workqueue::WaitIdle();
  EXPECT_EQ(pipe().Pauses(), 2);
  EXPECT_EQ(pipe().Resumes(), 2);
  // The factor names a target and not a step: running factor 1 twice gives 320, the same as once.
  EXPECT_EQ(DriverTestAccess::m_nWidth(camera()), 320);
  EXPECT_EQ(camera().ZoomState(), eZoomIdle);
}

// Holds the worker thread until the test opens it, so that a test can act while a work block waits.
struct WorkerGate {
  KEVENT open;
  WORK_QUEUE_ITEM item;
  // The queued item keeps a pointer to this object, so the gate must stay in place until the
  // worker is past it, and Open must come before WaitIdle, which would otherwise never return.
  WorkerGate() {
    // A notification event stays set, so Open also works when the worker has not yet reached its
    // wait.
    KeInitializeEvent(&open, NotificationEvent, FALSE);
    ExInitializeWorkItem(
        &item,
        [](PVOID gate) {
          KeWaitForSingleObject(&static_cast<WorkerGate*>(gate)->open, Executive, KernelMode, FALSE, nullptr);
        },
        this);
    ExQueueWorkItem(&item, DelayedWorkQueue);
  }
  void Open() { KeSetEvent(&open, 0, FALSE); }
};

TEST_F(ZoomTest, NewRequestWhileTheZoomIsQueuedChangesWhatItDoes) {
  Stream(160, 120, 0, 3);
  // Made before the frame is fed, so that its item is queued ahead of the zoom's block.
  WorkerGate gate;
  camera().InitiateDynamicZoom(160, 120, 1);
  FeedFrame(kCompressedFrameBytes);
  // Checks up to Open must not leave the test early, as ASSERT would, because the gate would be
  // destroyed while the worker waits on it.
  EXPECT_EQ(camera().ZoomState(), eZoomPending);
  camera().InitiateDynamicZoom(160, 120, 2);
  EXPECT_EQ(camera().ZoomState(), eZoomInitiated);
  gate.Open();
  workqueue::WaitIdle();
  // The block reads the factor when it runs, not when it is queued: factor 2 gives 160, where the
  // first request would have given 320.
  EXPECT_EQ(DriverTestAccess::m_nWidth(camera()), 160);
  EXPECT_EQ(camera().ZoomState(), eZoomIdle);
}

}  // namespace
