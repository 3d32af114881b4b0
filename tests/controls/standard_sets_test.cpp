// The proc-amp, camera-control, video-control and compression sets, reached through the dispatch and
// checked on the simulated chip.
#include "support/controls_fixture.h"
#include "support/driver_test_access.h"

namespace {
// The camera's formats by their four-character codes. The zoom tests depend on the difference:
// kTBYR lets the zoom change the chip's window, while kOBYR and kYUY2 leave it alone.
constexpr ULONG kTBYR = MakeFourCC('T', 'B', 'Y', 'R');
constexpr ULONG kOBYR = MakeFourCC('O', 'B', 'Y', 'R');
constexpr ULONG kYUY2 = MakeFourCC('Y', 'U', 'Y', '2');
// Size of a proc-amp or camera-control record: a 24-byte property header and three 4-byte fields
// make 36, padded to 40 for alignment. The short-buffer tests use 36 for that reason.
constexpr ULONG kRecord40 = 40;
}  // namespace

// Sends camera-control requests through the dispatch and reads the result from the simulated chip,
// so a test can compare what the driver stored with what the hardware received.
class StandardSetsTest : public ControlsTest {
 protected:
  NTSTATUS SetCamera(const GUID& set, ULONG id, LONG value, ULONG flags = 0) {
    PropertyRequest request(set, id, kRecord40);
    request.As<KSPROPERTY_CAMERACONTROL_S>().Value = value;
    request.As<KSPROPERTY_CAMERACONTROL_S>().Flags = flags;
    return Set(request);
  }
  // Fills Flags with the marker 0x66 first, so a caller can tell whether the handler left the
  // field (pan, zoom) or cleared it (exposure without an answer). The full 40 bytes must be
  // reported even when the expected status is a refusal.
  KSPROPERTY_CAMERACONTROL_S GetCamera(const GUID& set, ULONG id, NTSTATUS expected = STATUS_SUCCESS) {
    PropertyRequest request(set, id, kRecord40);
    request.As<KSPROPERTY_CAMERACONTROL_S>().Flags = 0x66;
    EXPECT_EQ(Get(request), expected);
    EXPECT_EQ(request.srb.ActualBytesTransferred, kRecord40);
    return request.As<KSPROPERTY_CAMERACONTROL_S>();
  }
  // Entries 4 and 5 of the capture information are the width and height of the window the chip
  // reads out, which need not equal the size of the open format.
  ULONG ChipWindowWidth() { return m_sim->CaptureInformation()[4]; }
  ULONG ChipWindowHeight() { return m_sim->CaptureInformation()[5]; }
};

// Brightness writes one level to the three gain registers, in order, through either proc-amp set; the
// vendor set's stored gains stay.
TEST_F(StandardSetsTest, BrightnessSetsTheThreeGains) {
  // Before any set, both proc-amp sets report the default level of 43.
  for (const GUID* set : {&PROPSETID_PROCAMP_0, &PROPSETID_PROCAMP_1}) {
    PropertyRequest fresh(*set, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, kRecord40);
    EXPECT_EQ(Get(fresh), STATUS_SUCCESS);
    EXPECT_EQ(fresh.As<KSPROPERTY_VIDEOPROCAMP_S>().Value, 43);
  }
  // Drops the earlier traffic, so the count below covers the two sets alone.
  m_sim->ClearRequestLog();
  for (const GUID* set : {&PROPSETID_PROCAMP_0, &PROPSETID_PROCAMP_1}) {
    PropertyRequest request(*set, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, kRecord40);
    request.As<KSPROPERTY_VIDEOPROCAMP_S>().Value = 10;
    request.As<KSPROPERTY_VIDEOPROCAMP_S>().Flags = 1;
    EXPECT_EQ(Set(request), STATUS_SUCCESS);
  }
  std::vector<sim::LoggedRequest> traffic = Traffic();
  // Two sets of three registers each make six requests. The order red, green, blue repeats, hence
  // i % 3.
  ASSERT_EQ(traffic.size(), 6u);
  const UCHAR order[] = {sim::kRegRedGain, sim::kRegGreenGain, sim::kRegBlueGain};
  for (size_t i = 0; i < traffic.size(); ++i) EXPECT_EQ(traffic[i].setup.wValue, order[i % 3]);
  // The gain runs against the brightness: 63 - 10 = 53.
  for (UCHAR reg : order) EXPECT_EQ(m_sim->SensorRegister(reg), 53);

  PropertyRequest request(PROPSETID_PROCAMP_1, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, kRecord40);
  EXPECT_EQ(Get(request), STATUS_SUCCESS);
  EXPECT_EQ(request.As<KSPROPERTY_VIDEOPROCAMP_S>().Value, 10);
  EXPECT_EQ(request.As<KSPROPERTY_VIDEOPROCAMP_S>().Flags, 1u);
  EXPECT_EQ(request.As<KSPROPERTY_VIDEOPROCAMP_S>().Capabilities, KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL);
  EXPECT_EQ(request.srb.ActualBytesTransferred, kRecord40);
  // The red gain register now holds 53, but the vendor property still answers its own stored 32.
  // Brightness bypasses that value and does not update it.
  EXPECT_EQ(GetVendor(ORVCAM_PROPERTY_REDGAIN), 32);
}

