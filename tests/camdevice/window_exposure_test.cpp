// The capture window, zoom, pan and tilt, exposure, integration and compression, as the simulated chip's
// registers and records receive them.
#include "sim/camera_config.h"
#include "sim_camera_fixture.h"
#include "support/driver_test_access.h"

namespace {

// Drives the started camera's window, exposure and compression calls and compares three results:
// the status returned, the driver's own fields read through DriverTestAccess, and what the
// simulated chip holds. SetUp starts a default camera, so a test for another sensor has to detach
// it and start one with its own configuration. SetImageSize comes first where pan, tilt or the
// quarter flag matter, because they follow from the window it sets. Tests that look at the
// requests clear the log after the preparing calls, which send requests of their own.
class WindowTest : public SimCameraTest {
 protected:
  void SetUp() override {
    SimCameraTest::SetUp();
    ASSERT_EQ(Start(), STATUS_SUCCESS);
  }
};

struct ZoomCase {
  int width, height, factor;
  LONG windowWidth, windowHeight;
  UCHAR quarter;
};

TEST_F(WindowTest, ImageSizeAndFactorGiveTheWindow) {
  // Each factor halves the window from the largest doubling of the image that fits 640x480, but
  // never below the image itself. So 160x120 gives 640, 320 and 160 wide for factors 0, 1 and 2,
  // while 640x480 stays whole at factor 2. 176x144 starts at 352x288, since 704x576 would not fit.
  // The quarter flag is expected only where the window is four times the image's width.
  const ZoomCase cases[] = {
      {640, 480, 0, 640, 480, 0}, {640, 480, 2, 640, 480, 0},  {320, 240, 0, 640, 480, 0},
      {320, 240, 1, 320, 240, 0}, {320, 240, -1, 320, 240, 0}, {160, 120, 0, 640, 480, 1},
      {160, 120, 1, 320, 240, 0}, {160, 120, 2, 160, 120, 0},  {176, 144, 0, 352, 288, 0},
  };
  for (const ZoomCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " factor " << c.factor);
    EXPECT_EQ(camera().SetImageSize(c.width, c.height, c.factor), STATUS_SUCCESS);
    EXPECT_EQ(DriverTestAccess::m_nWidth(camera()), c.windowWidth);
    EXPECT_EQ(DriverTestAccess::m_nHeight(camera()), c.windowHeight);
    EXPECT_EQ(DriverTestAccess::m_bQuarterSize(camera()), c.quarter);
    sim::CaptureInfo info = m_sim->CaptureInformation();
    EXPECT_EQ(info[4], c.windowWidth);
    EXPECT_EQ(info[5], c.windowHeight);
    // The OR is zero only if all four entries are zero, so one check covers them.
    EXPECT_EQ(info[2] | info[3] | info[6] | info[7], 0);
    EXPECT_EQ(camera().StartingSensorRow(), 2);
    EXPECT_EQ(camera().StartingSensorColumn(), 2);
  }
}

TEST_F(WindowTest, MaxZoomFactor) {
  EXPECT_EQ(camera().DetermineMaxZoomFactor(640, 480), 0);
  // The answer is how often the image can double within 640x480: 176x144 once, to 352x288, and
  // 160x120 twice.
  EXPECT_EQ(camera().DetermineMaxZoomFactor(176, 144), 1);
  EXPECT_EQ(camera().DetermineMaxZoomFactor(160, 120), 2);
  EXPECT_EQ(camera().SetImageSize(320, 240, 1), STATUS_SUCCESS);
  // With -1 for both sizes the answer is that for the image size in use, the 320x240 set just
  // above.
  EXPECT_EQ(camera().DetermineMaxZoomFactor(-1, -1), 1);
  m_context->ulDisableZoom = 1;
  // The same 160x120 gave 2 before zoom was disabled. The tilt range below stays as it is.
  EXPECT_EQ(camera().DetermineMaxZoomFactor(160, 120), 0);
  int max = 0;
  EXPECT_EQ(camera().DetermineMaxTiltPos(&max), STATUS_SUCCESS);
  EXPECT_EQ(max, 99);
  EXPECT_EQ(camera().DetermineMaxTiltPos(nullptr), STATUS_SUCCESS);
}

TEST_F(WindowTest, ImageSizeResendsTheCompressionWithTheQuarterFlag) {
  EXPECT_EQ(camera().SetCompression(3), 3);
  EXPECT_EQ(m_sim->CompressionValue(), 0x03);
  EXPECT_EQ(camera().SetImageSize(160, 120, 0), STATUS_SUCCESS);
  // No compression call comes between the two checks, so SetImageSize itself sent this value: 0x80
  // for the quarter window, joined to the 0x03 of the setting.
  EXPECT_EQ(m_sim->CompressionValue(), 0x83);
  // The ratio read back carries the flag too: setting 3 is ratio 8, and 0x80 | 8 is 0x88.
  EXPECT_EQ(camera().GetCompressionRatio(), 0x88);
}

