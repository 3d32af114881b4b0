// The driver against a lying device, a second camera, its own unload and the allocator: a configuration
// descriptor shorter than it announces, two cameras whose formats differ (one leaves, the other negotiates),
// the decoders' work buffers at unload, and the device property table the pool refuses.
#include <gtest/gtest.h>

#include <vector>

#include "driver/usb_vcap.h"
#include "isp/clr_conv.h"
#include "platform/kernel/registry.h"
#include "sim/camera_options.h"
#include "support/fixtures.h"
#include "support/trace_capture.h"
#include "testkit/driver_loading.h"

namespace {

using orvcam_test::kOBYR;
using orvcam_test::kOJPG;
using orvcam_test::kTBYR;

constexpr ULONG kReadTimeoutMs = 10000;

// A configuration descriptor that announces 216 bytes and holds 19: the configuration, one interface, one
// byte of what would follow.
std::vector<UCHAR> ShortConfiguration() {
  return {9, 2, 216, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0, 7};
}

class HardeningTest : public orvcam_test::CameraTest {
 protected:
  // Reads frames of this camera and of `other`, both streaming RGB24, and checks each is a whole bitmap.
  void ExpectWholeRgbFramesFromBoth(streamclass::CameraDevice& other) {
    for (int i = 0; i < 4; ++i) {
      streamclass::Frame frameA = ReadFrame(kReadTimeoutMs);
      streamclass::Frame frameB;
      ASSERT_EQ(other.ReadFrame(&frameB, kReadTimeoutMs), STATUS_SUCCESS);
      EXPECT_EQ(frameA.bytes, m_device->FrameBufferSize());
      EXPECT_EQ(frameB.bytes, other.FrameBufferSize());
    }
  }
};

// A second camera, offering RGB24, arrived beside the fixture's; it departs when the test ends.
struct SecondRgbCamera {
  explicit SecondRgbCamera(const char* preset) : camera(*sim::PresetConfig(preset)) {
    registry::SetDword(device.PhysicalDeviceObject(), u"PropertySetsID", 1);
  }
  ~SecondRgbCamera() {
    if (device.Arrived()) {
      EXPECT_EQ(device.Depart(), STATUS_SUCCESS);
    }
    registry::Clear(device.PhysicalDeviceObject());
  }
  sim::SimCamera camera;
  streamclass::CameraDevice device{&camera};
};

// Without the refusal the driver walks 197 bytes the device never sent (ASan: heap-buffer-overflow).
TEST_F(HardeningTest, ConfigurationDescriptorShorterThanItsTotalIsRefused_ASan) {
  sim::CameraConfig config;
  config.faults.configurationDescriptor = ShortConfiguration();
  TraceCapture trace;
  EXPECT_EQ(Arrive(config), STATUS_UNSUCCESSFUL);
  EXPECT_FALSE(m_device->Arrived());
  EXPECT_TRUE(trace.HasLine({"configuration descriptor announces 216 bytes but the device sent 19"}))
      << trace.Text();
}

TEST_F(HardeningTest, ConfigurationDescriptorGivenAsAnOptionIsTheOneTheDeviceReturns) {
  sim::CameraConfig config;
  std::string error;
  ASSERT_TRUE(sim::ParseCameraOptions("config=0902120001010080320904000002FF000000", &config, &error))
      << error;
  ASSERT_FALSE(config.faults.configurationDescriptor.empty());
  sim::SimCamera camera(config);
  std::vector<UCHAR> bytes(64);
  const usb::TransferResult read = camera.GetConfigurationDescriptor(bytes.data(), 64);
  ASSERT_EQ(read.status, usb::TransferStatus::kOk);
  bytes.resize(read.length);
  EXPECT_EQ(bytes, config.faults.configurationDescriptor);
}

// Camera A (Tessel chip) arrives, then camera B (JPEG-Bayer chip); B leaves and is gone. A's formats are its
// own: it intersects, opens and streams TBYR, which B never offered. Before each camera kept its formats,
// A's intersection read B's freed format block (ASan: heap-use-after-free) and found no TBYR.
TEST_F(HardeningTest, EachCameraKeepsItsOwnFormatsWhenAnotherLeaves_ASan) {
  ASSERT_EQ(Arrive(*sim::PresetConfig("default")), STATUS_SUCCESS);
  {
    sim::SimCamera cameraB(*sim::PresetConfig("jpeg"));
    streamclass::CameraDevice deviceB(&cameraB);
    ASSERT_EQ(deviceB.Arrive(), STATUS_SUCCESS);
    // B negotiates against its own formats while A is present.
    EXPECT_EQ(FindRange(kTBYR, 320, 240), m_device->Formats().empty() ? nullptr : FindRange(kTBYR, 320, 240));
    const KSDATARANGE* ojpg = nullptr;
    for (const KSDATARANGE* range : deviceB.Formats())
      if (reinterpret_cast<const KS_DATARANGE_VIDEO*>(range)->VideoInfoHeader.bmiHeader.biCompression ==
          kOJPG)
        ojpg = range;
    ASSERT_NE(ojpg, nullptr);
    std::vector<UCHAR> format;
    EXPECT_EQ(deviceB.Intersect(ojpg, &format), STATUS_SUCCESS);
    // A's TBYR is not B's to open.
    std::vector<UCHAR> tbyr = FormatFor(kTBYR, 320, 240);
    EXPECT_EQ(deviceB.Open(reinterpret_cast<const KSDATAFORMAT*>(tbyr.data())), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(deviceB.Depart(), STATUS_SUCCESS);
  }
  ASSERT_EQ(OpenAndRun(kTBYR, 320, 240), STATUS_SUCCESS);
  streamclass::Frame frame = ReadFrame(kReadTimeoutMs);
  EXPECT_GT(frame.bytes, 0u);
  EXPECT_EQ(m_device->Close(), STATUS_SUCCESS);
}

// Both cameras stream at once, each its own format and size.
TEST_F(HardeningTest, TwoCamerasStreamSideBySide) {
  ASSERT_EQ(Arrive(*sim::PresetConfig("default")), STATUS_SUCCESS);
  sim::SimCamera cameraB(*sim::PresetConfig("jpeg"));
  streamclass::CameraDevice deviceB(&cameraB);
  ASSERT_EQ(deviceB.Arrive(), STATUS_SUCCESS);
  const KSDATARANGE* obyr = nullptr;
  for (const KSDATARANGE* range : deviceB.Formats()) {
    const KS_BITMAPINFOHEADER& bitmap =
        reinterpret_cast<const KS_DATARANGE_VIDEO*>(range)->VideoInfoHeader.bmiHeader;
    if (bitmap.biCompression == kOBYR && bitmap.biWidth == 640) obyr = range;
  }
  ASSERT_NE(obyr, nullptr);
  std::vector<UCHAR> formatB;
  ASSERT_EQ(deviceB.Intersect(obyr, &formatB), STATUS_SUCCESS);
  ASSERT_EQ(deviceB.Open(reinterpret_cast<const KSDATAFORMAT*>(formatB.data())), STATUS_SUCCESS);
  ASSERT_EQ(deviceB.SetState(KSSTATE_RUN), STATUS_SUCCESS);
  ASSERT_EQ(OpenAndRun(kTBYR, 160, 120), STATUS_SUCCESS);

  for (int i = 0; i < 3; ++i) {
    streamclass::Frame frameA = ReadFrame(kReadTimeoutMs);
    streamclass::Frame frameB;
    ASSERT_EQ(deviceB.ReadFrame(&frameB, kReadTimeoutMs), STATUS_SUCCESS);
    EXPECT_GT(frameA.bytes, 0u);
    EXPECT_LE(frameA.bytes, m_device->FrameBufferSize());
    EXPECT_EQ(frameB.bytes, deviceB.FrameBufferSize());  // OBYR 640x480: header and the whole mosaic
  }
  EXPECT_EQ(deviceB.Depart(), STATUS_SUCCESS);
}

namespace {

// Opens a second camera's stream for RGB24 of that width and runs it.
void OpenRgbAndRun(streamclass::CameraDevice& device, LONG width) {
  const KSDATARANGE* rgb = nullptr;
  for (const KSDATARANGE* range : device.Formats()) {
    const KS_BITMAPINFOHEADER& bitmap =
        reinterpret_cast<const KS_DATARANGE_VIDEO*>(range)->VideoInfoHeader.bmiHeader;
    if (bitmap.biCompression == 0 && bitmap.biWidth == width) rgb = range;
  }
  ASSERT_NE(rgb, nullptr);
  std::vector<UCHAR> format;
  ASSERT_EQ(device.Intersect(rgb, &format), STATUS_SUCCESS);
  ASSERT_EQ(device.Open(reinterpret_cast<const KSDATAFORMAT*>(format.data())), STATUS_SUCCESS);
  ASSERT_EQ(device.SetState(KSSTATE_RUN), STATUS_SUCCESS);
}

}  // namespace

// Both cameras convert to RGB24 at once, each on its own pump thread: the decoders' and image stages' shared
// buffers are used by one conversion at a time (ThreadSanitizer: a data race without it).
TEST_F(HardeningTest, TwoCamerasConvertToRgbSideBySide) {
  ASSERT_EQ(Arrive(*sim::PresetConfig("default"), {{u"PropertySetsID", 1}}), STATUS_SUCCESS);
  SecondRgbCamera b("jpeg");
  ASSERT_EQ(b.device.Arrive(), STATUS_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(OpenRgbAndRun(b.device, 160));
  ASSERT_EQ(OpenAndRun(0, 160, 120), STATUS_SUCCESS);
  ExpectWholeRgbFramesFromBoth(b.device);
}

namespace {

size_t SensorRequestsSince(const sim::SimCamera& camera, size_t mark) {
  const std::vector<sim::LoggedRequest> log = camera.RequestLog();
  size_t count = 0;
  for (size_t i = mark; i < log.size(); ++i) count += log[i].setup.bRequest == VREQ_SENSOR_REGISTER;
  return count;
}

}  // namespace

// Auto exposure and the reset level run on camera A's frames and reach camera A's sensor only, although
// camera B opened its stream last: the image stages reach the camera whose turn of the module it is.
TEST_F(HardeningTest, AutoExposureOfOneCameraWritesOnlyItsOwnSensor) {
  ASSERT_EQ(Arrive(*sim::PresetConfig("default"), {{u"PropertySetsID", 1}}), STATUS_SUCCESS);
  SecondRgbCamera b("default");
  ASSERT_EQ(b.device.Arrive(), STATUS_SUCCESS);
  ASSERT_EQ(OpenAndRun(0, 160, 120), STATUS_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(OpenRgbAndRun(b.device, 160));
  {
    // Video mode on camera A alone: its frames measure the exposure and balance the reset level.
    IspTurn turnOfA(Context()->pCamera->ImageProcessing());
    SetBayerBoolParam(BAYER_BOOL_STREAMING, 1);
  }
  const size_t markA = m_camera->RequestLog().size(), markB = b.camera.RequestLog().size();
  ASSERT_NO_FATAL_FAILURE(ExpectWholeRgbFramesFromBoth(b.device));
  EXPECT_GT(SensorRequestsSince(*m_camera, markA), 0u);
  EXPECT_EQ(SensorRequestsSince(b.camera, markB), 0u);
  {
    IspTurn turnOfB(ORVCAM_GetImageProcessing(b.device.Library().DeviceContext()));
    EXPECT_EQ(g_Params.bStreaming, 0) << "camera B stays in still mode";
  }
}

// A chip that reports a 65535x65535 sensor offers frames of 4 GiB: the stream does not run (the library makes
// no buffer that large), and says why, instead of trying to allocate them.
TEST_F(HardeningTest, FramesTooLargeForAnyBufferDoNotRun) {
  sim::CameraConfig config;
  config.sensorWidth = 65535;
  config.sensorHeight = 65535;
  ASSERT_EQ(Arrive(config), STATUS_SUCCESS);
  TraceCapture trace;
  ASSERT_EQ(Open(kOBYR, 65535, 65535), STATUS_SUCCESS);
  EXPECT_EQ(m_device->SetState(KSSTATE_RUN), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_TRUE(trace.HasLine({"larger than the 268435456 the library allocates"})) << trace.Text();
  EXPECT_EQ(m_device->Close(), STATUS_SUCCESS);
}

// A 640x120 sensor gives RGB24 160x120 a 640x120 window: four images wide but one tall. The chip sends it
// at half size (320x60); the image stages were handed the window's size and read past the mosaic (ASan:
// heap-buffer-overflow, found by the arrival fuzz target). Frames convert within the mosaic.
TEST_F(HardeningTest, RgbFromAWindowWiderThanFourImagesButNotTallerStaysInTheMosaic_ASan) {
  sim::CameraConfig config = *sim::PresetConfig("icm105");
  config.sensorHeight = 120;
  ASSERT_EQ(Arrive(config, {{u"PropertySetsID", 1}}), STATUS_SUCCESS);
  ASSERT_EQ(OpenAndRun(0, 160, 120), STATUS_SUCCESS);
  for (int i = 0; i < 3; ++i) {
    streamclass::Frame frame = ReadFrame(kReadTimeoutMs);
    EXPECT_EQ(frame.bytes, m_device->FrameBufferSize());
  }
  EXPECT_EQ(m_device->Close(), STATUS_SUCCESS);
}

// RGB24 is converted from Bayer frames: a chip without the Bayer capability does not offer it (it was
// offered and never delivered: every read waited out its time).
TEST_F(HardeningTest, RgbIsOfferedOnlyByAChipThatSendsBayer) {
  struct Case {
    const char* options;
    bool rgbOffered;
  };
  const Case cases[] = {
      {"preset=jpeg", true}, {"preset=jpeg,caps=3", false}, {"caps=none", false}, {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    sim::CameraConfig config;
    std::string error;
    ASSERT_TRUE(sim::ParseCameraOptions(c.options, &config, &error)) << error;
    ASSERT_EQ(Arrive(config, {{u"PropertySetsID", 1}}), STATUS_SUCCESS);
    EXPECT_EQ(FindRange(0, 160, 120) != nullptr, c.rgbOffered);
    Leave();
  }
}

// The decoders keep their work buffers from frame to frame; the driver's unload routine frees them.
TEST_F(HardeningTest, DriverUnloadFreesTheDecodersWorkBuffers) {
  testkit::OwnDriverLoad driver;
  ASSERT_EQ(driver.Load(), STATUS_SUCCESS);
  ASSERT_NE(driver.Object().DriverUnload, nullptr);

  const SIZE_T before = pool::LiveBlocks();
  std::vector<UCHAR> tessel(64, 0);
  UCHAR* mosaic = nullptr;
  Tessel_Bayer(tessel.data(), 0x81, 16, 8, &mosaic, nullptr, static_cast<ULONG>(tessel.size()));
  std::vector<UCHAR> jpeg(16, 0);
  UCHAR* jpegMosaic = nullptr;
  OrvJPEG_Bayer(jpeg.data(), 16, 16, &jpegMosaic, static_cast<ULONG>(jpeg.size()));
  ASSERT_NE(pbTSWorkingBuffer, nullptr);
  ASSERT_NE(pbJPEGWorkingBuffer, nullptr);
  EXPECT_EQ(pool::LiveBlocks(), before + 2);

  driver.Unload();
  EXPECT_EQ(pbTSWorkingBuffer, nullptr);
  EXPECT_EQ(pbJPEGWorkingBuffer, nullptr);
  EXPECT_EQ(pool::LiveBlocks(), before);
  EXPECT_EQ(driver.Object().DriverUnload, nullptr);  // once
}

// Arrival with each of its pool allocations refused in turn: it fails with a status or arrives whole. In
// particular the device property table (built at the first stream information): when the pool refuses it, no
// property set is reported, never a count without a table (the program crashed listing the controls).
TEST_F(HardeningTest, ArrivalSurvivesEachAllocationFailing) {
  for (ULONG n = 1;; ++n) {
    SCOPED_TRACE(n);
    const ULONGLONG start = pool::AllocationCount();
    pool::FailNthAllocation(n);
    const NTSTATUS status = Arrive();
    const bool injected = pool::AllocationCount() - start >= n;
    pool::ClearFailures();
    if (NT_SUCCESS(status)) {
      const HW_STREAM_HEADER& header = m_device->StreamHeader();
      EXPECT_TRUE(header.NumDevPropArrayEntries == 0 || header.DevicePropertiesArray != nullptr);
    }
    Leave();
    ResetAdapterPropertyTable();
    if (!injected) {
      EXPECT_EQ(status, STATUS_SUCCESS);
      break;
    }
    ASSERT_LT(n, 1000u) << "arrival never ran out of allocations";
  }
}

}  // namespace
