// The library's data pipe with the driver's packet and frame callbacks over the simulated camera, the driver
// loaded through its entry: frames in
// order and whole, both callback tables, isochronous and bulk, dropped frames, stops while the worker
// restarts the pipe, unplugging mid-frame, the button's event.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "streaming_fixture.h"
#include "support/driver_test_access.h"

namespace {

// An OBYR frame of 160x120 as the application receives it.
constexpr ULONG kFrame160 = ORV_FRAME_HEADER_SIZE + 160u * 120u;

ORV_FRAME_HEADER HeaderOf(const streamclass::Frame& frame) {
  ORV_FRAME_HEADER header{};
  std::memcpy(&header, frame.data.data(), sizeof header);
  return header;
}

// The window's start as the simulated sensor holds it.
ULONG SensorStart(const sim::SimCamera& camera, UCHAR high, UCHAR low) {
  return static_cast<ULONG>(camera.SensorRegister(high) & 0xFF) << 8 | (camera.SensorRegister(low) & 0xFF);
}

// Reads `count` frames of a raw Bayer window and checks each against the camera's frame of that number.
void ExpectConsecutiveRawFrames(const sim::SimCamera& camera, streamclass::CameraDevice& device,
                                const sim::CameraConfig& config, ULONG width, ULONG height, ULONG count) {
  const ULONG startRow = SensorStart(camera, sim::kRegRowHigh, sim::kRegRowLow);
  const ULONG startColumn = SensorStart(camera, sim::kRegColumnHigh, sim::kRegColumnLow);
  for (ULONG i = 0; i < count; ++i) {
    streamclass::Frame frame;
    ASSERT_EQ(device.ReadFrame(&frame), STATUS_SUCCESS);
    ASSERT_EQ(frame.bytes, ORV_FRAME_HEADER_SIZE + width * height) << "frame " << i;
    const ORV_FRAME_HEADER header = HeaderOf(frame);
    EXPECT_EQ(header.wHeaderSize, 12);
    EXPECT_EQ(header.wEffectiveWidth, width);
    EXPECT_EQ(header.wEffectiveHeight, height);
    const std::vector<UCHAR> expected = RawBayerFrame(config, i, width, height, startRow, startColumn);
    ASSERT_EQ(expected.size(), width * height);
    EXPECT_EQ(std::memcmp(frame.data.data() + ORV_FRAME_HEADER_SIZE, expected.data(), expected.size()), 0)
        << "frame " << i << " is not the camera's frame " << i;
  }
}

struct PipeCase {
  const char* name;
  bool versionTwo;
  bool bulk;
};

class PipeTest : public StreamingTest, public ::testing::WithParamInterface<PipeCase> {};

TEST_P(PipeTest, FramesArriveWholeAndInOrder) {
  if (GetParam().bulk) UseBulk();
  Arrive();
  if (!GetParam().versionTwo) UseVersionOneTable();
  OpenAndRun(kOBYR, 160, 120);
  EXPECT_EQ(camera_->AlternateSetting(), GetParam().bulk ? 8 : 7);
  ExpectConsecutiveRawFrames(*camera_, *device_, config_, 160, 120, 4);

  EXPECT_EQ(TheCalls().packetsWithFrameCompleteSet, 0);
  EXPECT_EQ(TheCalls().packetsOnOtherThreads, 0);
  EXPECT_EQ(TheCalls().starts, 1);
  EXPECT_EQ(TheCalls().allocations, 1);
  EXPECT_GE(TheCalls().newFrames, 4);
  // The raw frame buffer is the length the driver asked for.
  EXPECT_EQ(device_->Library().Stream().RawFrameLength(), TheCalls().lastRawFrameLength);

  ASSERT_EQ(device_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
  EXPECT_EQ(TheCalls().stops, 1);
  EXPECT_EQ(TheCalls().frees, 1);
  EXPECT_FALSE(camera_->Reading());
  EXPECT_EQ(camera_->AlternateSetting(), 0);
}

INSTANTIATE_TEST_SUITE_P(Pipes, PipeTest,
                         ::testing::Values(PipeCase{"Version2Isochronous", true, false},
                                           PipeCase{"Version1Isochronous", false, false},
                                           PipeCase{"Version2Bulk", true, true},
                                           PipeCase{"Version1Bulk", false, true}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(RunningStreamTest, ARunAfterAStopStartsAfreshAtTheNextFrame) {
  ReadFrame();
  ASSERT_EQ(device_->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
  EXPECT_FALSE(camera_->Reading());
  ASSERT_EQ(device_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFrame().bytes, kFrame160);
  // Pausing kept the bandwidth; only the stop released it.
  EXPECT_EQ(TheCalls().allocations, 1);
  EXPECT_EQ(TheCalls().starts, 2);
}

// Frames lost on the way: whole frames keep coming, the rest count as dropped.
struct DropCase {
  const char* name;
  sim::StreamFaults faults;
  LONGLONG minimumDrops;
};

class DroppedFrameTest : public StreamingTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DroppedFrameTest, WholeFramesArriveAndTheRestCountAsDropped) {
  Arrive();
  camera_->SetStreamFaults(GetParam().faults);
  OpenAndRun(kOBYR, 160, 120);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ReadFrame().bytes, kFrame160);
  KSPROPERTY_DROPPEDFRAMES_CURRENT_S dropped{};
  ASSERT_EQ(device_->DroppedFrames(&dropped), STATUS_SUCCESS);
  EXPECT_GE(dropped.DropCount, GetParam().minimumDrops);
  EXPECT_EQ(dropped.PictureNumber, dropped.DropCount + 4);
  EXPECT_EQ(dropped.AverageFrameSize, kFrame160);
}

sim::StreamFaults TruncatedFrames() {
  sim::StreamFaults faults;
  faults.truncateFrameEvery = 2;  // too short for the window: the driver drops them, the buffer is reused
  faults.truncateFrameBytes = 1000;
  return faults;
}

sim::StreamFaults LostPackets() {
  sim::StreamFaults faults;
  faults.dropPacketEvery = 30;  // the library drops a frame that lost a packet
  return faults;
}

INSTANTIATE_TEST_SUITE_P(Faults, DroppedFrameTest,
                         ::testing::Values(DropCase{"TruncatedFrames", TruncatedFrames(), 3},
                                           DropCase{"LostPackets", LostPackets(), 2}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(OpenStreamTest, AReadWaitingWhenTheStreamClosesIsCancelled) {
  NTSTATUS status = STATUS_SUCCESS;
  std::thread reader([&] {
    streamclass::Frame frame;
    status = device_->ReadFrame(&frame);
  });
  while (device_->Library().Stream().PendingReads() == 0) std::this_thread::yield();
  device_->Library().Stream().Close();
  reader.join();
  EXPECT_EQ(status, STATUS_CANCELLED);
}

TEST_F(OpenStreamTest, AReadThatTimesOutIsCancelled) {
  streamclass::Frame frame;
  EXPECT_EQ(device_->ReadFrame(&frame, 0), STATUS_CANCELLED);
  EXPECT_EQ(device_->Library().Stream().PendingReads(), 0u);
}

TEST_F(RunningStreamTest, UnplugMidFrameEndsStreamingCleanly) {
  ReadFrame();
  sim::StreamFaults faults;
  faults.unplugAfterPackets = 30;  // 19 packets make a frame: this is inside one
  camera_->SetStreamFaults(faults);
  streamclass::Frame frame;
  NTSTATUS status = STATUS_SUCCESS;
  for (int i = 0; i < 10 && NT_SUCCESS(status); ++i) {
    status = device_->ReadFrame(&frame);
    if (NT_SUCCESS(status)) {
      EXPECT_EQ(frame.bytes, kFrame160);
    }
  }
  EXPECT_EQ(status, STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(device_->ReadFrame(&frame), STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(device_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
  EXPECT_EQ(device_->SetState(KSSTATE_RUN), STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(device_->Close(), STATUS_SUCCESS);
  EXPECT_EQ(device_->Depart(), STATUS_SUCCESS);
  EXPECT_EQ(TheCalls().uninitializes, 1);
}

// A work item on the worker thread that stops and restarts the pipe until a restart fails, as a still or a
// zoom does; it tells when its first round is done.
struct PipeCycler {
  _ORVCAM_DEVICE_CONTEXT* context;
  KEVENT firstRound;
  std::atomic<int> rounds{0};
  NTSTATUS lastRestart = STATUS_SUCCESS;
  WORK_QUEUE_ITEM item;

  static void Routine(PVOID parameter) {
    auto* self = static_cast<PipeCycler*>(parameter);
    USBCAMD_INTERFACE* library = self->context->pUsbcamdInterface;
    for (;;) {
      library->USBCAMD_SetIsoPipeState(self->context, USBCAMD_STOP_STREAM);
      self->lastRestart = library->USBCAMD_SetIsoPipeState(self->context, USBCAMD_START_STREAM);
      if (++self->rounds == 1) KeSetEvent(&self->firstRound, 0, FALSE);
      if (!NT_SUCCESS(self->lastRestart)) return;
    }
  }
};

TEST_F(RunningStreamTest, StopIsPromptWhileTheWorkerStopsAndRestartsThePipe) {
  ReadFrame();
  PipeCycler cycler;
  cycler.context = Context();
  KeInitializeEvent(&cycler.firstRound, NotificationEvent, FALSE);
  ExInitializeWorkItem(&cycler.item, &PipeCycler::Routine, &cycler);
  ExQueueWorkItem(&cycler.item, DelayedWorkQueue);
  KeWaitForSingleObject(&cycler.firstRound, Executive, KernelMode, FALSE, nullptr);
  ASSERT_EQ(device_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
  workqueue::WaitIdle();
  EXPECT_EQ(cycler.lastRestart, STATUS_UNSUCCESSFUL);
  EXPECT_FALSE(camera_->Reading());
  EXPECT_EQ(camera_->AlternateSetting(), 0);
}

TEST_F(RunningStreamTest, ADynamicZoomRestartsThePipeAndFramesGoOn) {
  ReadFrame();
  // The window the stream opened with (factor 2) again: frames after the zoom still fit the application's
  // buffer.
  Context()->pCamera->InitiateDynamicZoom(160, 120, 2);
  EXPECT_EQ(Context()->pCamera->ZoomState(), eZoomInitiated);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ReadFrame().bytes, kFrame160);
  workqueue::WaitIdle();
  EXPECT_EQ(Context()->pCamera->ZoomState(), eZoomIdle);
  EXPECT_GE(TheCalls().starts, 2);
  EXPECT_EQ(ReadFrame().bytes, kFrame160);
}

TEST_F(StreamingTest, StoppingRightAfterAZoomOrStillIsRequestedNeverHangs) {
  OrvCameraDevice::s_nSnapshotWaitMs = 60000;  // a still's wait must be ended by the stop, not by its bound
  Arrive();
  // The full sensor: still frames fit the application's buffer, a zoom keeps the window.
  std::vector<UCHAR> format = FormatFor(kOBYR, 640, 480);
  ASSERT_EQ(device_->Open(reinterpret_cast<KSDATAFORMAT*>(format.data())), STATUS_SUCCESS);
  for (int round = 0; round < 6; ++round) {
    ASSERT_EQ(device_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ReadFrame();
    if (round % 2 == 0)
      Context()->pCamera->InitiateDynamicZoom(640, 480, 0);
    else
      Context()->pCamera->InitiateSnapshot(2);
    // Reads in flight while the stop comes: the frame that makes the request pending, maybe more.
    std::thread reader([&] {
      streamclass::Frame frame;
      while (NT_SUCCESS(device_->ReadFrame(&frame))) {
      }
    });
    while (device_->Library().Stream().PendingReads() == 0) std::this_thread::yield();
    ASSERT_EQ(device_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    // The reader may have queued its next read just before the stop: close ends it.
    device_->Library().Stream().Close();
    reader.join();
    workqueue::WaitIdle();
    ASSERT_EQ(device_->Close(), STATUS_SUCCESS);
    ASSERT_EQ(device_->Open(reinterpret_cast<KSDATAFORMAT*>(format.data())), STATUS_SUCCESS);
  }
}

TEST_F(StreamingTest, TheButtonSignalsTheEnabledEventWhileTheStreamRuns) {
  Arrive();
  KEVENT pressed;
  KeInitializeEvent(&pressed, NotificationEvent, FALSE);
  ULONG handle = 0;
  ASSERT_EQ(device_->EnableEvent(
                EVENTSETID_VIDCAP_QX_CAMERA, 0, [&] { KeSetEvent(&pressed, 0, FALSE); }, &handle),
            STATUS_SUCCESS);
  EXPECT_EQ(device_->EnableEvent(
                EVENTSETID_VIDCAP_QX_CAMERA, 7, [] {}, &handle),
            STATUS_NOT_FOUND);
  OpenAndRun(kOBYR, 160, 120);
  EXPECT_TRUE(device_->Library().DeviceEventWaitActive());
  camera_->PressButton();
  KeWaitForSingleObject(&pressed, Executive, KernelMode, FALSE, nullptr);
  ASSERT_EQ(device_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
  EXPECT_EQ(device_->DisableEvent(handle), STATUS_SUCCESS);
  EXPECT_EQ(DriverTestAccess::m_bEventEnabled(*Context()->pCamera), 0);
  // The driver cancels the interrupt read on a stop that comes straight from PAUSE or RUN; the stand-in
  // steps through ACQUIRE, so the read ends only when the camera departs.
  ASSERT_EQ(device_->Depart(), STATUS_SUCCESS);
  EXPECT_FALSE(device_->Library().DeviceEventWaitActive());
}

}  // namespace