TEST_F(WindowTest, FailedImageSizeKeepsTheNewWindowAndSendsNoCompression) {
  m_sim->AddRequestFault(Fault(VREQ_CAPTURE_INFO, -1, sim::RequestFaultKind::kStall));
  m_sim->ClearRequestLog();
  EXPECT_EQ(camera().SetImageSize(320, 240, 1), STATUS_UNSUCCESSFUL);
  // The driver's fields change even though the request fails, so after an error they describe the
  // window asked for.
  EXPECT_EQ(DriverTestAccess::m_nWidth(camera()), 320);
  EXPECT_EQ(camera().StartingSensorColumn(), 2);
  for (const sim::LoggedRequest& request : VendorRequests())
    EXPECT_NE(request.setup.bRequest, VREQ_COMPRESSION);
}

struct PanCase {
  int position;
  LONG column;
};

TEST_F(WindowTest, PanAndTiltReachTheWindowStartRegisters) {
  ASSERT_EQ(camera().SetImageSize(320, 240, 1), STATUS_SUCCESS);
  // A 320-wide window has 640 - 320 = 320 columns to move in, and the sensor's start offset of 2
  // is added: 160 + 2 at position 50, 0 + 2 at 0, 320 + 2 at 99.
  const PanCase pans[] = {{50, 162}, {0, 2}, {99, 322}};
  for (const PanCase& c : pans) {
    m_sim->ClearRequestLog();
    EXPECT_EQ(camera().SetPan(c.position), STATUS_SUCCESS);
    EXPECT_EQ(camera().StartingSensorColumn(), c.column);
    auto log = VendorRequests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].setup.wValue, SENSOR_REG_COLUMN_LOW);
    // The low register's write carries both bytes of the column, the high register's only the
    // upper one. For 322, or 0x142, that is 0x42, 0x01 and then 0x01, 0x00.
    EXPECT_EQ(log[0].data,
              (std::vector<UCHAR>{static_cast<UCHAR>(c.column), static_cast<UCHAR>(c.column >> 8)}));
    EXPECT_EQ(log[1].setup.wValue, SENSOR_REG_COLUMN_HIGH);
    EXPECT_EQ(log[1].data, (std::vector<UCHAR>{static_cast<UCHAR>(c.column >> 8), 0}));
  }
  // The last pan of the loop left 1 in the high register, so going back to 162 also shows that the
  // high byte is cleared.
  EXPECT_EQ(camera().SetPan(50), STATUS_SUCCESS);
  EXPECT_EQ(m_sim->SensorRegister(SENSOR_REG_COLUMN_LOW), 0x00A2);
  EXPECT_EQ(m_sim->SensorRegister(SENSOR_REG_COLUMN_HIGH), 0);
  EXPECT_EQ(camera().SetTilt(50), STATUS_SUCCESS);
  // The room is 480 - 240 = 240 rows, half of it is 120, and the offset adds 2.
  EXPECT_EQ(camera().StartingSensorRow(), 122);
  EXPECT_EQ(m_sim->SensorRegister(SENSOR_REG_ROW_LOW), 122);
  EXPECT_EQ(m_sim->SensorRegister(SENSOR_REG_ROW_HIGH), 0);
}

TEST_F(WindowTest, PanAndTiltGoOutWhileAStillIsInProgress) {
  ASSERT_EQ(camera().SetImageSize(320, 240, 1), STATUS_SUCCESS);
  camera().SnapshotState(eSnapshotPending);
  EXPECT_EQ(camera().SetTilt(0), STATUS_SUCCESS);
  EXPECT_EQ(m_sim->SensorRegister(SENSOR_REG_ROW_LOW), 2);
  camera().SnapshotState(eSnapshotIdle);
}

