// Two cameras in one process through the program's camera interface: each lists its own formats, and both
// stream side by side, each its own format; one closing leaves the other streaming.
#include <gtest/gtest.h>

#include "camera/camera.h"
#include "include/orvcam/formats.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr uint32_t kReadTimeoutMs = 10000;

std::unique_ptr<camera::Camera> OpenSim(const std::string& options) {
  camera::SourceDescription source;
  std::string error;
  EXPECT_TRUE(camera::ParseSource("sim:" + options, &source, &error)) << error;
  camera::OpenResult opened = camera::Open(source, {});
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

}  // namespace
