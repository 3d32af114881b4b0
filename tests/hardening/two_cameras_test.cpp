// Two cameras in one process through the library's camera interface: each lists its own formats, both stream
// side by side, and each delivers, frame for frame, exactly what it delivers streaming alone, whatever
// format, size, scene and image settings the other one has.
#include <gtest/gtest.h>

#include <thread>

#include "camera/camera.h"
#include "include/orvcam/formats.h"
#include "platform/kernel/kernel.h"
#include "png_files.h"

namespace {

constexpr uint32_t kReadTimeoutMs = 10000;

std::unique_ptr<camera::Camera> OpenSim(const std::string& options,
                                        const std::vector<camera::RegistrySetting>& registry = {}) {
  camera::SourceDescription source;
  std::string error;
  EXPECT_TRUE(camera::ParseSource("sim:" + options, &source, &error)) << error;
  camera::OpenSettings settings;
  settings.registry = registry;
  camera::OpenResult opened = camera::Open(source, settings);
  EXPECT_TRUE(opened.camera) << opened.error;
  return std::move(opened.camera);
}

bool Offers(const camera::Camera& camera, uint32_t fourcc) {
  for (const camera::StreamFormat& format : camera.Formats())
    if (format.fourcc == fourcc) return true;
  return false;
}

camera::StreamFormat Format(const camera::Camera& camera, uint32_t fourcc, int32_t width, int32_t height) {
  for (const camera::StreamFormat& format : camera.Formats())
    if (format.SameAs(fourcc, width, height)) return format;
  ADD_FAILURE() << "format not offered";
  return {};
}

void ReadFrames(camera::Camera& camera, int count, uint32_t sampleSize) {
  for (int i = 0; i < count; ++i) {
    camera::Frame frame;
    ASSERT_EQ(camera.ReadFrame(&frame, kReadTimeoutMs), STATUS_SUCCESS);
    EXPECT_GT(frame.bytes, 0u);
    EXPECT_LE(frame.bytes, sampleSize);
  }
}

TEST(TwoCamerasTest, StreamSideBySideWithTheirOwnFormats) {
  const SIZE_T liveAtStart = pool::LiveBlocks();
  {
    std::unique_ptr<camera::Camera> tessel = OpenSim("preset=default");
    std::unique_ptr<camera::Camera> jpeg = OpenSim("preset=jpeg");
    ASSERT_TRUE(tessel && jpeg);
    EXPECT_TRUE(Offers(*tessel, ORV_FOURCC_TBYR));
    EXPECT_FALSE(Offers(*tessel, ORV_FOURCC_OJPG));
    EXPECT_TRUE(Offers(*jpeg, ORV_FOURCC_OJPG));
    EXPECT_FALSE(Offers(*jpeg, ORV_FOURCC_TBYR));

    const camera::StreamFormat tbyr = Format(*tessel, ORV_FOURCC_TBYR, 320, 240);
    const camera::StreamFormat obyr = Format(*jpeg, ORV_FOURCC_OBYR, 160, 120);
    ASSERT_EQ(tessel->ConfigureStream(tbyr), STATUS_SUCCESS);
    ASSERT_EQ(jpeg->ConfigureStream(obyr), STATUS_SUCCESS);
    ASSERT_EQ(tessel->StartStream(), STATUS_SUCCESS);
    ASSERT_EQ(jpeg->StartStream(), STATUS_SUCCESS);
    for (int round = 0; round < 3; ++round) {
      ReadFrames(*tessel, 1, tbyr.sampleSize);
      ReadFrames(*jpeg, 1, obyr.sampleSize);
    }
    // The JPEG-Bayer camera goes; the Tessel one streams on with its own formats.
    jpeg.reset();
    ReadFrames(*tessel, 3, tbyr.sampleSize);
    EXPECT_TRUE(Offers(*tessel, ORV_FOURCC_TBYR));
    EXPECT_EQ(tessel->StopStream(), STATUS_SUCCESS);
  }
  workqueue::WaitIdle();
  EXPECT_EQ(pool::LiveBlocks(), liveAtStart);
}

// ---- The same frames alone and together ----

// One camera's run: how it is opened, its image settings and the stream it takes.
struct CameraPlan {
  std::string options;
  std::vector<camera::RegistrySetting> registry;
  std::vector<std::pair<const char*, int32_t>> settings;  // controls set before the stream is configured
  uint32_t fourcc;
  int32_t width, height;
};

constexpr int kFrames = 4;
const std::vector<camera::RegistrySetting> kOffersRgb = {{"PropertySetsID", 1}};

uint64_t Hash(const camera::Frame& frame) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (uint32_t i = 0; i < frame.bytes; ++i) hash = (hash ^ frame.data[i]) * 1099511628211ull;
  return hash ^ frame.bytes;
}

// A camera opened and streaming its plan; the frames it reads, as hashes.
class PlannedStream {
 public:
  explicit PlannedStream(const CameraPlan& plan) : m_camera(OpenSim(plan.options, plan.registry)) {
    if (!m_camera) return;
    for (const auto& [name, value] : plan.settings)
      EXPECT_EQ(camera::SetControl(*m_camera, name, value), STATUS_SUCCESS) << name;
    const camera::StreamFormat format = Format(*m_camera, plan.fourcc, plan.width, plan.height);
    EXPECT_EQ(m_camera->ConfigureStream(format), STATUS_SUCCESS);
    EXPECT_EQ(m_camera->StartStream(), STATUS_SUCCESS);
  }

