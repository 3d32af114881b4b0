// Reads queued ahead of the application (CameraDevice::SetQueuedReads): the same frames in the same order as
// one read at a time, buffers that cycle without clearing, and the ends of a stream with reads still queued.
#include <gtest/gtest.h>

#include <cstring>

#include "streaming_fixture.h"

namespace {

constexpr ULONG kFrame160 = ORV_FRAME_HEADER_SIZE + 160u * 120u;

class QueuedReadsTest : public StreamingTest {
 protected:
  void ArriveWithQueuedReads(ULONG depth) {
    Arrive();
    m_device->SetQueuedReads(depth);
  }
  // Runs 160x120 raw Bayer and reads `count` frames into one frame reused again and again, as a capture
  // loop does: each whole, with the camera's frame i at read i. Then closes and leaves the camera.
  void ExpectTheCameraFramesInOrder(ULONG count) {
    OpenAndRun(kOBYR, 160, 120);
    const ULONG startRow = SensorStart(*m_camera, sim::kRegRowHigh, sim::kRegRowLow);
    const ULONG startColumn = SensorStart(*m_camera, sim::kRegColumnHigh, sim::kRegColumnLow);
    streamclass::Frame frame;
    for (ULONG i = 0; i < count; ++i) {
      ASSERT_EQ(m_device->ReadFrame(&frame), STATUS_SUCCESS);
      ASSERT_EQ(frame.bytes, kFrame160);
      ASSERT_EQ(frame.data.size(), m_device->FrameBufferSize());
      const std::vector<UCHAR> expected = RawBayerFrame(m_config, i, 160, 120, startRow, startColumn);
      EXPECT_EQ(std::memcmp(frame.data.data() + ORV_FRAME_HEADER_SIZE, expected.data(), expected.size()), 0)
          << "frame " << i << " is not the camera's frame " << i;
    }
    EXPECT_EQ(m_device->Close(), STATUS_SUCCESS);
    m_device.reset();
    m_camera.reset();
  }
};

// The simulated camera as a backend that always says it holds the next packet (as a completed transfer
// does): the pump goes on filling reads and announces them only before it waits for a buffer, or after
// they waited long. Its packets go to the pump `perRead` at a time, one behind the other, while room for a
// packet of any size is left.
class PacketsHeldCamera : public sim::SimCamera {
 public:
  PacketsHeldCamera(const sim::CameraConfig& config, ULONG perRead) : SimCamera(config), m_perRead(perRead) {}
  bool DataPacketReady() override { return true; }
  ULONG ReadDataPackets(UCHAR* buffer, ULONG capacity, usb::TransferResult* results,
                        ULONG maxPackets) override {
    constexpr ULONG kLargestPacket = 0x10000;
    const ULONG most = std::min(m_perRead, maxPackets);
    ULONG count = 0;
    ULONG used = 0;
    for (;;) {
      const usb::TransferResult read = ReadDataPacket(buffer + used, capacity - used);
      results[count++] = read;
      used += read.length;
      const bool goesOn =
          read.status == usb::TransferStatus::kOk || read.status == usb::TransferStatus::kFailed;
      if (!goesOn || count == most || capacity - used < kLargestPacket) return count;
    }
  }

 private:
  const ULONG m_perRead;
};

// A faulty backend: every `every`-th read answers with no result, having read nothing, and leaves a made-up
// result in the first slot, so a pump that used it would take in 1000 bytes that were never read.
class SilentReadsCamera : public PacketsHeldCamera {
 public:
  SilentReadsCamera(const sim::CameraConfig& config, ULONG every)
      : PacketsHeldCamera(config, 32), m_every(every) {}
  ULONG ReadDataPackets(UCHAR* buffer, ULONG capacity, usb::TransferResult* results,
                        ULONG maxPackets) override {
    if (++m_reads % m_every != 0)
      return PacketsHeldCamera::ReadDataPackets(buffer, capacity, results, maxPackets);
    results[0] = {usb::TransferStatus::kOk, 1000};
    return 0;
  }

