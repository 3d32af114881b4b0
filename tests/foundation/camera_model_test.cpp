// The camera device model: construction and release, accessors, window arithmetic, frame completion.
#include <climits>

#include "support/driver_test_access.h"
#include "support/fixtures.h"

// Camera device objects made by hand on the device context of an attached camera, or started on it through
// the flat entry.
class CameraModelTest : public orvcam_test::LibraryDeviceTest {
 protected:
  void SetUp() override {
    orvcam_test::LibraryDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    Attach();
  }

  // The device context's camera, started on this simulated camera (by default a 640x480 sensor).
  void StartCamera(const sim::CameraConfig& config = sim::CameraConfig{}) {
    Attach(config);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor()), STATUS_SUCCESS);
  }
  OrvCameraDevice& camera() { return *m_context->pCamera; }
};

TEST_F(CameraModelTest, ConstructorSetsTheDocumentedInitialValues) {
  OrvCameraDevice* camera = new (0) OrvCameraDevice(m_context);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(DriverTestAccess::m_pDeviceContext(*camera), m_context);
  EXPECT_EQ(camera->GetZeroBandwidthInterface(), -1);
  EXPECT_EQ(camera->GetMaxIsochInterface(), 0);
  EXPECT_EQ(camera->GetBulkInterface(), 0);
  EXPECT_EQ(camera->GetCompression(), 3);
  EXPECT_EQ(camera->GetCompressionRatio(), 0);
  EXPECT_EQ(camera->SnapshotState(), eSnapshotIdle);
  EXPECT_EQ(camera->ZoomState(), eZoomIdle);
  EXPECT_EQ(DriverTestAccess::m_bSnapshotArmed(*camera), 1);
  EXPECT_EQ(camera->VideoFormat(), VIDEO_FORMAT_BAYER);
  EXPECT_EQ(DriverTestAccess::m_bMMX(*camera), 1);
  ASSERT_NE(DriverTestAccess::m_pSnapshotEvent(*camera), nullptr);
  EXPECT_EQ(DriverTestAccess::PollSnapshotEvent(*camera), STATUS_TIMEOUT);
  int min = 0, max = 0, def = 0;
  camera->GetCompressionRange(&min, &max, &def);
  EXPECT_EQ(min, 1);
  EXPECT_EQ(max, 5);
  EXPECT_EQ(def, 3);
  camera->GetCompressionRange(nullptr, nullptr, nullptr);
  delete camera;
}

TEST_F(CameraModelTest, ObjectSurvivesAFailedSnapshotEventAllocation) {
  pool::FailTag(POOL_TAG_WDM);
  OrvCameraDevice* camera = new (0) OrvCameraDevice(m_context);
  pool::ClearFailures();
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(DriverTestAccess::m_pSnapshotEvent(*camera), nullptr);
  // Completing still frames with no event neither crashes nor signals anything.
  ASSERT_EQ(camera->SetImageSize(4, 4, 0), STATUS_SUCCESS);
  ASSERT_EQ(camera->InitiateSnapshot(1), STATUS_SUCCESS);
  camera->SnapshotState(eSnapshotAcquiring);
  ULONG bytes = 16;
  camera->ProcessFrameCompletion(bytes);
  EXPECT_EQ(DriverTestAccess::m_nSnapshotCount(*camera), 1);
  delete camera;
}

TEST_F(CameraModelTest, AllocationFailureOfTheObjectYieldsNull) {
  pool::FailNthAllocation(1);
  EXPECT_EQ(new (0) OrvCameraDevice(m_context), nullptr);
}

TEST_F(CameraModelTest, ReleaseFreesEverythingItOwns) {
  sim::CameraConfig sensor320x240;  // three resolutions: 160x120, 176x144 and 320x240
  sensor320x240.sensorWidth = 320;
  sensor320x240.sensorHeight = 240;
  Attach(sensor320x240);
  OrvCameraDevice* camera = new (0) OrvCameraDevice(m_context);
  ASSERT_NE(camera, nullptr);
  // The start-up makes the event buffer and the resolution list; the stream formats make the ranges.
  ASSERT_EQ(camera->Startup(ConfigurationDescriptor()), STATUS_SUCCESS);
  ASSERT_NE(camera->EventBuffer(), nullptr);
  HW_STREAM_INFORMATION info{};
  ASSERT_EQ(camera->BuildVideoStructures(&info), STATUS_SUCCESS);
  ASSERT_NE(DriverTestAccess::m_pDataRanges(*camera), nullptr);
  int count = -1, flags = -1;
  EXPECT_EQ(camera->VideoFormats(&count, &flags), DriverTestAccess::m_pVideoFormats(*camera));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(flags, static_cast<int>(VF_OBYR | VF_TBYR));
  delete camera;  // the guard checks that nothing is left behind
}