TEST_F(WindowTest, NoRoomToMoveRefusesPanAndTilt) {
  ASSERT_EQ(camera().SetImageSize(640, 480, 0), STATUS_SUCCESS);
  m_sim->ClearRequestLog();
  // The window already fills 640x480, so both calls are refused before a request goes out.
  EXPECT_EQ(camera().SetPan(50), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(camera().SetTilt(50), STATUS_UNSUCCESSFUL);
  EXPECT_TRUE(VendorRequests().empty());
}

TEST_F(WindowTest, ZoomFactorBeyondTheStepsIsIgnored) {
  // 640x480 has no zoom step, so factor 1 leaves the state idle, while 320x240 has one and takes
  // it.
  camera().InitiateDynamicZoom(640, 480, 1);
  EXPECT_EQ(camera().ZoomState(), eZoomIdle);
  camera().InitiateDynamicZoom(320, 240, 1);
  EXPECT_EQ(camera().ZoomState(), eZoomInitiated);
  EXPECT_EQ(DriverTestAccess::m_nZoomFactor(camera()), 1);
  camera().ZoomState(eZoomIdle);
}

TEST_F(WindowTest, IntegrationReachesTheThreeRegisters) {
  EXPECT_EQ(camera().SetIntegration(10, 1), STATUS_SUCCESS);
  // Read together from 0x25 on, the bytes are 0x0029AB, or 10667, for 10 and 0x0A2000, or 663552 =
  // 1024 x 648, for 1024. The second argument changes the scale.
  EXPECT_EQ(m_sim->SensorRegister(0x25), 0x00);
  EXPECT_EQ(m_sim->SensorRegister(0x26), 0x29);
  EXPECT_EQ(m_sim->SensorRegister(0x27), 0xAB);
  EXPECT_EQ(camera().SetIntegration(1024, 0), STATUS_SUCCESS);
  EXPECT_EQ(m_sim->SensorRegister(0x25), 0x0A);
  EXPECT_EQ(m_sim->SensorRegister(0x26), 0x20);
  EXPECT_EQ(m_sim->SensorRegister(0x27), 0x00);
  // The exposure path is the integration from an exposure value.
  EXPECT_EQ(camera().SetExposure(10, 0, 0, 0), STATUS_SUCCESS);
  // The call before left 0x20 here, so 0x29 shows that exposure 10 was written as
  // SetIntegration(10, 1) writes it.
  EXPECT_EQ(m_sim->SensorRegister(0x26), 0x29);
}

TEST_F(WindowTest, IntegrationReportsTheLastWrite) {
  m_sim->AddRequestFault(
      Fault(VREQ_SENSOR_REGISTER, SENSOR_REG_INTEGRATION_HIGH, sim::RequestFaultKind::kStall));
  EXPECT_EQ(camera().SetIntegration(10, 1), STATUS_SUCCESS);
  m_sim->AddRequestFault(
      Fault(VREQ_SENSOR_REGISTER, SENSOR_REG_INTEGRATION_LOW, sim::RequestFaultKind::kStall));
  // The result is that of the low register, which is written last: a stall there is reported, one
  // on the high register above is not.
  EXPECT_EQ(camera().SetIntegration(10, 1), STATUS_UNSUCCESSFUL);
}

TEST_F(WindowTest, UnsupportedExposureModesSendNothing) {
  m_sim->ClearRequestLog();
  // The three calls set one trailing argument at a time, so each is refused on its own account.
  EXPECT_EQ(camera().SetExposure(25, 1, 0, 0), STATUS_NOT_SUPPORTED);
  EXPECT_EQ(camera().SetExposure(25, 0, 1, 0), STATUS_NOT_SUPPORTED);
  EXPECT_EQ(camera().SetExposure(25, 0, 0, 1), STATUS_NOT_SUPPORTED);
  int exposure = 0, flags = 0, extra = 0;
  EXPECT_EQ(camera().GetExposure(exposure, flags, extra, 0, 0), STATUS_NOT_SUPPORTED);
  EXPECT_TRUE(VendorRequests().empty());
}

struct CompressionCase {
  int setting;
  int applied;
  LONG ratio;
  UCHAR value;
};

TEST_F(WindowTest, CompressionSettingsReachTheChip) {
  // Settings 1, 3 and 5 give ratios 32, 8 and 2, and the chip gets the power of two: 5, 3 and 1. A
  // setting of 9 is cut to 5 and -1 becomes 3, while -5 is kept as it is and sends 0, like setting
  // 0.
  const CompressionCase cases[] = {
      {3, 3, 8, 0x03},  {9, 5, 2, 0x01},  {0, 0, 0, 0x00},
      {-1, 3, 8, 0x03}, {1, 1, 32, 0x05}, {-5, -5, 0, 0x00},
  };
  for (const CompressionCase& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(camera().SetCompression(c.setting), c.applied);
    EXPECT_EQ(camera().GetCompression(), c.applied);
    EXPECT_EQ(DriverTestAccess::m_nCompressionRatio(camera()), c.ratio);
    EXPECT_EQ(m_sim->CompressionValue(), c.value);
  }
}

TEST_F(WindowTest, CompressionRatioValueAndQuarterFlag) {
  m_sim->ClearRequestLog();
  EXPECT_EQ(camera().SetCompressionRatio(12, 0), STATUS_SUCCESS);
  EXPECT_EQ(DriverTestAccess::m_nCompressionRatio(camera()), 12);
  auto log = VendorRequests();
  ASSERT_EQ(log.size(), 1u);
  // Ratio 12 is stored as given, but the chip gets the power of two below it, 8, as 0x03.
  EXPECT_EQ(log[0].setup.wValue, 0x03);
  EXPECT_EQ(log[0].data, (std::vector<UCHAR>{0x03, 0x00}));
  EXPECT_EQ(camera().SetCompressionRatio(1, 0), STATUS_SUCCESS);
  EXPECT_EQ(m_sim->CompressionValue(), 0x00);
  ASSERT_EQ(camera().SetImageSize(160, 120, 0), STATUS_SUCCESS);  // a window four times the image
  ASSERT_EQ(DriverTestAccess::m_bQuarterSize(camera()), 1);
  EXPECT_EQ(camera().SetCompressionRatio(1, 0), STATUS_SUCCESS);
  EXPECT_EQ(m_sim->CompressionValue(), 0x80);
  // Ratio 1 sends the quarter flag alone, but ratio 0 drops the flag as well.
  EXPECT_EQ(camera().SetCompressionRatio(0, 0), STATUS_SUCCESS);
  EXPECT_EQ(m_sim->CompressionValue(), 0x00);
}

TEST_F(WindowTest, FailedCompressionKeepsTheRatioButStoresTheSetting) {
  EXPECT_EQ(camera().SetCompression(3), 3);
  m_sim->AddRequestFault(Fault(VREQ_COMPRESSION, -1, sim::RequestFaultKind::kStall));
  EXPECT_EQ(camera().SetCompressionRatio(4, 0), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(camera().SetCompression(1), 1);
  // Setting 1 would mean ratio 32. The ratio moves only when the request succeeds, so it is still
  // the 8 of setting 3.
  EXPECT_EQ(DriverTestAccess::m_nCompressionRatio(camera()), 8);
  EXPECT_EQ(camera().GetCompression(), 1);
}

// ---- Other sensors ----

TEST_F(WindowTest, ModelTwoSensorStartsEightRowsAndColumnsIn) {
  Detach();
  sim::CameraConfig config;
  config.sensorId = 0x17;
  ASSERT_EQ(Start(config), STATUS_SUCCESS);
  ASSERT_EQ(camera().SensorModel(), 2);
  ASSERT_EQ(camera().SetImageSize(320, 240, 1), STATUS_SUCCESS);
  EXPECT_EQ(camera().StartingSensorRow(), 8);
  EXPECT_EQ(camera().SetPan(50), STATUS_SUCCESS);
  // Half of the 320 free columns plus this model's offset: 160 + 8.
  EXPECT_EQ(m_sim->SensorRegister(SENSOR_REG_COLUMN_LOW), 168);
}

TEST_F(WindowTest, Icm105SensorTakesExposureInTheImageInformationAndHasNoWindowControls) {
  Detach();
  ASSERT_EQ(Start(*sim::PresetConfig("icm105")), STATUS_SUCCESS);
  EXPECT_EQ(camera().SetExposure(25, 0, 0, 0), STATUS_SUCCESS);
  // This sensor gets the exposure through a record instead of registers, as ten times the value:
  // 25 becomes 250.
  EXPECT_EQ(m_sim->ImageInformation()[1], 250);
  EXPECT_EQ(camera().SetIntegration(10, 1), STATUS_UNSUCCESSFUL);
  ASSERT_EQ(camera().SetImageSize(320, 240, 1), STATUS_SUCCESS);
  EXPECT_EQ(camera().StartingSensorRow(), 0);
  EXPECT_EQ(camera().SetPan(50), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(camera().SetTilt(50), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(camera().DetermineMaxZoomFactor(160, 120), 0);
  // A value that no tilt range would give, so the last check can show that a refused call leaves
  // the caller's variable alone.
  int max = -7;
  EXPECT_EQ(camera().DetermineMaxTiltPos(&max), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(max, -7);
}

TEST_F(WindowTest, ManufacturerTwoWritesWindowStartWithoutOffsetAndHasNoExposure) {
  Detach();
  sim::CameraConfig config;
  config.sensorManufacturer = 2;
  ASSERT_EQ(Start(config), STATUS_SUCCESS);
  ASSERT_EQ(camera().SetImageSize(320, 240, 1), STATUS_SUCCESS);
  EXPECT_EQ(camera().SetPan(50), STATUS_SUCCESS);
  // The same pan gives 162 on the default sensor. Here nothing is added to the 160.
  EXPECT_EQ(m_sim->SensorRegister(SENSOR_REG_COLUMN_LOW), 160);
  EXPECT_EQ(camera().SetExposure(25, 0, 0, 0), STATUS_NOT_SUPPORTED);
  EXPECT_EQ(camera().DetermineMaxTiltPos(nullptr), STATUS_UNSUCCESSFUL);
}

}  // namespace
