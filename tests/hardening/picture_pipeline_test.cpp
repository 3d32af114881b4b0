// One picture pipeline: the library's picture of a frame of any Bayer format the simulated camera offers is,
// pixel for pixel, the RGB24 frame the driver makes of the same scene frame at the same size.
#include <gtest/gtest.h>

#include "camera/camera.h"
#include "camera/frame_pictures.h"
#include "include/orvcam/formats.h"

namespace {

constexpr uint32_t kReadTimeoutMs = 10000;
constexpr int kFrames = 3;

std::unique_ptr<camera::Camera> OpenSim(const std::string& options, bool offerRgb) {
  camera::SourceDescription source;
  std::string error;
  EXPECT_TRUE(camera::ParseSource("sim:" + options, &source, &error)) << error;
  camera::OpenSettings settings;
  if (offerRgb) settings.registry = {{"PropertySetsID", 1}};
  camera::OpenResult opened = camera::Open(source, settings);
  EXPECT_TRUE(opened.camera) << opened.error;
  return std::move(opened.camera);
}

std::optional<camera::StreamFormat> Offered(const camera::Camera& camera, uint32_t fourcc, int32_t width,
                                            int32_t height) {
  for (const camera::StreamFormat& format : camera.Formats())
    if (format.SameAs(fourcc, width, height)) return format;
  return std::nullopt;
}

// The first frames of a fresh camera streaming `fourcc` at the size.
std::vector<camera::Frame> FirstFrames(camera::Camera& camera, const camera::StreamFormat& format) {
  std::vector<camera::Frame> frames(kFrames);
  EXPECT_EQ(camera.ConfigureStream(format), STATUS_SUCCESS);
  EXPECT_EQ(camera.StartStream(), STATUS_SUCCESS);
  for (camera::Frame& frame : frames) EXPECT_EQ(camera.ReadFrame(&frame, kReadTimeoutMs), STATUS_SUCCESS);
  EXPECT_EQ(camera.StopStream(), STATUS_SUCCESS);
  return frames;
}

camera::RgbPicture Picture(IspContext* imageProcessing, const camera::StreamFormat& format,
                           const camera::Frame& frame) {
  camera::RgbPicture picture;
  std::string error;
  EXPECT_TRUE(camera::FrameToRgb(imageProcessing, format, frame.data.data(), frame.bytes, &picture, &error))
      << error;
  return picture;
}

struct PipelineCase {
  const char* what;
  const char* options;
  uint32_t fourcc;
  // An uncompressed stream of a smaller size crops the sensor to that size, while an RGB24 stream of it
  // takes the whole sensor and scales it down: for raw Bayer, the frame of the whole sensor is the one the
  // RGB24 frames of every size are made of, and it is converted at their size.
  bool wholeSensor;
};

// Two fresh cameras of one kind, one streaming RGB24 and one the camera's own format at the same size: the
// scene is deterministic and no frame is dropped, so the n-th frame of each is the same scene frame, sent
// with the same window and compression (an RGB24 stream transfers the chip's own compressed format, or raw
// Bayer from a chip without one). Both cameras' image-processing states start at the driver's load values
// and stay in still mode, where neither auto exposure nor a first-pass preparation runs, so the first frame
// compares as well as any later one. The picture is the RGB24 bitmap read top-down as R, G, B.
//
// YVYU is not among them: no RGB24 stream is made of YUV frames (the stream's transfer format is always the
// chip's Bayer one); the driver's YUV conversion of an RGB stream is compared in tests/stream.
TEST(PicturePipelineTest, TheLibrarysPictureOfAFrameIsItsRgb24Frame) {
  const PipelineCase cases[] = {
      {"raw Bayer from a chip without compression", "revision=0x0A10", ORV_FOURCC_OBYR, true},
      {"Tessel", "preset=default", ORV_FOURCC_TBYR, false},
      {"JPEG-Bayer", "preset=jpeg", ORV_FOURCC_OJPG, false},
      {"QXLite", "preset=qxlite", ORV_FOURCC_LBYR, false},
  };
  const std::pair<int32_t, int32_t> sizes[] = {{640, 480}, {320, 240}, {160, 120}};
  for (const PipelineCase& c : cases) {
    for (const auto& [width, height] : sizes) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << width << "x" << height);
      std::unique_ptr<camera::Camera> rgbCamera = OpenSim(c.options, true);
      std::unique_ptr<camera::Camera> ownCamera = OpenSim(c.options, false);
      ASSERT_TRUE(rgbCamera && ownCamera);
      const std::optional<camera::StreamFormat> rgb = Offered(*rgbCamera, ORV_FORMAT_RGB24, width, height);
      const std::optional<camera::StreamFormat> own = c.wholeSensor
                                                          ? Offered(*ownCamera, c.fourcc, 640, 480)
                                                          : Offered(*ownCamera, c.fourcc, width, height);
      ASSERT_TRUE(rgb && own);
      const std::vector<camera::Frame> rgbFrames = FirstFrames(*rgbCamera, *rgb);
      const std::vector<camera::Frame> ownFrames = FirstFrames(*ownCamera, *own);
      camera::StreamFormat pictureFormat = *own;
      pictureFormat.width = width;
      pictureFormat.height = height;
      for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i + 1);
        const camera::RgbPicture expected = Picture(nullptr, *rgb, rgbFrames[i]);
        const camera::RgbPicture converted =
            Picture(ownCamera->ImageProcessing(), pictureFormat, ownFrames[i]);
        EXPECT_EQ(converted.width, width);
        EXPECT_EQ(converted.height, height);
        EXPECT_TRUE(converted.rgb == expected.rgb) << "the picture differs from the RGB24 frame";
      }
    }
  }
}

