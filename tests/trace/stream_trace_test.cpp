// Streaming, traced: the bandwidth walk-down names each refused setting, and frames dropped on the frame
// path say why at debug level.
#include <gtest/gtest.h>

#include "e2e/e2e_fixture.h"
#include "support/trace_capture.h"

namespace {

constexpr ULONG kOBYR = MakeFourCC('O', 'B', 'Y', 'R');

class StreamTraceTest : public E2ETest {
 protected:
  // Queues a stall for the standard set-interface request whose wValue equals the given alternate
  // setting. One call covers one setting, so refusing two settings takes two calls.
  void RefuseSetting(int setting) {
    sim::RequestFault fault;
    fault.requestType = USB_TYPE_STANDARD;
    fault.bRequest = USB_REQUEST_SET_INTERFACE;
    fault.wValue = setting;
    fault.kind = sim::RequestFaultKind::kStall;
    m_camera->AddRequestFault(fault);
  }
};

TEST_F(StreamTraceTest, BandwidthWalkDownNamesEachRefusedSetting) {
  // The level after the colon holds for both named categories. Info is needed because the closing
  // "streaming on setting 5" line is informational; the refusals themselves are a warning and an
  // error.
  TraceCapture capture("adapter,usbcamd:info");
  ASSERT_EQ(Arrive(e2e::Preset("default")), STATUS_SUCCESS);
  // The faults go in after the device has arrived and before the stream runs, so they meet the
  // walk down from setting 7.
  RefuseSetting(7);
  RefuseSetting(6);
  // The open still succeeds: 7 and 6 are stalled, and 5 is the first setting without a fault.
  ASSERT_EQ(OpenAndRun({kOBYR, 640, 480}), STATUS_SUCCESS);
  EXPECT_TRUE(capture.HasLine({"orvcam[usbcamd] error: select interface 0 setting 7: device stalled"}))
      << capture.Text();
  EXPECT_TRUE(
      capture.HasLine({"orvcam[adapter] warning: bandwidth: isochronous setting 7 refused "
                       "(STATUS_UNSUCCESSFUL); trying 6"}))
      << capture.Text();
  EXPECT_TRUE(capture.HasLine({"orvcam[adapter] warning: bandwidth: isochronous setting 6 refused"}))
      << capture.Text();
  EXPECT_TRUE(capture.HasLine({"orvcam[adapter] info: bandwidth: streaming on setting 5 instead of 7"}))
      << capture.Text();
  EXPECT_EQ(m_device->SetState(KSSTATE_STOP), STATUS_SUCCESS);
}

TEST_F(StreamTraceTest, EverySettingRefusedEndsTheWalkWithItsStatus) {
  // The value "1" lets errors and warnings through, which is enough since both lines expected here
  // are errors.
  TraceCapture capture("1");
  ASSERT_EQ(Arrive(e2e::Preset("default")), STATUS_SUCCESS);
  // Setting 0 is refused too, which leaves the walk nowhere to end but in failure.
  for (int setting = 0; setting <= 7; ++setting) RefuseSetting(setting);
  EXPECT_FALSE(NT_SUCCESS(OpenAndRun({kOBYR, 640, 480})));
  EXPECT_TRUE(
      capture.HasLine({"orvcam[adapter] error: bandwidth: every isochronous setting from 7 down to 0 "
                       "refused; STATUS_UNSUCCESSFUL"}))
      << capture.Text();
  // The same status must come out at the stream class, as the reason the change to the run state
  // failed.
  EXPECT_TRUE(capture.HasLine(
      {"orvcam[streamclass] error: stream state KSSTATE_PAUSE to KSSTATE_RUN failed: STATUS_UNSUCCESSFUL"}))
      << capture.Text();
}

TEST_F(StreamTraceTest, TruncatedFramesAreDroppedWithTheirCause) {
  TraceCapture capture("camdevice,usbcamd:debug");
  ASSERT_EQ(Arrive(e2e::Preset("default")), STATUS_SUCCESS);
  sim::StreamFaults faults;
  // Every second frame is cut to 500 bytes, so whole frames still arrive between the cut ones and
  // the reads below can succeed.
  faults.truncateFrameEvery = 2;
  faults.truncateFrameBytes = 500;
  m_camera->SetStreamFaults(faults);
  ASSERT_EQ(OpenAndRun({kOBYR, 160, 120}), STATUS_SUCCESS);
  // Every other frame is cut; two delivered frames have a cut one between them.
  for (int i = 0; i < 2; ++i) {
    streamclass::Frame frame;
    ASSERT_EQ(Read(&frame), STATUS_SUCCESS);
  }
  // The expected size is one byte per pixel: 160 x 120 = 19200, far above the 500 bytes left by
  // the fault.
  EXPECT_TRUE(
      capture.HasLine({"orvcam[camdevice] debug: frame dropped: 500 bytes, fewer than the 19200 expected"}))
      << capture.Text();
  // One cut frame is reported by two categories: camdevice gives the cause, and usbcamd sees only
  // that no bytes came back for the 500 raw ones.
  EXPECT_TRUE(capture.HasLine(
      {"orvcam[usbcamd] debug: frame dropped: the driver returned no bytes for 500 raw bytes"}))
      << capture.Text();
  EXPECT_EQ(m_device->SetState(KSSTATE_STOP), STATUS_SUCCESS);
}

TEST_F(StreamTraceTest, LostPacketDropsItsFrameAtDebugOnly) {
  TraceCapture capture("usbcamd:debug");
  ASSERT_EQ(Arrive(e2e::Preset("default")), STATUS_SUCCESS);
  sim::StreamFaults faults;
  faults.dropPacketEvery = 97;
  m_camera->SetStreamFaults(faults);
  ASSERT_EQ(OpenAndRun({MakeFourCC('T', 'B', 'Y', 'R'), 160, 120}), STATUS_SUCCESS);
  // Frames are read until a packet has been lost; the frame after the one it spoilt shows the drop.
  streamclass::Frame frame;
  // The limit of 200 reads ends the loop even if no loss is ever traced; the expectations after it
  // then fail and print the captured text.
  for (int i = 0; i < 200 && !capture.HasLine({"data packet lost"}); ++i)
    ASSERT_EQ(Read(&frame), STATUS_SUCCESS);
  ASSERT_EQ(Read(&frame), STATUS_SUCCESS);
  EXPECT_TRUE(
      capture.HasLine({"orvcam[usbcamd] debug: data packet lost; the frame it belongs to is dropped"}))
      << capture.Text();
  EXPECT_TRUE(capture.HasLine({"orvcam[usbcamd] debug: frame dropped: a packet of it was lost"}))
      << capture.Text();
  // The stream is stopped before all captured lines are checked, so lines traced during the stop
  // are held to the debug-only rule as well.
  EXPECT_EQ(m_device->SetState(KSSTATE_STOP), STATUS_SUCCESS);
  // The frame path's lines are for debugging only.
  for (const std::string& line : capture.Lines()) EXPECT_NE(line.find(" debug: "), std::string::npos) << line;
}

}  // namespace
