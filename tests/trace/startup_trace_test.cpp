// A camera that fails while starting up, traced: the lines name the vendor request, how the device answered,
// the start-up step and the status that goes up.
#include <gtest/gtest.h>

#include "camdevice/sim_camera_fixture.h"
#include "support/trace_capture.h"

namespace {

// Makes a simulated camera fail during start-up and checks the returned status together with the
// traced lines. The usual order is to open a TraceCapture, attach, plant a fault or unplug the
// device, and then allocate the camera, which sends the requests that fail. The sensor test passes
// a configuration to Start instead. The text given to TraceCapture sets how much is kept, from
// "debug" down to "0", where nothing may appear.
struct StartupFault {
  const char* name;
  UCHAR request;
  // Decides the wording expected of the transfer line: a stall says "stalled", a failure "failed
  // after 0 bytes". Both go up as STATUS_UNSUCCESSFUL.
  sim::RequestFaultKind kind;
  // Parts of one line each: the library's view of the transfer, then the start-up step that failed.
  std::initializer_list<std::string_view> transfer;
  // The list and its views own no text. They stay valid because the table and its string literals
  // last as long as the program.
  std::initializer_list<std::string_view> step;
};

// Example failure: the chip information stalled and only "the camera did not start" said so.
const StartupFault kStartupFaults[] = {
    {"chip information stalled",
     VREQ_CHIP_INFO,
     sim::RequestFaultKind::kStall,
     {"orvcam[usbcamd] warning: vendor request 0x00 IN", "stalled", "STATUS_UNSUCCESSFUL"},
     {"orvcam[camdevice] error: start-up: chip information (vendor request 0x00) failed: "
      "STATUS_UNSUCCESSFUL"}},
    {"chip information failed",
     VREQ_CHIP_INFO,
     sim::RequestFaultKind::kFail,
     {"orvcam[usbcamd] warning: vendor request 0x00 IN", "failed after 0 bytes", "STATUS_UNSUCCESSFUL"},
     {"orvcam[camdevice] error: start-up: chip information (vendor request 0x00) failed"}},
    {"capture information stalled",
     VREQ_CAPTURE_INFO,
     sim::RequestFaultKind::kStall,
     {"orvcam[camdevice] warning: vendor request 0x01 (capture information) IN", "STATUS_UNSUCCESSFUL"},
     {"orvcam[camdevice] error: start-up: capture information (vendor request 0x01", "STATUS_UNSUCCESSFUL"}},
    {"sensor probe stalled",
     VREQ_SENSOR_REGISTER,
     sim::RequestFaultKind::kStall,
     {"orvcam[camdevice] warning: vendor request 0x06 (sensor register) IN"},
     {"orvcam[camdevice] error: start-up: sensor probe (identification register", "STATUS_UNSUCCESSFUL"}},
};

class StartupTraceTest : public SimCameraTest {};

TEST_F(StartupTraceTest, FailingRequestAndStepAreTraced) {
  for (const StartupFault& c : kStartupFaults) {
    SCOPED_TRACE(c.name);
    // Made anew for each row. With a shared capture, the lines of the first row would satisfy the
    // step expected by the second, which also concerns the chip information.
    TraceCapture capture("debug");
    Attach();
    // Planted before the allocation, since that call makes the requests of start-up.
    m_sim->AddRequestFault(Fault(c.request, -1, c.kind));
    // The status is the same for every row, so only the trace tells which request failed.
    EXPECT_EQ(CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor()), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(capture.HasLine(c.transfer)) << capture.Text();
    EXPECT_TRUE(capture.HasLine(c.step)) << capture.Text();
    // Shows that the failure came from the planted fault and not from something else in start-up.
    EXPECT_TRUE(capture.HasLine({"orvcam[sim] info: fault injected on request"})) << capture.Text();
    Detach();
  }
}

TEST_F(StartupTraceTest, ErrorsAndWarningsAloneStillNameTheStep) {
  TraceCapture capture("1");
  Attach();
  m_sim->AddRequestFault(Fault(VREQ_CHIP_INFO, -1, sim::RequestFaultKind::kStall));
  EXPECT_EQ(CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor()), STATUS_UNSUCCESSFUL);
  EXPECT_TRUE(capture.HasLine({"orvcam[camdevice] error: start-up: chip information"})) << capture.Text();
  // An empty list would pass this loop, so the check above it is needed to show that something was
  // traced.
  for (const std::string& line : capture.Lines())
    EXPECT_TRUE(line.find(" error: ") != std::string::npos || line.find(" warning: ") != std::string::npos)
        << line;
}

TEST_F(StartupTraceTest, DeviceGoneIsTracedWithItsStatus) {
  TraceCapture capture("warning");
  Attach();
  // With the device gone, the first read of start-up fails, that of the device descriptor (type
  // 1). The status must come up unchanged, not turned into STATUS_UNSUCCESSFUL.
  m_sim->Unplug();
  EXPECT_EQ(CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor()), STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_TRUE(capture.HasLine(
      {"orvcam[usbcamd] warning: get descriptor type 1", "device gone", "STATUS_DEVICE_NOT_CONNECTED"}))
      << capture.Text();
  EXPECT_TRUE(
      capture.HasLine({"orvcam[camdevice] error: start-up: device descriptor read failed: "
                       "STATUS_DEVICE_NOT_CONNECTED"}))
      << capture.Text();
}

TEST_F(StartupTraceTest, SensorTooSmallNamesTheSizes) {
  TraceCapture capture("camdevice:error");
  sim::CameraConfig config;
  // Below the smallest size offered in both directions: 100 is less than 160 and less than 120.
  config.sensorWidth = 100;
  config.sensorHeight = 100;
  EXPECT_EQ(Start(config), STATUS_UNSUCCESSFUL);
  // The filter lets through only camdevice errors, so the list must hold this one line and no
  // other.
  EXPECT_EQ(capture.Lines(),
            std::vector<std::string>{
                "orvcam[camdevice] error: start-up: resolution list: sensor 100x100 is smaller "
                "than every size offered (160x120); STATUS_UNSUCCESSFUL\n"});
}

TEST_F(StartupTraceTest, QuietWhenOff) {
  TraceCapture capture("0");
  Attach();
  m_sim->AddRequestFault(Fault(VREQ_CHIP_INFO, -1, sim::RequestFaultKind::kStall));
  EXPECT_EQ(CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor()), STATUS_UNSUCCESSFUL);
  // The allocation still fails as it does with tracing on. Only the lines are gone.
  EXPECT_TRUE(capture.Lines().empty()) << capture.Text();
}

}  // namespace