// The image settings of the camera a frame came from apply to its picture as they do to its RGB24 frames.
TEST(PicturePipelineTest, ThePictureTakesItsCamerasImageSettings) {
  std::unique_ptr<camera::Camera> rgbCamera = OpenSim("preset=default", true);
  std::unique_ptr<camera::Camera> ownCamera = OpenSim("preset=default", false);
  ASSERT_TRUE(rgbCamera && ownCamera);
  for (camera::Camera* each : {rgbCamera.get(), ownCamera.get()})
    ASSERT_EQ(camera::SetControl(*each, "image-saturation", 0), STATUS_SUCCESS);
  const std::optional<camera::StreamFormat> rgb = Offered(*rgbCamera, ORV_FORMAT_RGB24, 320, 240);
  const std::optional<camera::StreamFormat> own = Offered(*ownCamera, ORV_FOURCC_TBYR, 320, 240);
  ASSERT_TRUE(rgb && own);
  const camera::Frame rgbFrame = FirstFrames(*rgbCamera, *rgb)[0];
  const camera::Frame ownFrame = FirstFrames(*ownCamera, *own)[0];
  const camera::RgbPicture expected = Picture(nullptr, *rgb, rgbFrame);
  EXPECT_TRUE(Picture(ownCamera->ImageProcessing(), *own, ownFrame).rgb == expected.rgb);
  // Saturation 0 leaves no colour; the same frame converted with the load settings has some.
  size_t coloured = 0;
  for (size_t i = 0; i < expected.rgb.size(); i += 3)
    coloured += expected.rgb[i] != expected.rgb[i + 1] || expected.rgb[i + 1] != expected.rgb[i + 2];
  EXPECT_EQ(coloured, 0u);
  camera::RgbPicture standalone;
  std::string error;
  ASSERT_TRUE(camera::FrameToRgb(*own, ownFrame.data.data(), ownFrame.bytes, &standalone, &error)) << error;
  EXPECT_FALSE(standalone.rgb == expected.rgb);
}

}  // namespace
