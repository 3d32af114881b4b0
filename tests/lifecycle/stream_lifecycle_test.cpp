// The stream's lifecycle over the simulated camera: what each open format sets up, the states, close, and
// the image stages' access to the sensor.
#include "lifecycle_fixture.h"
#include "support/driver_test_access.h"

// Opens streams in the formats the simulated camera offers, moves them through the kernel
// streaming states and closes them, checking what each step leaves in the stream, camera, context
// and global image parameters. Open() looks up an offered range and passes it to OpenStream, which
// sets the transfer code, row and column phase, raw frame size and sensor access table. SetState
// then controls the LED and the button read, and Close drops the stream's copy of the format. Some
// tests replace the camera first, which rebuilds the offered formats.
TEST_F(LifecycleTest, EachOpenFormatSetsUpTheCamera) {
  // YUV comes from a JPEG-Bayer chip with both capability words; the rest from the default Tessel chip.
  const sim::CameraConfig tessel = *sim::PresetConfig("default");
  const sim::CameraConfig yuv = *sim::PresetConfig("jpeg");
  // The cases hold references to the two configurations above, so those must stay named locals
  // that outlive the array.
  struct Case {
    const sim::CameraConfig& camera;
    ULONG fourcc;
    ULONG headerSize;
    LONG transferCode;
    LONG phase;
    int captureFormat;
    bool compressed;
  } cases[] = {
      {tessel, kOBYR, 12, 7, 1, VIDEO_FORMAT_BAYER, false},
      {tessel, kTBYR, 12, 9, 0, VIDEO_FORMAT_BAYER, true},
      {yuv, kYVYU, 0, 5, 1, VIDEO_FORMAT_YUV422, false},
      {tessel, 0, 0, 9, 0, VIDEO_FORMAT_BAYER, true},  // RGB24 on a Tessel camera
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fourcc);
    RestartWith(c.camera);
    // A fatal assertion inside a helper only leaves that helper, so the loop has to stop here
    // itself.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Open(c.fourcc, 320, 240), STATUS_SUCCESS);
    EXPECT_EQ(DriverTestAccess::m_nHeaderSize(stream()), c.headerSize);
    EXPECT_EQ(GetVendor(ORVCAM_PROPERTY_VIDEOFORMAT), c.transferCode);
    EXPECT_EQ(g_Params.bRowPhase, c.phase);
    EXPECT_EQ(g_Params.bColumnPhase, c.phase);
    EXPECT_EQ(camera().VideoFormat(), c.captureFormat);
    EXPECT_EQ(camera().GetCompressionRatio() != 0, c.compressed);
    // The context's raw size must match the camera's own frame size, since bandwidth allocation
    // computes its length from it.
    EXPECT_EQ(m_context->ulRawFrameSize, camera().GetFrameSize(0, 0));
    EXPECT_EQ(g_pISensorAccess, &s_SensorAccess);
    Close();
    EXPECT_EQ(DriverTestAccess::m_pVideoInfo(stream()), nullptr);
  }
}

// Fourcc 0 asks for RGB24. With the Bayer capability alone the camera sends transfer code 10,
// where the Tessel camera above uses 9, and no header bytes are expected in either case.
TEST_F(LifecycleTest, RgbOnAJpegBayerCameraUsesItsCompression) {
  sim::CameraConfig jpeg = *sim::PresetConfig("jpeg");
  jpeg.capabilities = {sim::kCapabilityBayer8};  // OBYR and OJPG
  RestartWith(jpeg);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(Open(0, 320, 240), STATUS_SUCCESS);
  EXPECT_EQ(DriverTestAccess::m_nHeaderSize(stream()), 0u);
  EXPECT_EQ(GetVendor(ORVCAM_PROPERTY_VIDEOFORMAT), 10);
  Close();
}

