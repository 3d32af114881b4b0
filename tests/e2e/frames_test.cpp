// Every preset, every offered format at its smallest and largest size: the frames the application receives,
// their header, and their payload decoded against the simulated scene.
#include "e2e_fixture.h"
#include "scene_check.h"

namespace {

constexpr ULONG kOBYR = MakeFourCC('O', 'B', 'Y', 'R');
constexpr ULONG kYVYU = MakeFourCC('Y', 'V', 'Y', 'U');
constexpr ULONG kRGB24 = 0;
// The packet parser cuts a frame at this many bytes: a YVYU frame of 640x480 (614400 bytes) never arrives
// whole, so sizes whose frames cannot fit are not streamed here.
constexpr ULONG kMaxFrameBytes = 480000;

// The codec's quantisation: how far a decoded pixel may be from the scene (the step of the compression
// value, one more for rounding), and how far the mean may be.
struct Tolerance {
  int worst;
  double mean;
};

Tolerance ToleranceFor(ULONG fourcc, UCHAR compression) {
  const int step = compression & 0x7F;
  if (fourcc == kOBYR) return {0, 0.0};
  // A block transform whose quantiser grows with the value: judged by its mean.
  if (fourcc == MakeFourCC('O', 'J', 'P', 'G')) return {255, 2.0 + 1.75 * step};
  return {step + 1, step / 2.0 + 1.0};
}

class FramesTest : public E2ETest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Runs the stream and keeps the second frame (the first may have begun before the stream ran); the stream
  // is stopped afterwards so that the camera's frame count names the frames the application could have.
  void Capture(const e2e::FormatSize& format, streamclass::Frame* frame) {
    ASSERT_EQ(OpenAndRun(format), STATUS_SUCCESS);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(Read(frame), STATUS_SUCCESS);
    ASSERT_EQ(m_device->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    ASSERT_EQ(m_device->Close(), STATUS_SUCCESS);
  }

  // YUV frames come as the camera sent them: the scene's YVYU for the sensor's window, exactly.
  bool IsSceneInYvyu(const e2e::FormatSize& format, const streamclass::Frame& frame) {
    const e2e::WindowStart start = SensorWindowStart();
    std::vector<UCHAR> scene(frame.bytes);
    const ULONG last = m_camera->FramesSent() + 4;
    for (ULONG n = last + 1; n-- > 0 && n + 40 > last;) {
      sim::RenderYVYU(n, start.column, start.row, format.width, format.height, 1, scene.data());
      if (std::equal(scene.begin(), scene.end(), frame.data.begin())) return true;
    }
    return false;
  }

  void CheckCameraFormat(const e2e::FormatSize& format, const streamclass::Frame& frame) {
    ASSERT_GE(frame.bytes, ORV_FRAME_HEADER_SIZE);
    const ORV_FRAME_HEADER header = e2e::HeaderOf(frame);
    EXPECT_EQ(header.wHeaderSize, 12);
    EXPECT_EQ(header.bFlags, 0);
    const sim::CameraConfig& config = m_camera->Config();
    if (format.fourcc == kOBYR) {
      EXPECT_EQ(header.bCompression, 0);
      EXPECT_EQ(header.wEffectiveWidth, format.width);
      EXPECT_EQ(header.wEffectiveHeight, format.height);
      EXPECT_EQ(frame.bytes, ORV_FRAME_HEADER_SIZE + format.width * format.height);
    } else {
      EXPECT_NE(header.bCompression, 0);
      EXPECT_GE(header.wEffectiveWidth, format.width);
      EXPECT_GE(header.wEffectiveHeight, format.height);
    }
    // A window smaller than the sensor: the header names where the driver placed it on the sensor.
    if (header.wEffectiveWidth < config.sensorWidth) {
      EXPECT_EQ(header.wStartColumn, SensorWindowStart().column);
    }
    if (header.wEffectiveHeight < config.sensorHeight) {
      EXPECT_EQ(header.wStartRow, SensorWindowStart().row);
    }
    // The window sits in the middle of the sensor (pan and tilt centred); the sensor's first two rows and
    // columns are not part of any window.
    EXPECT_NEAR(header.wStartColumn - 2 + header.wEffectiveWidth / 2.0, config.sensorWidth / 2.0, 4.0);
    EXPECT_NEAR(header.wStartRow - 2 + header.wEffectiveHeight / 2.0, config.sensorHeight / 2.0, 4.0);

    e2e::DecodedMosaic mosaic;
    ASSERT_TRUE(e2e::DecodePayload(format.fourcc, header, frame.data.data() + ORV_FRAME_HEADER_SIZE,
                                   frame.bytes - ORV_FRAME_HEADER_SIZE, &mosaic));
    const e2e::SceneError error = e2e::BestSceneMatch(mosaic, SensorWindowStart(), m_camera->FramesSent());
    const Tolerance tolerance = ToleranceFor(format.fourcc, header.bCompression);
    EXPECT_LE(error.worst, tolerance.worst);
    EXPECT_LE(error.mean, tolerance.mean);
  }
};

TEST_P(FramesTest, EveryFormatDeliversFramesOfTheScene) {
  // List 1 offers RGB24 besides the camera's own formats.
  ASSERT_EQ(Arrive(e2e::Preset(GetParam()), {{u"PropertySetsID", 1}}), STATUS_SUCCESS);
  bool sawRgb = false;
  for (const e2e::FormatSize& format : SmallestAndLargest(kMaxFrameBytes)) {
    SCOPED_TRACE(e2e::FourCCText(format.fourcc) + " " + std::to_string(format.width) + "x" +
                 std::to_string(format.height));
    streamclass::Frame frame;
    Capture(format, &frame);
    if (HasFatalFailure()) return;
    const ULONG pixels = static_cast<ULONG>(format.width * format.height);
    if (format.fourcc == kRGB24) {
      sawRgb = true;
      EXPECT_EQ(frame.bytes, 3 * pixels);  // the bitmap: B, G, R per pixel, rows of a multiple of 4 bytes
    } else if (format.fourcc == kYVYU) {
      EXPECT_EQ(frame.bytes, 2 * pixels);
      EXPECT_TRUE(IsSceneInYvyu(format, frame));
    } else {
      CheckCameraFormat(format, frame);
    }
    FreeTesselWorkBuffer();
  }
  EXPECT_TRUE(sawRgb);
}

INSTANTIATE_TEST_SUITE_P(Presets, FramesTest, ::testing::Values("default", "jpeg", "qxlite", "icm105"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
