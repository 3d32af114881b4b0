// The button on the interrupt pipe: one report per change (bit 0 of byte 0), repeats, polling and faults.
#include <gtest/gtest.h>

#include "sim_helpers.h"
#include "support/fixtures.h"

namespace {

using usb::TransferStatus;

// One read of the interrupt pipe reduced to what the tests compare: outcome, byte count and byte
// 0.
struct Report {
  TransferStatus status;
  ULONG length;
  UCHAR first;
};

// The local buffer holds 64 bytes, so a capacity above 64 must never be passed. Byte 0 starts as
// 0xEE, whose bit 0 is clear, so an unwritten buffer cannot pass for a pressed report.
Report Poll(sim::SimCamera& camera, ULONG capacity = 64) {
  UCHAR buffer[64] = {0xEE};
  usb::TransferResult result = camera.ReadInterruptReport(buffer, capacity, 0);
  return Report{result.status, result.length, buffer[0]};
}

class SimButton : public orvcam_test::PlatformTest {};

TEST_F(SimButton, EachChangeSendsOneReport) {
  sim::SimCamera camera;
  EXPECT_EQ(Poll(camera).status, TransferStatus::kTimeout);
  camera.PressButton();
  camera.RepeatButtonReport();  // held: the pressed state again
  camera.ReleaseButton();
  // Press, repeat and release are all queued before the first poll, so this checks that they come
  // out in order, one per poll.
  const UCHAR expected[] = {1, 1, 0};
  for (UCHAR bit : expected) {
    Report report = Poll(camera);
    EXPECT_EQ(report.status, TransferStatus::kOk);
    EXPECT_EQ(report.length, sim::kButtonReportBytes);
    EXPECT_EQ(report.first & 1, bit);
  }
  EXPECT_EQ(Poll(camera).status, TransferStatus::kTimeout);
}

TEST_F(SimButton, AReportTooLargeForTheBufferIsLost) {
  sim::SimCamera camera;
  camera.PressButton();
  EXPECT_EQ(Poll(camera, 0).status, TransferStatus::kFailed);
  // The failed read used the report up; it is not kept for a retry with a larger buffer.
  EXPECT_EQ(Poll(camera).status, TransferStatus::kTimeout);
}

TEST_F(SimButton, AnUnpluggedCameraSendsNoReports) {
  sim::SimCamera camera;
  camera.PressButton();
  camera.Unplug();
  // The press made before the unplug is still unread, yet the missing device wins over it.
  EXPECT_EQ(Poll(camera).status, TransferStatus::kNoDevice);
}

}  // namespace