TEST_F(LifecycleTest, ReopeningAtTheSameSizeKeepsTheZoomAndCentresPanAndTilt) {
  ASSERT_EQ(Open(kTBYR, 160, 120), STATUS_SUCCESS);
  EXPECT_EQ(DriverTestAccess::m_nWidth(camera()), 640);  // default zoom: the widest view
  PropertyRequest zoom(PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_ZOOM, sizeof(ORVCAM_PROPERTY_S));
  // Zoom 1 halves the captured width from 640 to 320 while the output stays 160x120.
  zoom.Vendor().Value = 1;
  ASSERT_EQ(Set(zoom), STATUS_SUCCESS);
  EXPECT_EQ(DriverTestAccess::m_nWidth(camera()), 320);
  Close();
  ASSERT_EQ(Open(kTBYR, 160, 120), STATUS_SUCCESS);
  EXPECT_EQ(DriverTestAccess::m_nWidth(camera()), 320);  // the same size keeps zoom 1
  const int centredColumn = camera().StartingSensorColumn();
  Close();
  ASSERT_EQ(Open(kTBYR, 320, 240), STATUS_SUCCESS);
  EXPECT_EQ(DriverTestAccess::m_nWidth(camera()), 640);  // a new size starts from the default zoom
  Close();
  ASSERT_EQ(Open(kTBYR, 160, 120), STATUS_SUCCESS);
  // Back at 160x120, yet the earlier zoom 1 is gone: the size is compared with the previous open
  // only, and the 320x240 open in between reset the zoom.
  EXPECT_EQ(DriverTestAccess::m_nWidth(camera()), 640);
  // 50 is the centred position for both pan and tilt, which each open restores even when it keeps
  // the zoom.
  EXPECT_EQ(DriverTestAccess::m_lPan(adapter().GetCameraControl()), 50);
  EXPECT_EQ(DriverTestAccess::m_lTilt(adapter().GetCameraControl()), 50);
  EXPECT_GE(centredColumn, 0);
  Close();
}

TEST_F(LifecycleTest, AFormatWithoutItsBitmapStillOpens) {
  KS_DATAFORMAT_VIDEOINFOHEADER format = Format(kOBYR, 320, 240);
  format.VideoInfoHeader.bmiHeader.biSize = 4000;  // claims more than the format holds
  EXPECT_EQ(OpenStream(format), STATUS_SUCCESS);
  // The open succeeds but no copy is stored, unlike a failed allocation, which makes the open
  // itself fail.
  EXPECT_EQ(DriverTestAccess::m_pVideoInfo(stream()), nullptr);
}

// A stream without its copy of the format would drop every frame: the open fails instead.
TEST_F(LifecycleTest, AFormatCopyThatCannotBeAllocatedFailsTheOpen) {
  KS_DATAFORMAT_VIDEOINFOHEADER format = Format(kOBYR, 320, 240);
  // Armed only now, so that the fixture's own setup allocations have already succeeded and the
  // failure falls inside the open.
  pool::FailTag(POOL_TAG_WDM);
  EXPECT_EQ(OpenStream(format), STATUS_INSUFFICIENT_RESOURCES);
  pool::ClearFailures();
  EXPECT_EQ(DriverTestAccess::m_pVideoInfo(stream()), nullptr);
}

TEST_F(LifecycleTest, OtherStreamNumbersAreRefused) {
  // The format is still looked up in stream 0's ranges and is valid, so the refusal comes from the
  // stream number alone.
  m_streamObject.StreamNumber = 1;
  EXPECT_EQ(Open(kOBYR, 320, 240), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DriverTestAccess::m_pVideoInfo(stream()), nullptr);
}

