// A picture as the simulated camera's scene: where it lands on the sensor (centred, cropped, padded with
// black), how the colour filter samples it, the YVYU made of it, and the PNG kinds it is read from.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>

#include "sim/frame_renderer.h"
#include "sim/scene_image.h"

namespace {

// A picture whose every pixel tells where it is: R = x, G = y, B = x + y (mod 256).
sim::ScenePicture Gradient(ULONG width, ULONG height) {
  sim::ScenePicture picture;
  picture.width = width;
  picture.height = height;
  for (ULONG y = 0; y < height; ++y)
    for (ULONG x = 0; x < width; ++x)
      picture.pixels.push_back(
          sim::Rgb{static_cast<UCHAR>(x), static_cast<UCHAR>(y), static_cast<UCHAR>(x + y)});
  return picture;
}

UCHAR Channel(const sim::Rgb& c, int colour) { return colour == 0 ? c.r : colour == 1 ? c.g : c.b; }

struct PlacementCase {
  ULONG pictureWidth, pictureHeight;
  ULONG sensorWidth, sensorHeight;
  LONG x0, y0;
  ULONG width, height, step, phase;
};

// Every mosaic pixel is the picture's value of the filter's colour at that sensor position, or black
// outside the picture; nothing else (no noise, no gain).
TEST(ScenePictureTest, MosaicSamplesThePictureCentredOnTheSensor) {
  const PlacementCase cases[] = {
      {64, 48, 64, 48, 0, 0, 64, 48, 1, 3},   // the same size
      {40, 30, 64, 48, 0, 0, 64, 48, 1, 0},   // padded with black
      {101, 77, 64, 48, 0, 0, 64, 48, 1, 1},  // cropped, odd sides
      {64, 48, 64, 48, 10, 6, 21, 13, 1, 2},  // a window inside, odd size
      {64, 48, 64, 48, 0, 0, 32, 24, 2, 0},   // half size
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pictureWidth << "x" << c.pictureHeight << " on " << c.sensorWidth
                                    << "x" << c.sensorHeight << " window " << c.x0 << "," << c.y0 << " step "
                                    << c.step << " phase " << c.phase);
    const sim::ScenePicture picture = Gradient(c.pictureWidth, c.pictureHeight);
    const sim::PictureScene scene = sim::PictureScene::Centred(picture, c.sensorWidth, c.sensorHeight);
    EXPECT_EQ(scene.left, (LONG(c.sensorWidth) - LONG(c.pictureWidth)) / 2);
    EXPECT_EQ(scene.top, (LONG(c.sensorHeight) - LONG(c.pictureHeight)) / 2);
    std::vector<UCHAR> mosaic(static_cast<size_t>(c.width) * c.height, 0xAA);
    sim::RenderPictureMosaic(scene, c.x0, c.y0, c.width, c.height, c.step, c.phase, mosaic.data());
    for (ULONG y = 0; y < c.height; ++y)
      for (ULONG x = 0; x < c.width; ++x) {
        const LONG px = c.x0 + LONG(x * c.step) - scene.left, py = c.y0 + LONG(y * c.step) - scene.top;
        const bool inside = px >= 0 && py >= 0 && px < LONG(c.pictureWidth) && py < LONG(c.pictureHeight);
        const UCHAR expected =
            inside ? Channel(picture.pixels[py * c.pictureWidth + px], sim::MosaicColour(c.phase, x, y)) : 0;
        ASSERT_EQ(mosaic[y * c.width + x], expected) << "at " << x << "," << y;
      }
  }
}

// The frames of a picture scene are the same whatever the frame number, and YVYU frames are the moving
// scene's conversion applied to the picture.
TEST(ScenePictureTest, FramesAreExactFunctionsOfThePicture) {
  const sim::ScenePicture picture = Gradient(64, 48);
  const sim::PictureScene scene = sim::PictureScene::Centred(picture, 64, 48);
  const sim::FrameEncoderTable encoders = sim::BuiltInFrameEncoders();
  for (USHORT format : {sim::kVideoFormatBayer, sim::kVideoFormatYuv422}) {
    sim::FrameSettings settings{format, 64, 48, 0, 0, 0, 0x0A11, 0x2201};
    EXPECT_EQ(sim::RenderFrame(settings, 1, encoders, &scene),
              sim::RenderFrame(settings, 77, encoders, &scene));
  }
  std::vector<UCHAR> yvyu(21 * 2);
  sim::RenderPictureYVYU(scene, 3, 5, 21, 1, 1, yvyu.data());
  std::vector<sim::Rgb> row;
  for (LONG x = 3; x < 3 + 22; ++x) row.push_back(scene.At(x, 5));
  std::vector<UCHAR> expected(21 * 2);
  sim::PackYVYURow(row.data(), 21, expected.data());
  EXPECT_EQ(yvyu, expected);
}

class ScenePictureFileTest : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() / ("orvcam-scene-" + std::to_string(getpid()));
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string Write(const char* name, uint32_t format, const std::vector<UCHAR>& pixels) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = 3;
    png.height = 2;
    png.format = format;
    const std::string path = (m_dir / name).string();
    EXPECT_NE(png_image_write_to_file(&png, path.c_str(), 0, pixels.data(), 0, nullptr), 0);
    return path;
  }
  std::filesystem::path m_dir;
};

// Grey repeats into R, G and B; alpha is left out, the colours kept as stored.
TEST_F(ScenePictureFileTest, GreyRgbAndRgbaReadAsStored) {
  struct Case {
    const char* name;
    uint32_t format;
    std::vector<UCHAR> pixels;
    sim::Rgb first, last;
  };
  const Case cases[] = {
      {"grey.png", PNG_FORMAT_GRAY, {0, 50, 100, 150, 200, 255}, {0, 0, 0}, {255, 255, 255}},
      {"rgb.png",
       PNG_FORMAT_RGB,
       {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9},
       {1, 2, 3},
       {7, 8, 9}},
      {"rgba.png",
       PNG_FORMAT_RGBA,
       {10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 50, 60, 128},
       {10, 20, 30},
       {40, 50, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<const sim::ScenePicture> picture;
    std::string error;
    ASSERT_TRUE(sim::LoadScenePicture(Write(c.name, c.format, c.pixels), &picture, &error)) << error;
    ASSERT_EQ(picture->width, 3u);
    ASSERT_EQ(picture->height, 2u);
    const sim::Rgb first = picture->pixels.front(), last = picture->pixels.back();
    EXPECT_EQ((std::array{first.r, first.g, first.b}), (std::array{c.first.r, c.first.g, c.first.b}));
    EXPECT_EQ((std::array{last.r, last.g, last.b}), (std::array{c.last.r, c.last.g, c.last.b}));
  }
}

}  // namespace
