// The camera device model: construction and release, accessors, window arithmetic, frame completion.
#include <climits>

#include "support/device_context_fixture.h"
#include "support/driver_test_access.h"

// Camera device objects made by hand on the device context of an attached camera.
class CameraModelTest : public orvcam_test::LibraryDeviceTest {
 protected:
  void SetUp() override {
    orvcam_test::LibraryDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    Attach();
  }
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
  LARGE_INTEGER poll{};
  EXPECT_EQ(
      KeWaitForSingleObject(DriverTestAccess::m_pSnapshotEvent(*camera), Executive, KernelMode, FALSE, &poll),
      STATUS_TIMEOUT);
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
  DriverTestAccess::m_nWidth(*camera) = 4;
  DriverTestAccess::m_nHeight(*camera) = 4;
  camera->SnapshotState(eSnapshotAcquiring);
  DriverTestAccess::m_nSnapshotFrames(*camera) = 1;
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
  OrvCameraDevice* camera = new (0) OrvCameraDevice(m_context);
  ASSERT_NE(camera, nullptr);
  for (int i = 0; i < 3; ++i) {
    auto* node =
        static_cast<ORV_VIDEO_FORMAT*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(ORV_VIDEO_FORMAT), 0));
    *node = {160 << i, 120 << i, DriverTestAccess::m_pVideoFormats(*camera)};
    DriverTestAccess::m_pVideoFormats(*camera) = node;
  }
  HW_STREAM_INFORMATION info{};
  DriverTestAccess::m_ulFormatFlags(*camera) = VF_OBYR;
  ASSERT_EQ(camera->BuildVideoStructures(&info), STATUS_SUCCESS);
  DriverTestAccess::m_pEventBuffer(*camera) =
      static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, 64, POOL_TAG_WDM));
  int count = -1, flags = -1;
  DriverTestAccess::m_ulFormatFlags(*camera) = VF_OBYR | VF_TBYR;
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
  OrvCameraDevice camera(m_context);
  for (const Case& c : cases) {
    DriverTestAccess::m_nCompressionRatio(camera) = c.ratio;
    DriverTestAccess::m_bQuarterSize(camera) = c.quarter;
    EXPECT_EQ(camera.GetCompressionRatio(), c.expected)
        << "ratio " << c.ratio << " quarter " << int(c.quarter);
  }
}

TEST_F(CameraModelTest, IdentityAccessorsZeroExtend) {
  OrvCameraDevice camera(m_context);
  DriverTestAccess::m_wFirmwareRev(camera) = 0x8123;
  EXPECT_EQ(camera.FirmwareRev(), 0x8123);
  DriverTestAccess::m_nMemoryInfo1(camera) = 200;
  DriverTestAccess::m_nMemoryInfo2(camera) = 17;
  int first = 0, second = 0;
  EXPECT_EQ(camera.MemoryInfo(first, second), 0);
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
  OrvCameraDevice camera(m_context);
  DriverTestAccess::m_nMaxWidth(camera) = 640;
  DriverTestAccess::m_nMaxHeight(camera) = 480;
  for (const Case& c : cases) {
    EXPECT_EQ(camera.GetEffectiveWidth(c.width, c.factor), c.windowWidth)
        << c.width << " factor " << c.factor;
    EXPECT_EQ(camera.GetEffectiveHeight(c.height, c.factor), c.windowHeight)
        << c.height << " factor " << c.factor;
  }
  DriverTestAccess::m_nWidth(camera) = 352;
  DriverTestAccess::m_nHeight(camera) = 288;
  EXPECT_EQ(camera.GetEffectiveWidth(-1, 3), 352);
  EXPECT_EQ(camera.GetEffectiveHeight(-1, 0), 288);
}

// Operations which should fail soundly: a factor an application sets as low as an int goes (UBSan caught the
// step count overflowing); the window is the widest the shift allows, not undefined.
TEST_F(CameraModelTest, AFactorAsLowAsAnIntGoesWithoutOverflow_UBSan) {
  OrvCameraDevice camera(m_context);
  DriverTestAccess::m_nMaxWidth(camera) = 640;
  DriverTestAccess::m_nMaxHeight(camera) = 480;
  EXPECT_EQ(camera.GetEffectiveWidth(160, INT_MIN), camera.GetEffectiveWidth(160, -40));
  EXPECT_EQ(camera.GetEffectiveHeight(120, INT_MIN), camera.GetEffectiveHeight(120, -40));
}

TEST_F(CameraModelTest, FrameSizeUsesTheSensorForAZeroDimensionAndDoublesForYuv) {
  OrvCameraDevice camera(m_context);
  DriverTestAccess::m_nMaxWidth(camera) = 640;
  DriverTestAccess::m_nMaxHeight(camera) = 480;
  EXPECT_EQ(camera.GetFrameSize(0, 240), 640u * 480u);
  EXPECT_EQ(camera.GetFrameSize(320, 240), 76800u);
  DriverTestAccess::m_nVideoFormat(camera) = VIDEO_FORMAT_YUV422;
  EXPECT_EQ(camera.GetFrameSize(320, 240), 153600u);
}

TEST_F(CameraModelTest, FrameCompletionDropsShortFramesAndCountsStills) {
  OrvCameraDevice camera(m_context);
  DriverTestAccess::m_nWidth(camera) = 640;
  DriverTestAccess::m_nHeight(camera) = 480;
  ULONG bytes = 307199;
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(bytes, 0u);

  camera.SnapshotState(eSnapshotAcquiring);
  DriverTestAccess::m_nSnapshotFrames(camera) = 2;
  LARGE_INTEGER poll{};
  bytes = 307200;
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(bytes, 307200u);
  EXPECT_EQ(DriverTestAccess::m_nSnapshotCount(camera), 1);
  EXPECT_EQ(
      KeWaitForSingleObject(DriverTestAccess::m_pSnapshotEvent(camera), Executive, KernelMode, FALSE, &poll),
      STATUS_TIMEOUT);
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(DriverTestAccess::m_nSnapshotCount(camera), 2);
  EXPECT_EQ(
      KeWaitForSingleObject(DriverTestAccess::m_pSnapshotEvent(camera), Executive, KernelMode, FALSE, &poll),
      STATUS_SUCCESS);
  // Further frames are not counted once the wanted number is in.
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(DriverTestAccess::m_nSnapshotCount(camera), 2);

  // A short frame during a still is dropped and not counted.
  DriverTestAccess::m_nSnapshotCount(camera) = 0;
  bytes = 100;
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(DriverTestAccess::m_nSnapshotCount(camera), 0);

  // With compression on, any non-empty frame is delivered.
  DriverTestAccess::m_nCompressionRatio(camera) = 8;
  bytes = 1;
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(bytes, 1u);
  bytes = 0;
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(bytes, 0u);
}