TEST_F(LifecycleTest, RunningStartsTheButtonReadAndLightsTheLed) {
  ASSERT_EQ(Open(kOBYR, 320, 240), STATUS_SUCCESS);
  usbcamd::Device* library = m_library.get();
  // Acquire alone must start nothing. The LED and the button wait are checked again only after
  // pause and run, so the test does not fix which of those two steps starts them.
  SetState(KSSTATE_ACQUIRE);
  EXPECT_FALSE(m_sim->LedOn());
  EXPECT_FALSE(library->DeviceEventWaitActive());
  SetState(KSSTATE_PAUSE);
  SetState(KSSTATE_RUN);
  EXPECT_TRUE(m_sim->LedOn());
  EXPECT_TRUE(library->DeviceEventWaitActive());
  EXPECT_EQ(stream().StreamState(), KSSTATE_RUN);
  // Stop has to undo both, or the button read would stay pending after the stream has ended.
  SetState(KSSTATE_STOP);
  EXPECT_FALSE(m_sim->LedOn());
  EXPECT_FALSE(library->DeviceEventWaitActive());
  // A direct move from stop to run starts nothing.
  SetState(KSSTATE_RUN);
  EXPECT_FALSE(m_sim->LedOn());
  SetState(KSSTATE_STOP);
  Close();
}

TEST_F(LifecycleTest, WithoutTheLibraryInterfaceRunningOnlyLightsTheLed) {
  // Cleared before the open, so the whole lifecycle runs without the library's interface. The
  // button read depends on it; the LED does not.
  m_context->pUsbcamdInterface = nullptr;
  ASSERT_EQ(Open(kOBYR, 320, 240), STATUS_SUCCESS);
  SetState(KSSTATE_PAUSE);
  SetState(KSSTATE_RUN);
  EXPECT_TRUE(m_sim->LedOn());
  EXPECT_FALSE(m_library->DeviceEventWaitActive());
  SetState(KSSTATE_STOP);
  Close();
}

TEST_F(LifecycleTest, SensorAccessReachesTheSensorRegisters) {
  ASSERT_EQ(Open(kOBYR, 320, 240), STATUS_SUCCESS);
  EXPECT_EQ(g_pISensorAccess->pfnWriteSensorParameter(eSensorRegister, 0x1234, SENSOR_REG_RED_GAIN), 0);
  // Starts at 0, so reading back 0x1234 proves that the value made the trip to the register.
  int value = 0;
  EXPECT_EQ(g_pISensorAccess->pfnReadSensorParameter(eSensorRegister, &value, SENSOR_REG_RED_GAIN), 0);
  EXPECT_EQ(value, 0x1234);
  // Exposure can be written but not read through this table, and a parameter outside the handled
  // ones, such as 5, is refused with -1.
  EXPECT_EQ(g_pISensorAccess->pfnReadSensorParameter(eSensorExposure, &value, 0), -1);
  EXPECT_EQ(g_pISensorAccess->pfnWriteSensorParameter(static_cast<eSensorParam>(5), 1, 0), -1);
  // The exposure write reports 0 even when the chip refuses it.
  m_sim->AddRequestFault({USB_TYPE_VENDOR, VREQ_IMAGE_INFO, -1, sim::RequestFaultKind::kStall, 0, -1});
  // Both the image information and the sensor register requests stall, so the exposure write
  // cannot get through by either route.
  m_sim->AddRequestFault({USB_TYPE_VENDOR, VREQ_SENSOR_REGISTER, -1, sim::RequestFaultKind::kStall, 0, -1});
  EXPECT_EQ(g_pISensorAccess->pfnWriteSensorParameter(eSensorExposure, 100, 0), 0);
  // Lifted before Close(), so that closing the stream does not run into the stalls.
  m_sim->ClearRequestFaults();
  Close();
}

TEST_F(LifecycleTest, UnknownTransferCodesMapToNoCaptureFormat) {
  // Code 8 has no entry in the table, and -1 tells the caller so. Codes 5 and 11 show that known
  // codes map to their capture format, not to their position.
  EXPECT_EQ(VideoOutStream::LookupMember(aOrvVideoFormats, 8), -1);
  EXPECT_EQ(VideoOutStream::LookupMember(aOrvVideoFormats, 5), VIDEO_FORMAT_YUV422);
  EXPECT_EQ(VideoOutStream::LookupMember(aOrvVideoFormats, 11), VIDEO_FORMAT_BAYER);
}