// Operations which should fail soundly: a brightness as low as an int reaches the gains as the wrapped word,
// without the signed overflow UBSan caught.
TEST_F(StandardSetsTest, ABrightnessAsLowAsAnIntWrapsWithoutOverflow_UBSan) {
  PropertyRequest request(PROPSETID_PROCAMP_1, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, kRecord40);
  // As an int, 63 - (INT32_MIN + 1) would be 2147483710, above the largest int. Computed unsigned
  // it is 0x8000003E, and the register keeps the low 16 bits, 0x3E or 62.
  request.As<KSPROPERTY_VIDEOPROCAMP_S>().Value = INT32_MIN + 1;
  request.As<KSPROPERTY_VIDEOPROCAMP_S>().Flags = 1;
  EXPECT_EQ(Set(request), STATUS_SUCCESS);
  EXPECT_EQ(m_sim->SensorRegister(sim::kRegRedGain),
            static_cast<USHORT>(63u - static_cast<ULONG>(INT32_MIN + 1)));
}

TEST_F(StandardSetsTest, BrightnessGuardsAndShortBuffers) {
  // A set that arrives while the brightness set before it still talks to the chip is dropped.
  PropertyRequest first(PROPSETID_PROCAMP_0, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, kRecord40);
  first.As<KSPROPERTY_VIDEOPROCAMP_S>().Value = 43;
  PropertyRequest dropped(PROPSETID_PROCAMP_0, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, kRecord40);
  // Runs the second set in the middle of the first one's chip traffic, so it meets the guard. It
  // still reports success, so a caller cannot tell from the status that its value was dropped.
  m_backend->DuringNextControlRequest([&] { EXPECT_EQ(Set(dropped), STATUS_SUCCESS); });
  EXPECT_EQ(Set(first), STATUS_SUCCESS);
  EXPECT_EQ(DriverTestAccess::m_lBrightness(DriverTestAccess::m_VideoProcAmp(adapter())), 43);
  m_sim->ClearRequestLog();

  // 36 bytes would hold the fields themselves, but the padded size of 40 is required. A refused
  // request must change neither the stored level nor the caller's buffer, and must send nothing.
  PropertyRequest shortSet(PROPSETID_PROCAMP_0, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, 36);
  EXPECT_EQ(Set(shortSet), STATUS_BUFFER_TOO_SMALL);
  PropertyRequest shortGet(PROPSETID_PROCAMP_0, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, 36);
  std::vector<UCHAR> before = shortGet.data;
  EXPECT_EQ(Get(shortGet), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(shortGet.data, before);
  EXPECT_TRUE(Traffic().empty());
  EXPECT_EQ(DriverTestAccess::m_lBrightness(DriverTestAccess::m_VideoProcAmp(adapter())), 43);

  // An item the set does not have: no data, success.
  PropertyRequest other(PROPSETID_PROCAMP_0, 5, kRecord40);
  EXPECT_EQ(Set(other), STATUS_SUCCESS);
  EXPECT_TRUE(Traffic().empty());
}

// Pan and tilt move a window smaller than the sensor (here 320x240 from zoom 1) and report the camera's
// result; without a format the value is only stored.
TEST_F(StandardSetsTest, PanAndTiltMoveTheWindow) {
  // No format is open yet, so there is no window to move: the value is kept and the chip is not
  // contacted.
  EXPECT_EQ(SetCamera(PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_PAN, 10), STATUS_SUCCESS);
  EXPECT_EQ(DriverTestAccess::m_lPan(adapter().GetCameraControl()), 10);
  EXPECT_TRUE(Traffic().empty());

  OpenFormat(kTBYR, 320, -240);
  EXPECT_EQ(SetCamera(PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_ZOOM, 1), STATUS_SUCCESS);
  // Asserted because the register values below are worked out from a window 320 wide.
  ASSERT_EQ(ChipWindowWidth(), 320u);
  // -1 asks for the default, 50, which centres the window: (640 - 320) / 2 = 160, and the register
  // holds 2 more. The value stored is 50, not -1.
  EXPECT_EQ(SetCamera(PROPSETID_CAMERACONTROL_1, KSPROPERTY_CAMERACONTROL_PAN, -1), STATUS_SUCCESS);
  EXPECT_EQ(DriverTestAccess::m_lPan(adapter().GetCameraControl()), 50);
  EXPECT_EQ(m_sim->SensorRegister(sim::kRegColumnLow), 160 + 2);
  // 99 is the top of the range and moves the window to the far edge: 480 - 240 = 240, again with 2
  // added in the register.
  EXPECT_EQ(SetCamera(PROPSETID_CAMERACONTROL_1, KSPROPERTY_CAMERACONTROL_TILT, 99), STATUS_SUCCESS);
  EXPECT_EQ(m_sim->SensorRegister(sim::kRegRowLow), 240 + 2);

  // A window as large as the sensor cannot move: the camera's failure is the request's status.
  EXPECT_EQ(SetCamera(PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_ZOOM, 0), STATUS_SUCCESS);
  EXPECT_EQ(SetCamera(PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_TILT, -1), STATUS_UNSUCCESSFUL);
  // The stored tilt reads the default that -1 stands for, even though the request failed.
  EXPECT_EQ(DriverTestAccess::m_lTilt(adapter().GetCameraControl()), 50);

  KSPROPERTY_CAMERACONTROL_S pan = GetCamera(PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_PAN);
  EXPECT_EQ(pan.Value, 50);
  EXPECT_EQ(pan.Capabilities, KSPROPERTY_CAMERACONTROL_FLAGS_MANUAL);
  EXPECT_EQ(pan.Flags, 0x66u);
}

// The zoom changes the window only for the compressed camera formats and RGB output: at once while the
// stream is stopped, at the next frame start (a dynamic zoom) while it runs.
TEST_F(StandardSetsTest, ZoomByFormatAndStreamState) {
  // One zoom request under a given format and stream state. A windowWidth of 0 also means that no
  // chip request at all may be seen.
  struct Case {
    ULONG fourcc;
    KSSTATE state;
    LONG value;
    ULONG windowWidth;  // 0: the window is left as it was
    bool dynamic;
  } cases[] = {
      {kTBYR, KSSTATE_STOP, 1, 320, false}, {KS_BI_RGB, KSSTATE_PAUSE, -1, 640, false},
      {KS_BI_RGB, KSSTATE_RUN, 1, 0, true}, {MakeFourCC('O', 'J', 'P', 'G'), KSSTATE_STOP, 1, 320, false},
      {kOBYR, KSSTATE_STOP, 1, 0, false},   {kYUY2, KSSTATE_STOP, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fourcc);
    SetState(KSSTATE_STOP);  // the stream before is stopped and closed
    Close();
    // A dynamic zoom from an earlier row stays pending, because no frame starts here to carry it
    // out. It must be cleared or the next row would start from it.
    camera().ZoomState(eZoomIdle);
    ASSERT_EQ(OpenFormat(c.fourcc, 320, 240), STATUS_SUCCESS);
    SetState(c.state);
    // Cleared after the format is opened and the state set, so only traffic caused by the zoom
    // itself counts.
    m_sim->ClearRequestLog();
    EXPECT_EQ(SetCamera(PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_ZOOM, c.value), STATUS_SUCCESS);
    // The value is stored whatever the format, even where the window does not follow. -1 becomes
    // the default, 0.
    EXPECT_EQ(DriverTestAccess::m_lZoom(adapter().GetCameraControl()), c.value == -1 ? 0 : c.value);
    if (c.windowWidth) {
      EXPECT_EQ(ChipWindowWidth(), c.windowWidth);
    } else {
      EXPECT_TRUE(Traffic().empty());
    }
    // Only the running stream defers the zoom; the paused one in the second row changes its window
    // at once.
    EXPECT_EQ(camera().ZoomState(), c.dynamic ? eZoomInitiated : eZoomIdle);
    if (c.dynamic) {
      // The factor waits in the camera until the frame start that applies it.
      EXPECT_EQ(DriverTestAccess::m_nZoomFactor(camera()), c.value);
    }
  }
  camera().ZoomState(eZoomIdle);
}

TEST_F(StandardSetsTest, ZoomCapabilityFollowsTheFormatSize) {
  // For zoom, Capabilities holds the number of doublings left before 640x480: 160x120 doubles
  // twice, 320x240 once, and 640x480 not at all.
  OpenFormat(kTBYR, 160, 120);
  EXPECT_EQ(GetCamera(PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_ZOOM).Capabilities, 2u);
  OpenFormat(kTBYR, 320, 240);
  EXPECT_EQ(GetCamera(PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_ZOOM).Capabilities, 1u);
  OpenFormat(kTBYR, 640, 480);
  KSPROPERTY_CAMERACONTROL_S zoom = GetCamera(PROPSETID_CAMERACONTROL_1, KSPROPERTY_CAMERACONTROL_ZOOM);
  EXPECT_EQ(zoom.Value, 0);
  EXPECT_EQ(zoom.Capabilities, 0u);
  EXPECT_EQ(zoom.Flags, 0x66u);
}

// Set list 0 serves the exposure as the integration time; set list 1 as the camera's exposure, whose query
// the camera does not answer.
TEST_F(StandardSetsTest, ExposureBySetList) {
  ULONG count = 0;
  // Makes the choice of set list, which also sets m_bHEIISP. Without it the exposure of the first
  // camera-control set might not go to the integration time.
  OfferSets(&count);
  ASSERT_EQ(CameraAdapter::m_bHEIISP, 1);
  // Joins the three 8-bit registers into one 24-bit time, high byte first.
  auto integration = [this] {
    return m_sim->SensorRegister(sim::kRegIntegrationHigh) << 16 |
           m_sim->SensorRegister(sim::kRegIntegrationMid) << 8 |
           m_sim->SensorRegister(sim::kRegIntegrationLow);
  };

  EXPECT_EQ(SetCamera(PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_EXPOSURE, 300), STATUS_SUCCESS);
  // The first set scales the value by 648, so 300 gives 194400. The -1 further down takes the
  // default 1024 and gives 663552.
  EXPECT_EQ(integration(), 648 * 300);
  KSPROPERTY_CAMERACONTROL_S exposure =
      GetCamera(PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_EXPOSURE);
  EXPECT_EQ(exposure.Value, 300);
  EXPECT_EQ(exposure.Capabilities, 2u);
  EXPECT_EQ(SetCamera(PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_EXPOSURE, -1), STATUS_SUCCESS);
  EXPECT_EQ(integration(), 648 * 1024);

  EXPECT_EQ(SetCamera(PROPSETID_CAMERACONTROL_1, KSPROPERTY_CAMERACONTROL_EXPOSURE, 300), STATUS_SUCCESS);
  // The second set scales differently: 300 * 10667 / 10 = 320010. The stored exposure stays at the
  // first set's 1024, so the two sets do not share this value.
  EXPECT_EQ(integration(), 300 * 10667 / 10);
  EXPECT_EQ(DriverTestAccess::m_lExposure(adapter().GetCameraControl()), 1024);
  exposure = GetCamera(PROPSETID_CAMERACONTROL_1, KSPROPERTY_CAMERACONTROL_EXPOSURE, STATUS_NOT_SUPPORTED);
  EXPECT_EQ(exposure.Value, 0);
  // The marker from GetCamera is gone: on a refused query the handler clears the fields and does
  // not leave the caller's data.
  EXPECT_EQ(exposure.Flags, 0u);
  EXPECT_EQ(exposure.Capabilities, 0u);

  // Automatic exposure and the two extra selectors are refused by the camera: nothing is sent.
  m_sim->ClearRequestLog();
  // The flag 1 asks for automatic exposure. The request reports success although the camera
  // refuses it, so only the empty traffic log shows that it had no effect.
  EXPECT_EQ(SetCamera(PROPSETID_CAMERACONTROL_1, KSPROPERTY_CAMERACONTROL_EXPOSURE, 200, 1), STATUS_SUCCESS);
  EXPECT_EQ(SetCamera(PROPSETID_CAMERACONTROL_1, CAMERACONTROL_EXPOSURE_SEL1, 200), STATUS_SUCCESS);
  EXPECT_EQ(SetCamera(PROPSETID_CAMERACONTROL_0, CAMERACONTROL_EXPOSURE_SEL2, 200), STATUS_SUCCESS);
  EXPECT_TRUE(Traffic().empty());
  for (ULONG id : {CAMERACONTROL_EXPOSURE_SEL1, CAMERACONTROL_EXPOSURE_SEL2})
    EXPECT_EQ(GetCamera(PROPSETID_CAMERACONTROL_0, id, STATUS_NOT_SUPPORTED).Value, 0);
}

TEST_F(StandardSetsTest, CameraControlShortBuffersAndUnknownItems) {
  // With this format open a zoom would reach the chip, so the empty traffic log below proves that
  // the short request was stopped.
  OpenFormat(kTBYR, 320, 240);
  PropertyRequest shortSet(PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_ZOOM, 36);
  EXPECT_EQ(Set(shortSet), STATUS_BUFFER_TOO_SMALL);
  // Here the data buffer is large enough and the property part, at 24 bytes, is too short. Both
  // must hold the full 40.
  PropertyRequest shortGet(PROPSETID_CAMERACONTROL_1, KSPROPERTY_CAMERACONTROL_PAN, 40, 24);
  EXPECT_EQ(Get(shortGet), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(shortGet.srb.ActualBytesTransferred, PropertyRequest::kUntouched);
  // An item the set does not handle succeeds even with buffers far too small, so its sizes are not
  // held against it.
  PropertyRequest roll(PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_ROLL, 8, 24);
  EXPECT_EQ(Set(roll), STATUS_SUCCESS);
  EXPECT_TRUE(Traffic().empty());
  EXPECT_EQ(DriverTestAccess::m_lZoom(adapter().GetCameraControl()), 0);
}

// Repeats the fixture with a different simulated sensor by overriding the configuration the camera
// is started from.
class Icm105ControlsTest : public StandardSetsTest {
 protected:
  sim::CameraConfig Config() override { return *sim::PresetConfig("icm105"); }
};

// A sensor that cannot pan reports no capabilities for pan and tilt, and no zoom steps.
TEST_F(Icm105ControlsTest, NoPanTiltOrZoomCapabilities) {
  // The same size gives two zoom steps on the default camera, so the zero below comes from the
  // sensor, not the format.
  OpenFormat(kTBYR, 160, 120);
  EXPECT_EQ(GetCamera(PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_TILT).Capabilities, 0u);
  EXPECT_EQ(GetCamera(PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_ZOOM).Capabilities, 0u);
}

TEST_F(StandardSetsTest, VideoControlCapsAndFrameRates) {
  PropertyRequest caps(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_CAPS, 32);
  // The stream index is the caller's input. It must come back as 7 while the caps next to it are
  // filled in.
  caps.As<KSPROPERTY_VIDEOCONTROL_CAPS_S>().StreamIndex = 7;
  EXPECT_EQ(Get(caps), STATUS_SUCCESS);
  EXPECT_EQ(caps.As<KSPROPERTY_VIDEOCONTROL_CAPS_S>().VideoControlCaps, 0x0Cu);
  EXPECT_EQ(caps.As<KSPROPERTY_VIDEOCONTROL_CAPS_S>().StreamIndex, 7u);
  EXPECT_EQ(caps.srb.ActualBytesTransferred, 32u);

  // Frame rates are accepted with the smallest sizes in the item table, 24 and 8 bytes, but no
  // data is returned and the transferred count is not written.
  PropertyRequest rates(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_FRAME_RATES, 8, 24);
  std::vector<UCHAR> before = rates.data;
  EXPECT_EQ(Get(rates), STATUS_SUCCESS);
  EXPECT_EQ(rates.data, before);
  EXPECT_EQ(rates.srb.ActualBytesTransferred, PropertyRequest::kUntouched);

  PropertyRequest actual(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE, 56);
  EXPECT_EQ(Get(actual), STATUS_SUCCESS);
  EXPECT_EQ(actual.As<KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S>().CurrentActualFrameRate, 15);
  EXPECT_EQ(actual.As<KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S>().CurrentMaxAvailableFrameRate, 15);
  EXPECT_EQ(actual.srb.ActualBytesTransferred, 56u);

  PropertyRequest shortActual(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE, 40);
  EXPECT_EQ(Get(shortActual), STATUS_BUFFER_TOO_SMALL);
  PropertyRequest shortCaps(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_CAPS, 28);
  EXPECT_EQ(Get(shortCaps), STATUS_BUFFER_TOO_SMALL);
}

// The size of the output buffer decides the answer: none at all asks for the size needed, 32; a
// partial buffer is refused; a full one gets the modes.
TEST_F(StandardSetsTest, VideoControlModeByOutputSize) {
  struct Case {
    ULONG outputBytes;
    NTSTATUS status;
    ULONG transferred;
  } cases[] = {
      {0, STATUS_BUFFER_OVERFLOW, 32},
      {16, STATUS_NOT_SUPPORTED, PropertyRequest::kUntouched},
      {32, STATUS_SUCCESS, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outputBytes);
    PropertyRequest mode(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_MODE, c.outputBytes, 32);
    if (c.outputBytes == 0) mode.descriptor.PropertyInfo = nullptr;
    EXPECT_EQ(Get(mode), c.status);
    EXPECT_EQ(mode.srb.ActualBytesTransferred, c.transferred);
    if (c.outputBytes == 32) {
      // 0x0C is 0x04 and 0x08 together, the two bits that take a still in the test after this one.
      EXPECT_EQ(mode.As<KSPROPERTY_VIDEOCONTROL_MODE_S>().Mode, 0x0C);
    }
  }
}

// A trigger bit in the mode (read from the property itself) takes a one-frame still.
TEST_F(StandardSetsTest, VideoControlModeTriggersAStill) {
  struct Case {
    LONG mode;
    bool still;
  } cases[] = {{0x01, false}, {0x04, true}, {0x08, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    StartCamera(Config());  // a camera that has taken no still yet: idle and armed
    // StartCamera can fail fatally without leaving this loop, so the check stops the test before
    // it uses a camera that is not there.
    ASSERT_FALSE(HasFatalFailure());
    PropertyRequest mode(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_MODE, 0, 32);
    // The mode goes into the input part because the request has no output buffer; a handler that
    // looked in the data would find nothing.
    reinterpret_cast<KSPROPERTY_VIDEOCONTROL_MODE_S*>(mode.input.data())->Mode = c.mode;
    EXPECT_EQ(Set(mode), STATUS_SUCCESS);
    // The mode is stored even when it holds no trigger bit, as with 0x01.
    EXPECT_EQ(DriverTestAccess::m_lMode(DriverTestAccess::m_VideoControl(adapter())), c.mode);
    EXPECT_EQ(camera().SnapshotState(), c.still ? eSnapshotInitiated : eSnapshotIdle);
    if (c.still) {
      EXPECT_EQ(DriverTestAccess::m_nSnapshotFrames(camera()), 1);
    }
  }
  camera().SnapshotState(eSnapshotIdle);
  PropertyRequest shortMode(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_MODE, 0, 24);
  EXPECT_EQ(Set(shortMode), STATUS_BUFFER_TOO_SMALL);
  // The refused request must leave the mode of the last case, 0x08, in place.
  EXPECT_EQ(DriverTestAccess::m_lMode(DriverTestAccess::m_VideoControl(adapter())), 0x08);
}

TEST_F(StandardSetsTest, CompressionQuality) {
  EXPECT_EQ(CompressionRangeAndStep.Bounds.SignedMaximum, 5);
  // The request, the setting kept, and the chip's value, which runs the other way: in these rows
  // it is 6 minus the setting, so 2 gives 4 and 5 gives 1. The requests 0 and -3 end at 2, and 9
  // is cut to the maximum, 5.
  struct Case {
    LONG value;
    LONG setting;
    UCHAR chipValue;
  } cases[] = {{2, 2, 4}, {0, 2, 4}, {-3, 2, 4}, {9, 5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    PropertyRequest quality(PROPSETID_VIDCAP_VIDEOCOMPRESSION, KSPROPERTY_VIDEOCOMPRESSION_QUALITY, 32);
    quality.As<KSPROPERTY_VIDEOCOMPRESSION_S>().Value = c.value;
    EXPECT_EQ(Set(quality), STATUS_SUCCESS);
    EXPECT_EQ(quality.srb.ActualBytesTransferred, 32u);
    EXPECT_EQ(m_sim->CompressionValue(), c.chipValue);

    // A separate request reads the setting back, so the answer is the limited value and cannot be
    // a leftover of the one just sent.
    PropertyRequest read(PROPSETID_VIDCAP_VIDEOCOMPRESSION, KSPROPERTY_VIDEOCOMPRESSION_QUALITY, 32);
    EXPECT_EQ(Get(read), STATUS_SUCCESS);
    EXPECT_EQ(read.As<KSPROPERTY_VIDEOCOMPRESSION_S>().Value, c.setting);
  }
}

TEST_F(StandardSetsTest, CompressionInfoAndOtherItems) {
  PropertyRequest info(PROPSETID_VIDCAP_VIDEOCOMPRESSION, KSPROPERTY_VIDEOCOMPRESSION_GETINFO, 48);
  // A field the handler does not fill: 77 must survive the call although the whole record is
  // reported as transferred.
  info.As<KSPROPERTY_VIDEOCOMPRESSION_GETINFO_S>().DefaultKeyFrameRate = 77;
  EXPECT_EQ(Get(info), STATUS_SUCCESS);
  const auto& answer = info.As<KSPROPERTY_VIDEOCOMPRESSION_GETINFO_S>();
  EXPECT_EQ(answer.DefaultQuality, 3);
  EXPECT_EQ(answer.NumberOfQualitySettings, 5);
  EXPECT_EQ(answer.Capabilities,
            static_cast<LONG>(KS_CompressionCaps_CanQuality | KS_CompressionCaps_CanKeyFrame));
  EXPECT_EQ(answer.DefaultKeyFrameRate, 77);
  EXPECT_EQ(info.srb.ActualBytesTransferred, 48u);

  for (bool set : {false, true}) {
    PropertyRequest other(PROPSETID_VIDCAP_VIDEOCOMPRESSION, KSPROPERTY_VIDEOCOMPRESSION_KEYFRAME_RATE, 32);
    EXPECT_EQ(set ? Set(other) : Get(other), STATUS_SUCCESS);
    // Unlike the unhandled video-control item, an unhandled compression item writes the
    // transferred count, as 0.
    EXPECT_EQ(other.srb.ActualBytesTransferred, 0u);
  }
  PropertyRequest shortInfo(PROPSETID_VIDCAP_VIDEOCOMPRESSION, KSPROPERTY_VIDEOCOMPRESSION_GETINFO, 40);
  EXPECT_EQ(Get(shortInfo), STATUS_BUFFER_TOO_SMALL);
  // The data is complete at 32 bytes but the property part has only 28, which is enough to refuse
  // the set before the quality reaches the chip.
  PropertyRequest shortQuality(PROPSETID_VIDCAP_VIDEOCOMPRESSION, KSPROPERTY_VIDEOCOMPRESSION_QUALITY, 32,
                               28);
  shortQuality.As<KSPROPERTY_VIDEOCOMPRESSION_S>().Value = 1;
  EXPECT_EQ(Set(shortQuality), STATUS_BUFFER_TOO_SMALL);
  EXPECT_TRUE(Traffic().empty());
}