  // Reads `count` frames; stops at the first failure, which the hash list's length then shows.
  void Read(int count) {
    camera::Frame frame;
    for (int i = 0; i < count && m_camera; ++i) {
      if (m_camera->ReadFrame(&frame, kReadTimeoutMs) != STATUS_SUCCESS) return;
      m_hashes.push_back(Hash(frame));
    }
  }

  const std::vector<uint64_t>& Hashes() const { return m_hashes; }

 private:
  std::unique_ptr<camera::Camera> m_camera;
  std::vector<uint64_t> m_hashes;
};

std::vector<uint64_t> AloneHashes(const CameraPlan& plan) {
  PlannedStream stream(plan);
  stream.Read(kFrames);
  return stream.Hashes();
}

// A scene picture of colour bars over a ramp, unlike the built-in scene.
std::string BarsScene() {
  constexpr uint32_t kWidth = 96, kHeight = 72;
  std::vector<uint8_t> rgb(kWidth * kHeight * 3);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* p = &rgb[(y * kWidth + x) * 3];
      const uint32_t bar = x * 6 / kWidth;
      p[0] = static_cast<uint8_t>((bar & 1) ? 230 : 20 + y);
      p[1] = static_cast<uint8_t>((bar & 2) ? 210 : 30 + x);
      p[2] = static_cast<uint8_t>((bar & 4) ? 220 : 40);
    }
  const std::string path = testing::TempDir() + "two_cameras_bars.png";
  EXPECT_TRUE(pngfile::Write(path, kWidth, kHeight, PNG_FORMAT_RGB, rgb.data()));
  return path;
}

struct PairCase {
  const char* what;
  CameraPlan a, b;
};

// Both cameras stream at once, each read on its own thread, so their frame paths, conversions and image
// settings meet in the driver as two applications' would (ThreadSanitizer and AddressSanitizer run this).
// The simulated scene is deterministic and the library waits for a buffer rather than drop a frame, so the
// n-th frame of a camera is the same scene frame alone and together: any difference is one camera's state
// reaching the other.
TEST(TwoCamerasTest, EachDeliversTogetherExactlyWhatItDeliversAlone) {
  const std::string bars = BarsScene();
  const PairCase cases[] = {
      {"Tessel and raw Bayer",
       {"preset=default", {}, {}, ORV_FOURCC_TBYR, 320, 240},
       {"preset=jpeg", {}, {}, ORV_FOURCC_OBYR, 160, 120}},
      {"two RGB24 streams, different scenes, sizes and saturation",
       {"preset=default", kOffersRgb, {{"image-saturation", 0}}, ORV_FORMAT_RGB24, 320, 240},
       {"preset=jpeg,scene=" + bars, kOffersRgb, {}, ORV_FORMAT_RGB24, 160, 120}},
      {"RGB24 from QXLite beside RGB24 from JPEG-Bayer, contrast and sharpness on one",
       {"preset=qxlite",
        kOffersRgb,
        {{"image-contrast", 400}, {"image-sharpness-enable", 1}},
        ORV_FORMAT_RGB24,
        640,
        480},
       {"preset=jpeg", kOffersRgb, {{"image-hue", 40}}, ORV_FORMAT_RGB24, 160, 120}},
      {"JPEG-Bayer and QXLite",
       {"preset=jpeg", {}, {}, ORV_FOURCC_OJPG, 640, 480},
       {"preset=qxlite", {}, {}, ORV_FOURCC_LBYR, 320, 240}},
      {"YVYU beside RGB24 from Tessel",
       {"preset=jpeg", {}, {}, ORV_FOURCC_YVYU, 320, 240},
       {"preset=default", kOffersRgb, {{"image-brightness", -60}}, ORV_FORMAT_RGB24, 320, 240}},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint64_t> aloneA = AloneHashes(c.a), aloneB = AloneHashes(c.b);
    ASSERT_EQ(aloneA.size(), size_t{kFrames});
    ASSERT_EQ(aloneB.size(), size_t{kFrames});
    PlannedStream a(c.a), b(c.b);
    std::thread readB([&b] { b.Read(kFrames); });
    a.Read(kFrames);
    readB.join();
    EXPECT_EQ(a.Hashes(), aloneA);
    EXPECT_EQ(b.Hashes(), aloneB);
  }
}

// The image settings are each camera's: setting one camera's changes what that camera delivers and leaves
// the other's as they were.
TEST(TwoCamerasTest, ImageSettingsBelongToTheirCamera) {
  std::unique_ptr<camera::Camera> a = OpenSim("preset=default", kOffersRgb);
  std::unique_ptr<camera::Camera> b = OpenSim("preset=default", kOffersRgb);
  ASSERT_TRUE(a && b);
  int32_t saturationB = 0;
  ASSERT_EQ(camera::GetControl(*b, "image-saturation", &saturationB), STATUS_SUCCESS);
  ASSERT_EQ(camera::SetControl(*a, "image-saturation", saturationB + 100), STATUS_SUCCESS);
  int32_t value = 0;
  EXPECT_EQ(camera::GetControl(*a, "image-saturation", &value), STATUS_SUCCESS);
  EXPECT_EQ(value, saturationB + 100);
  EXPECT_EQ(camera::GetControl(*b, "image-saturation", &value), STATUS_SUCCESS);
  EXPECT_EQ(value, saturationB);
}

}  // namespace
