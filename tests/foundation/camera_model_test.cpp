// The camera device model: construction and release, accessors, window arithmetic, frame completion.
#include "fixture.h"

class CameraModelTest : public PoolGuardTest {
 protected:
  _ORVCAM_DEVICE_CONTEXT context_{};
};

TEST_F(CameraModelTest, ConstructorSetsTheDocumentedInitialValues) {
  OrvCameraDevice* camera = new (0) OrvCameraDevice(&context_);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->m_pDeviceContext, &context_);
  EXPECT_EQ(camera->GetZeroBandwidthInterface(), -1);
  EXPECT_EQ(camera->GetMaxIsochInterface(), 0);
  EXPECT_EQ(camera->GetBulkInterface(), 0);
  EXPECT_EQ(camera->GetCompression(), 3);
  EXPECT_EQ(camera->GetCompressionRatio(), 0);
  EXPECT_EQ(camera->SnapshotState(), eSnapshotIdle);
  EXPECT_EQ(camera->ZoomState(), eZoomIdle);
  EXPECT_EQ(camera->m_bSnapshotArmed, 1);
  EXPECT_EQ(camera->VideoFormat(), VIDEO_FORMAT_BAYER);
  EXPECT_EQ(camera->m_bMMX, 1);
  ASSERT_NE(camera->m_pSnapshotEvent, nullptr);
  LARGE_INTEGER poll{};
  EXPECT_EQ(KeWaitForSingleObject(camera->m_pSnapshotEvent, Executive, KernelMode, FALSE, &poll),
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
  OrvCameraDevice* camera = new (0) OrvCameraDevice(&context_);
  pool::ClearFailures();
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->m_pSnapshotEvent, nullptr);
  // Completing still frames with no event neither crashes nor signals anything.
  camera->m_nWidth = 4;
  camera->m_nHeight = 4;
  camera->SnapshotState(eSnapshotAcquiring);
  camera->m_nSnapshotFrames = 1;
  ULONG bytes = 16;
  camera->ProcessFrameCompletion(bytes);
  EXPECT_EQ(camera->m_nSnapshotCount, 1);
  delete camera;
}

TEST_F(CameraModelTest, AllocationFailureOfTheObjectYieldsNull) {
  pool::FailNthAllocation(1);
  EXPECT_EQ(new (0) OrvCameraDevice(&context_), nullptr);
}

TEST_F(CameraModelTest, ReleaseFreesEverythingItOwns) {
  OrvCameraDevice* camera = new (0) OrvCameraDevice(&context_);
  ASSERT_NE(camera, nullptr);
  for (int i = 0; i < 3; ++i) {
    auto* node =
        static_cast<ORV_VIDEO_FORMAT*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(ORV_VIDEO_FORMAT), 0));
    *node = {160 << i, 120 << i, camera->m_pVideoFormats};
    camera->m_pVideoFormats = node;
  }
  HW_STREAM_INFORMATION info{};
  camera->m_ulFormatFlags = VF_OBYR;
  ASSERT_EQ(camera->BuildVideoStructures(&info), STATUS_SUCCESS);
  camera->m_pEventBuffer = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, 64, POOL_TAG_WDM));
  int count = -1, flags = -1;
  camera->m_ulFormatFlags = VF_OBYR | VF_TBYR;
  EXPECT_EQ(camera->VideoFormats(&count, &flags), camera->m_pVideoFormats);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(flags, static_cast<int>(VF_OBYR | VF_TBYR));
  delete camera;  // the guard checks that nothing is left behind
}

TEST_F(CameraModelTest, VideoFormatsStoresOnlyThroughGivenPointers) {
  OrvCameraDevice camera(&context_);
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
  OrvCameraDevice camera(&context_);
  for (const Case& c : cases) {
    camera.m_nCompressionRatio = c.ratio;
    camera.m_bQuarterSize = c.quarter;
    EXPECT_EQ(camera.GetCompressionRatio(), c.expected)
        << "ratio " << c.ratio << " quarter " << int(c.quarter);
  }
}

TEST_F(CameraModelTest, IdentityAccessorsZeroExtend) {
  OrvCameraDevice camera(&context_);
  camera.m_wFirmwareRev = 0x8123;
  EXPECT_EQ(camera.FirmwareRev(), 0x8123);
  camera.m_nMemoryInfo1 = 200;
  camera.m_nMemoryInfo2 = 17;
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
  OrvCameraDevice camera(&context_);
  camera.m_nMaxWidth = 640;
  camera.m_nMaxHeight = 480;
  for (const Case& c : cases) {
    EXPECT_EQ(camera.GetEffectiveWidth(c.width, c.factor), c.windowWidth)
        << c.width << " factor " << c.factor;
    EXPECT_EQ(camera.GetEffectiveHeight(c.height, c.factor), c.windowHeight)
        << c.height << " factor " << c.factor;
  }
  camera.m_nWidth = 352;
  camera.m_nHeight = 288;
  EXPECT_EQ(camera.GetEffectiveWidth(-1, 3), 352);
  EXPECT_EQ(camera.GetEffectiveHeight(-1, 0), 288);
}

TEST_F(CameraModelTest, FrameSizeUsesTheSensorForAZeroDimensionAndDoublesForYuv) {
  OrvCameraDevice camera(&context_);
  camera.m_nMaxWidth = 640;
  camera.m_nMaxHeight = 480;
  EXPECT_EQ(camera.GetFrameSize(0, 240), 640u * 480u);
  EXPECT_EQ(camera.GetFrameSize(320, 240), 76800u);
  camera.m_nVideoFormat = VIDEO_FORMAT_YUV422;
  EXPECT_EQ(camera.GetFrameSize(320, 240), 153600u);
}

TEST_F(CameraModelTest, FrameCompletionDropsShortFramesAndCountsStills) {
  OrvCameraDevice camera(&context_);
  camera.m_nWidth = 640;
  camera.m_nHeight = 480;
  ULONG bytes = 307199;
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(bytes, 0u);

  camera.SnapshotState(eSnapshotAcquiring);
  camera.m_nSnapshotFrames = 2;
  LARGE_INTEGER poll{};
  bytes = 307200;
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(bytes, 307200u);
  EXPECT_EQ(camera.m_nSnapshotCount, 1);
  EXPECT_EQ(KeWaitForSingleObject(camera.m_pSnapshotEvent, Executive, KernelMode, FALSE, &poll),
            STATUS_TIMEOUT);
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(camera.m_nSnapshotCount, 2);
  EXPECT_EQ(KeWaitForSingleObject(camera.m_pSnapshotEvent, Executive, KernelMode, FALSE, &poll),
            STATUS_SUCCESS);
  // Further frames are not counted once the wanted number is in.
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(camera.m_nSnapshotCount, 2);

  // A short frame during a still is dropped and not counted.
  camera.m_nSnapshotCount = 0;
  bytes = 100;
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(camera.m_nSnapshotCount, 0);

  // With compression on, any non-empty frame is delivered.
  camera.m_nCompressionRatio = 8;
  bytes = 1;
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(bytes, 1u);
  bytes = 0;
  camera.ProcessFrameCompletion(bytes);
  EXPECT_EQ(bytes, 0u);
}
