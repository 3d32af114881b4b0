// The simulated camera used from several threads at once, as the class library stand-in uses it: the data
// pipe read on one thread, control requests and the button on others, reads woken by reports, cancellation
// and unplugging.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sim_helpers.h"
#include "support/fixtures.h"

namespace {

using usb::TransferStatus;

// Spins with no time limit until the camera counts at least one read waiting on the pipe, so a
// test can act on a read already in progress. If no read ever waits there, the test hangs instead
// of failing.
void WaitUntilWaiting(const sim::SimCamera& camera, usb::Pipe pipe) {
  while (camera.WaitingReads(pipe) == 0) std::this_thread::yield();
}

class SimThreads : public orvcam_test::PlatformTest {};

TEST_F(SimThreads, TheDataPipeStreamsWhileControlRequestsChangeTheChip) {
  sim::SimCamera camera;
  simtest::SetCapture(camera, sim::kVideoFormatBayer, 160, 120);
  ASSERT_EQ(camera.SelectAlternateSetting(0, 7), TransferStatus::kOk);
  simtest::StartReading(camera);

  simtest::Capture capture;
  // The reader writes `capture`, a plain object, so this thread must not touch it until the join.
  std::thread reader([&] { capture = simtest::CaptureFrames(camera, 12); });
  for (int i = 0; i < 60; ++i) {
    // Even passes pick 320 x 240 and odd ones 160 x 120, so the size changes on every pass while
    // frames are being read.
    const bool large = i % 2 == 0;
    simtest::SetCapture(camera, sim::kVideoFormatBayer, large ? 320 : 160, large ? 240 : 120);
    simtest::WriteSensorRegister(camera, sim::kRegColumnLow, static_cast<USHORT>(i));
    simtest::ExpectOk(simtest::Send(camera, simtest::VendorOut(sim::kReqLed, i & 1, 0, 0)));
    simtest::ExpectOk(simtest::Send(camera, simtest::VendorIn(sim::kReqChipInfo, 0, 0, 256)));
  }
  reader.join();

  ASSERT_EQ(capture.frames.size(), 12u);
  // Either size may turn up, depending on when a change lands, but a frame must be whole: 19200 or
  // 76800 bytes, nothing between.
  for (const std::vector<UCHAR>& frame : capture.frames)
    EXPECT_TRUE(frame.size() == 160u * 120u || frame.size() == 320u * 240u) << frame.size();
}

TEST_F(SimThreads, StopAndStartOfReadingWhileTheHostReads) {
  sim::SimCamera camera;
  simtest::SetCapture(camera, sim::kVideoFormatBayer, 160, 120);
  ASSERT_EQ(camera.SelectAlternateSetting(0, 8), TransferStatus::kOk);
  simtest::StartReading(camera);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      simtest::Packet packet = simtest::ReadPacket(camera);
      // A read made while reading is stopped must still succeed. Only the packet's upper size is
      // checked, so an empty packet passes.
      EXPECT_EQ(packet.status, TransferStatus::kOk);
      EXPECT_LE(packet.bytes.size(), 64u);
    }
  });
  for (int i = 0; i < 100; ++i) {
    simtest::StopReading(camera);
    simtest::StartReading(camera);
  }
  done = true;
  reader.join();
}

TEST_F(SimThreads, AWaitingInterruptReadGetsTheNextReport) {
  sim::SimCamera camera;
  usb::TransferResult result{};
  UCHAR report[8] = {};
  std::thread reader([&] { result = camera.ReadInterruptReport(report, sizeof(report), 60000); });
  // Pressing the button before the read waits could leave the report ready for it, and the wake-up
  // would go untested.
  WaitUntilWaiting(camera, usb::Pipe::kInterrupt);
  camera.PressButton();
  reader.join();
  EXPECT_EQ(result.status, TransferStatus::kOk);
  EXPECT_EQ(result.length, 1u);
  EXPECT_EQ(report[0] & 1, 1);
}

TEST_F(SimThreads, CancellingEndsAWaitingInterruptReadOnly) {
  sim::SimCamera camera;
  usb::TransferResult result{};
  std::thread reader([&] {
    UCHAR report[8];
    result = camera.ReadInterruptReport(report, sizeof(report), 60000);
  });
  // The cancellation ends only reads already waiting. Sent too early, it would miss this one.
  WaitUntilWaiting(camera, usb::Pipe::kInterrupt);
  camera.CancelPendingReads(usb::Pipe::kInterrupt);
  reader.join();
  EXPECT_EQ(result.status, TransferStatus::kCancelled);

  // A read begun after the cancellation is not affected.
  camera.PressButton();
  UCHAR report[8];
  EXPECT_EQ(camera.ReadInterruptReport(report, sizeof(report), 0).status, TransferStatus::kOk);
}

TEST_F(SimThreads, UnpluggingEndsEveryWaitingRead) {
  sim::CameraConfig config;
  config.framesPerSecond = 1;  // paced: idle packets wait for their USB frame
  sim::SimCamera camera(config);
  ASSERT_EQ(camera.SelectAlternateSetting(0, 7), TransferStatus::kOk);
  // Both start as kOk, which the final checks reject, so a thread that stored no end status cannot
  // pass.
  TransferStatus dataEnd = TransferStatus::kOk, interruptEnd = TransferStatus::kOk;
  std::thread data([&] {
    // Keeps the status of each read and stops at the first that is not kOk, so `dataEnd` holds
    // what ended the stream.
    while ((dataEnd = simtest::ReadPacket(camera).status) == TransferStatus::kOk) {
    }
  });
  std::thread interrupt([&] {
    UCHAR report[8];
    interruptEnd = camera.ReadInterruptReport(report, sizeof(report), 60000).status;
  });
  WaitUntilWaiting(camera, usb::Pipe::kInterrupt);
  // Data waits come and go while the interrupt read stays waiting, so this pipe is checked last,
  // just before the unplug.
  WaitUntilWaiting(camera, usb::Pipe::kData);
  camera.Unplug();
  data.join();
  interrupt.join();
  EXPECT_EQ(dataEnd, TransferStatus::kNoDevice);
  EXPECT_EQ(interruptEnd, TransferStatus::kNoDevice);
}

TEST_F(SimThreads, CancellingEndsAPacedDataRead) {
  sim::CameraConfig config;
  config.framesPerSecond = 1;
  sim::SimCamera camera(config);
  ASSERT_EQ(camera.SelectAlternateSetting(0, 7), TransferStatus::kOk);
  std::atomic<bool> cancelled{false};
  std::thread reader([&] {
    // Only a cancelled read ends this loop; a packet that completes normally leads to another
    // read.
    while (simtest::ReadPacket(camera).status != TransferStatus::kCancelled) {
    }
    cancelled = true;
  });
  // An idle packet's wait is short; cancel until one of them is caught waiting.
  while (!cancelled.load()) {
    // The packet may complete between the check and the cancellation, which then catches nothing.
    // The outer loop therefore tries again until the reader reports a cancelled read.
    if (camera.WaitingReads(usb::Pipe::kData) != 0) camera.CancelPendingReads(usb::Pipe::kData);
    std::this_thread::yield();
  }
  reader.join();
}

}  // namespace