 private:
  const ULONG m_every;
  ULONG m_reads = 0;
};

class HeldPacketsTest : public QueuedReadsTest {
 protected:
  void ArriveHoldingPackets(ULONG depth, ULONG perRead) {
    m_camera = std::make_unique<PacketsHeldCamera>(m_config, perRead);
    ArriveWithQueuedReads(depth);
  }
  // What six reads of 160x120 raw Bayer brought with `faults`, the camera handing `perRead` packets per read.
  struct Delivery {
    std::vector<std::vector<UCHAR>> frames;
    LONGLONG dropped = 0;
  };
  Delivery Deliver(const sim::StreamFaults& faults, ULONG perRead) {
    Delivery delivery;
    ArriveHoldingPackets(2, perRead);
    m_camera->SetStreamFaults(faults);
    OpenAndRun(kOBYR, 160, 120);
    streamclass::Frame frame;
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(m_device->ReadFrame(&frame), STATUS_SUCCESS);
      delivery.frames.emplace_back(frame.data.begin(), frame.data.begin() + frame.bytes);
    }
    EXPECT_EQ(m_device->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    KSPROPERTY_DROPPEDFRAMES_CURRENT_S counts{};
    EXPECT_EQ(m_device->DroppedFrames(&counts), STATUS_SUCCESS);
    delivery.dropped = counts.DropCount;
    EXPECT_EQ(m_device->Close(), STATUS_SUCCESS);
    m_device.reset();
    m_camera.reset();
    return delivery;
  }
  ULONGLONG Delivered() {
    KSPROPERTY_DROPPEDFRAMES_CURRENT_S frames{};
    EXPECT_EQ(m_device->DroppedFrames(&frames), STATUS_SUCCESS);
    return static_cast<ULONGLONG>(frames.PictureNumber - frames.DropCount);
  }
};

// Parameter: the packets the camera hands over per read.
class HeldPacketsPerReadTest : public HeldPacketsTest, public ::testing::WithParamInterface<ULONG> {};

TEST_F(QueuedReadsTest, FramesArriveWholeAndInOrderWithEveryDepth) {
  for (ULONG depth : {2u, 3u, 8u}) {
    SCOPED_TRACE(depth);
    ArriveWithQueuedReads(depth);
    ExpectTheCameraFramesInOrder(6);
  }
}

TEST_F(QueuedReadsTest, TheReadsAheadStayQueuedWhenTheOldestTimesOut) {
  ArriveWithQueuedReads(3);
  std::vector<UCHAR> format = FormatFor(kOBYR, 160, 120);
  ASSERT_EQ(m_device->Open(reinterpret_cast<KSDATAFORMAT*>(format.data())), STATUS_SUCCESS);
  streamclass::Frame frame;
  // Stopped: nothing fills the reads. The oldest is cancelled, the two behind it wait for frames.
  EXPECT_EQ(m_device->ReadFrame(&frame, 0), STATUS_CANCELLED);
  EXPECT_EQ(frame.bytes, 0u);
  EXPECT_EQ(m_device->Library().Stream().PendingReads(), 2u);
  ASSERT_EQ(m_device->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  ASSERT_EQ(m_device->ReadFrame(&frame), STATUS_SUCCESS);
  EXPECT_EQ(frame.bytes, kFrame160);
}

TEST_F(QueuedReadsTest, AStopEndsTheQueuedReadsAndARunDeliversAgain) {
  ArriveWithQueuedReads(2);
  OpenAndRun(kOBYR, 160, 120);
  streamclass::Frame frame;
  ASSERT_EQ(m_device->ReadFrame(&frame), STATUS_SUCCESS);
  ASSERT_EQ(m_device->SetState(KSSTATE_STOP), STATUS_SUCCESS);
  // The read left queued was filled before the stop or ended with it; either way it is returned once, and
  // the read queued behind it meanwhile waits.
  const NTSTATUS left = m_device->ReadFrame(&frame, 0);
  if (left == STATUS_SUCCESS)
    EXPECT_EQ(frame.bytes, kFrame160);
  else
    EXPECT_EQ(left, STATUS_CANCELLED);
  EXPECT_EQ(m_device->Library().Stream().PendingReads(), 1u);
  ASSERT_EQ(m_device->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(m_device->ReadFrame(&frame), STATUS_SUCCESS);
    EXPECT_EQ(frame.bytes, kFrame160);
  }
}

// Example failure: the reads queued ahead of a closed stream stayed queued, and the next stream's first read
// gave the old stream's frame (320x240 bytes in a 160x120 stream) or its cancellation.
TEST_F(QueuedReadsTest, AClosedStreamLeavesNoReadForTheNextOne) {
  ArriveWithQueuedReads(2);
  OpenAndRun(kOBYR, 320, 240);
  streamclass::Frame frame;
  ASSERT_EQ(m_device->ReadFrame(&frame), STATUS_SUCCESS);
  ASSERT_EQ(frame.bytes, ORV_FRAME_HEADER_SIZE + 320u * 240u);
  ASSERT_EQ(m_device->Close(), STATUS_SUCCESS);
  OpenAndRun(kOBYR, 160, 120);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(m_device->ReadFrame(&frame), STATUS_SUCCESS) << "read " << i;
    EXPECT_EQ(frame.bytes, kFrame160) << "read " << i;
    EXPECT_EQ(frame.data.size(), m_device->FrameBufferSize()) << "read " << i;
  }
}

TEST_F(QueuedReadsTest, UnplugEndsEveryQueuedRead) {
  ArriveWithQueuedReads(2);
  OpenAndRun(kOBYR, 160, 120);
  streamclass::Frame frame;
  ASSERT_EQ(m_device->ReadFrame(&frame), STATUS_SUCCESS);
  sim::StreamFaults faults;
  faults.unplugAfterPackets = 30;  // inside the next frame or the one after
  m_camera->SetStreamFaults(faults);
  NTSTATUS status = STATUS_SUCCESS;
  for (int i = 0; i < 10 && NT_SUCCESS(status); ++i) status = m_device->ReadFrame(&frame);
  EXPECT_EQ(status, STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(m_device->ReadFrame(&frame), STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(m_device->Close(), STATUS_SUCCESS);
}

TEST_P(HeldPacketsPerReadTest, FramesArriveWholeAndInOrderWhenAnnouncedLater) {
  for (ULONG depth : {1u, 2u, 8u}) {
    SCOPED_TRACE(depth);
    ArriveHoldingPackets(depth, GetParam());
    ExpectTheCameraFramesInOrder(12);
  }
}

// A stop while filled reads wait to be announced: each comes back once, filled or cancelled, and the
// frames counted as delivered are exactly the ones the application received.
TEST_P(HeldPacketsPerReadTest, AStopAnnouncesTheFilledReadsAndLosesNone) {
  constexpr ULONG kDepth = 8;
  ArriveHoldingPackets(kDepth, GetParam());
  OpenAndRun(kOBYR, 160, 120);
  streamclass::Frame frame;
  ASSERT_EQ(m_device->ReadFrame(&frame), STATUS_SUCCESS);
  ULONGLONG received = 1;
  ASSERT_EQ(m_device->SetState(KSSTATE_STOP), STATUS_SUCCESS);
  for (ULONG i = 1; i < kDepth; ++i) {
    const NTSTATUS status = m_device->ReadFrame(&frame, 0);
    if (status == STATUS_SUCCESS) {
      EXPECT_EQ(frame.bytes, kFrame160);
      ++received;
    } else {
      EXPECT_EQ(status, STATUS_CANCELLED);
    }
  }
  EXPECT_EQ(Delivered(), received);
  EXPECT_EQ(m_device->Close(), STATUS_SUCCESS);
}

TEST_P(HeldPacketsPerReadTest, UnplugAnnouncesTheFilledReadsThenEndsTheRest) {
  ArriveHoldingPackets(4, GetParam());
  OpenAndRun(kOBYR, 160, 120);
  streamclass::Frame frame;
  ASSERT_EQ(m_device->ReadFrame(&frame), STATUS_SUCCESS);
  sim::StreamFaults faults;
  faults.unplugAfterPackets = 150;  // a few frames on
  m_camera->SetStreamFaults(faults);
  ULONGLONG received = 1;
  NTSTATUS status = STATUS_SUCCESS;
  for (int i = 0; i < 20 && NT_SUCCESS(status); ++i) {
    status = m_device->ReadFrame(&frame);
    if (NT_SUCCESS(status)) ++received;
  }
  EXPECT_EQ(status, STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(m_device->ReadFrame(&frame), STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(Delivered(), received);
  EXPECT_EQ(m_device->Close(), STATUS_SUCCESS);
}

// A read answered with no result counts as a lost packet: its frame is dropped, the frames around it are
// whole camera frames in order.
TEST_F(HeldPacketsTest, AReadWithNoResultSpoilsOnlyItsFrame) {
  m_camera = std::make_unique<SilentReadsCamera>(m_config, 3);
  ArriveWithQueuedReads(2);
  OpenAndRun(kOBYR, 160, 120);
  const ULONG startRow = SensorStart(*m_camera, sim::kRegRowHigh, sim::kRegRowLow);
  const ULONG startColumn = SensorStart(*m_camera, sim::kRegColumnHigh, sim::kRegColumnLow);
  streamclass::Frame frame;
  ULONG cameraFrame = 0;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(m_device->ReadFrame(&frame), STATUS_SUCCESS);
    ASSERT_EQ(frame.bytes, kFrame160);
    const ULONG first = cameraFrame;
    while (std::memcmp(frame.data.data() + ORV_FRAME_HEADER_SIZE,
                       RawBayerFrame(m_config, cameraFrame, 160, 120, startRow, startColumn).data(),
                       160u * 120u) != 0)
      ASSERT_LT(++cameraFrame, first + 8) << "read " << i << " is none of the camera's next frames";
    ++cameraFrame;
  }
  EXPECT_EQ(m_device->Close(), STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(PacketsPerRead, HeldPacketsPerReadTest, ::testing::Values(1u, 3u, 32u),
                         [](const auto& test) { return std::to_string(test.param); });

// Packets lost inside a read, and a burst longer than a frame may be (cut by the driver inside a read): the
// same frames are delivered, and the spoilt ones dropped, whether the packets come one at a time or many per
// read.
TEST_F(HeldPacketsTest, FaultsInsideAReadDeliverAndDropTheSameFrames) {
  sim::StreamFaults lost;
  lost.dropPacketEvery = 50;
  sim::StreamFaults burst;
  burst.overlongBurstBytes = 600 * 1023;
  for (const sim::StreamFaults& faults : {lost, burst}) {
    const Delivery oneAtATime = Deliver(faults, 1);
    EXPECT_GT(oneAtATime.dropped, 0) << "no frame was spoilt";
    for (ULONG perRead : {3u, 32u}) {
      SCOPED_TRACE(perRead);
      const Delivery batched = Deliver(faults, perRead);
      // The drops counted when the stream stops depend on how far the pump read ahead; the frames do not.
      EXPECT_EQ(batched.frames, oneAtATime.frames);
      EXPECT_GT(batched.dropped, 0);
    }
  }
}

}  // namespace