TEST_F(CameraModelTest, VideoFormatsStoresOnlyThroughGivenPointers) {
  OrvCameraDevice camera(m_context);
  EXPECT_EQ(camera.VideoFormats(nullptr, nullptr), nullptr);
  int count = 7;
  EXPECT_EQ(camera.VideoFormats(&count, nullptr), nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(CameraModelTest, CompressionRatioCarriesTheQuarterSizeFlagOnlyWhenCompressing) {
  struct Case {
    LONG ratio;
    UCHAR quarter;
    int expected;
  } cases[] = {{8, 1, 0x88}, {8, 0, 8}, {0, 1, 0}, {32, 1, 0xA0}, {2, 0, 2}};
  StartCamera();
  for (const Case& c : cases) {
    // On the 640x480 sensor the widest view of 160x120 is four times the image; of 640x480 it is the image.
    const int imageWidth = c.quarter ? 160 : 640, imageHeight = c.quarter ? 120 : 480;
    ASSERT_EQ(camera().SetImageSize(imageWidth, imageHeight, 0), STATUS_SUCCESS);
    ASSERT_EQ(DriverTestAccess::m_bQuarterSize(camera()), c.quarter);
    ASSERT_EQ(camera().SetCompressionRatio(c.ratio, 1), STATUS_SUCCESS);
    EXPECT_EQ(camera().GetCompressionRatio(), c.expected)
        << "ratio " << c.ratio << " quarter " << int(c.quarter);
  }
}

TEST_F(CameraModelTest, IdentityAccessorsZeroExtend) {
  sim::CameraConfig config;
  config.bcdDevice = 0x8123;
  config.memoryInfo1 = 200;
  config.memoryInfo2 = 17;
  StartCamera(config);
  EXPECT_EQ(camera().FirmwareRev(), 0x8123);
  int first = 0, second = 0;
  EXPECT_EQ(camera().MemoryInfo(first, second), 0);
  EXPECT_EQ(first, 200);
  EXPECT_EQ(second, 17);
}

TEST_F(CameraModelTest, WindowArithmeticOnA640x480Sensor) {
  struct Case {
    int width, height, factor, windowWidth, windowHeight;
  } cases[] = {
      {320, 240, 0, 640, 480}, {320, 240, 1, 320, 240},   {320, 240, 5, 320, 240}, {160, 120, 0, 640, 480},
      {160, 120, 1, 320, 240}, {160, 120, 2, 160, 120},   {176, 144, 0, 352, 288}, {176, 144, 1, 176, 144},
      {640, 480, 0, 640, 480}, {160, 120, -1, 1280, 960},
  };
  StartCamera();
  for (const Case& c : cases) {
    EXPECT_EQ(camera().GetEffectiveWidth(c.width, c.factor), c.windowWidth)
        << c.width << " factor " << c.factor;
    EXPECT_EQ(camera().GetEffectiveHeight(c.height, c.factor), c.windowHeight)
        << c.height << " factor " << c.factor;
  }
  // -1 asks for the window the camera has.
  ASSERT_EQ(camera().SetImageSize(352, 288, 0), STATUS_SUCCESS);
  EXPECT_EQ(camera().GetEffectiveWidth(-1, 3), 352);
  EXPECT_EQ(camera().GetEffectiveHeight(-1, 0), 288);
}

// Operations which should fail soundly: a factor an application sets as low as an int goes (UBSan caught the
// step count overflowing); the window is the widest the shift allows, not undefined.
TEST_F(CameraModelTest, AFactorAsLowAsAnIntGoesWithoutOverflow_UBSan) {
  StartCamera();
  EXPECT_EQ(camera().GetEffectiveWidth(160, INT_MIN), camera().GetEffectiveWidth(160, -40));
  EXPECT_EQ(camera().GetEffectiveHeight(120, INT_MIN), camera().GetEffectiveHeight(120, -40));
}

TEST_F(CameraModelTest, FrameSizeUsesTheSensorForAZeroDimensionAndDoublesForYuv) {
  StartCamera();
  EXPECT_EQ(camera().GetFrameSize(0, 240), 640u * 480u);
  EXPECT_EQ(camera().GetFrameSize(320, 240), 76800u);
  camera().VideoFormat(VIDEO_FORMAT_YUV422);
  ASSERT_EQ(camera().VideoFormat(), VIDEO_FORMAT_YUV422);
  EXPECT_EQ(camera().GetFrameSize(320, 240), 153600u);
}

TEST_F(CameraModelTest, FrameCompletionDropsShortFramesAndCountsStills) {
  StartCamera();
  OrvCameraDevice& camera = this->camera();
  ASSERT_EQ(camera.SetImageSize(640, 480, 0), STATUS_SUCCESS);
  ASSERT_EQ(camera.SetCompressionRatio(0, 1), STATUS_SUCCESS);
  ULONG bytes = 307199;
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(bytes, 0u);

  ASSERT_EQ(camera.InitiateSnapshot(2), STATUS_SUCCESS);
  camera.SnapshotState(eSnapshotAcquiring);
  // A short frame during a still is dropped and not counted.
  bytes = 100;
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(DriverTestAccess::m_nSnapshotCount(camera), 0);

  bytes = 307200;
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(bytes, 307200u);
  EXPECT_EQ(DriverTestAccess::m_nSnapshotCount(camera), 1);
  EXPECT_EQ(DriverTestAccess::PollSnapshotEvent(camera), STATUS_TIMEOUT);
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(DriverTestAccess::m_nSnapshotCount(camera), 2);
  EXPECT_EQ(DriverTestAccess::PollSnapshotEvent(camera), STATUS_SUCCESS);
  // Further frames are not counted once the wanted number is in.
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(DriverTestAccess::m_nSnapshotCount(camera), 2);
  camera.SnapshotState(eSnapshotIdle);

  // With compression on, any non-empty frame is delivered.
  ASSERT_EQ(camera.SetCompressionRatio(8, 1), STATUS_SUCCESS);
  bytes = 1;
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(bytes, 1u);
  bytes = 0;
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(bytes, 0u);
}
