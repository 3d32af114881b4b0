// The camera interface over its simulated source: opening by description, what the camera reports, a frame
// with its metadata, and a still asked for through the interface.
#include "camera/camera.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "include/orvcam/formats.h"
#include "include/orvcam/frame_header.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr uint32_t kReadTimeoutMs = 10000;
// Frames a still may take to show; far more than it takes.
constexpr int kFrameBound = 200;

camera::SourceDescription Sim(const std::string& options = "") {
  camera::SourceDescription source;
  std::string error;
  EXPECT_TRUE(camera::ParseSource(options.empty() ? "sim" : "sim:" + options, &source, &error)) << error;
  return source;
}

// The camera interface loads the driver with the first camera and unloads it after the last, as the system
// does; these tests keep the driver's module state between cases (no reset) and check that each case returns
// every pool block it took.
class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override { m_liveAtStart = pool::LiveBlocks(); }
  void TearDown() override {
    m_camera.reset();
    pool::ClearFailures();
    workqueue::WaitIdle();
    EXPECT_EQ(pool::LiveBlocks(), m_liveAtStart) << "pool blocks leaked";
  }

  void Open(const camera::SourceDescription& source, const camera::OpenSettings& settings = {}) {
    camera::OpenResult opened = camera::Open(source, settings);
    ASSERT_TRUE(opened.camera) << opened.error;
    m_camera = std::move(opened.camera);
  }

  camera::StreamFormat Offered(uint32_t fourcc, int32_t width, int32_t height) {
    for (const camera::StreamFormat& format : m_camera->Formats())
      if (format.SameAs(fourcc, width, height)) return format;
    ADD_FAILURE() << "format not offered";
    return {};
  }

  void Run(const camera::StreamFormat& format) {
    ASSERT_EQ(m_camera->ConfigureStream(format), STATUS_SUCCESS);
    ASSERT_EQ(m_camera->StartStream(), STATUS_SUCCESS);
  }

  std::unique_ptr<camera::Camera> m_camera;
  SIZE_T m_liveAtStart = 0;
};

TEST_F(CameraTest, SourceDescriptionsParseInOnePlace) {
  camera::SourceDescription source;
  std::string error;
  ASSERT_TRUE(camera::ParseSource("sim:preset=jpeg,fps=5", &source, &error));
  EXPECT_EQ(source.kind, camera::SourceKind::kSim);
  EXPECT_EQ(source.options, "preset=jpeg,fps=5");
  ASSERT_TRUE(camera::ParseSource("sim", &source, &error));
  EXPECT_EQ(source.options, "");
  ASSERT_TRUE(camera::ParseSource("usb:vidpid=F1E0:2201", &source, &error));
  EXPECT_EQ(source.kind, camera::SourceKind::kUsb);
  EXPECT_EQ(source.options, "vidpid=F1E0:2201");
  for (const char* unknown : {"usbx", "simulated", "", ":sim"}) {
    EXPECT_FALSE(camera::ParseSource(unknown, &source, &error)) << unknown;
    EXPECT_NE(error.find("available: sim[:OPTIONS], usb[:OPTIONS]"), std::string::npos) << error;
  }
}

TEST_F(CameraTest, OpenFailuresSayWhy) {
  camera::OpenResult bad = camera::Open(Sim("revision=zz"), {});
  EXPECT_FALSE(bad.camera);
  EXPECT_TRUE(bad.badDescription);
  EXPECT_NE(bad.error.find("revision"), std::string::npos) << bad.error;

  // The device's first pool allocation fails: the camera does not start, and nothing is left behind.
  pool::FailNthAllocation(1);
  camera::OpenResult failed = camera::Open(Sim(), {});
  pool::ClearFailures();
  EXPECT_FALSE(failed.camera);
  EXPECT_FALSE(failed.badDescription);
  EXPECT_NE(failed.error.find("did not start: out of memory (STATUS_INSUFFICIENT_RESOURCES"),
            std::string::npos)
      << failed.error;
}

TEST_F(CameraTest, IdentityFormatsAndControls) {
  Open(Sim("preset=jpeg"), {{{"PropertySetsID", 1}}, std::nullopt});
  const camera::CameraInfo info = m_camera->Info();
  EXPECT_EQ(info.usbId, 0xF1E02201);
  EXPECT_EQ(info.sensorWidth, 640);
  EXPECT_EQ(info.sensorHeight, 480);
  EXPECT_EQ(info.transferStatus, STATUS_SUCCESS);

  const std::vector<camera::StreamFormat> formats = m_camera->Formats();
  ASSERT_FALSE(formats.empty());
  const camera::StreamFormat obyr = Offered(ORV_FOURCC_OBYR, 640, 480);
  EXPECT_EQ(obyr.bitCount, 8);
  EXPECT_EQ(obyr.sampleSize, 640u * 480u + ORV_FRAME_HEADER_SIZE);
  for (const camera::StreamFormat& format : formats)
    EXPECT_EQ(format.HasFrameHeader(), format.fourcc != ORV_FOURCC_YVYU && format.fourcc != ORV_FORMAT_RGB24);

  std::optional<camera::Control> gain = camera::FindControl(*m_camera, "red-gain");
  ASSERT_TRUE(gain);
  EXPECT_EQ(gain->setName, "vendor");
  EXPECT_TRUE(gain->readable && gain->writable && gain->numeric);
  ASSERT_TRUE(gain->range);
  EXPECT_EQ(gain->range->maximum, 63);
  EXPECT_EQ(m_camera->SetControl(gain->id, 10), STATUS_SUCCESS);
  int32_t value = 0;
  EXPECT_EQ(camera::GetControl(*m_camera, "red-gain", &value), STATUS_SUCCESS);
  EXPECT_EQ(value, 10);
  EXPECT_EQ(camera::SetControl(*m_camera, "no-such-control", 1), STATUS_NOT_FOUND);

  std::vector<uint8_t> descriptor;
  ASSERT_EQ(m_camera->GetControlRecord(camera::FindControl(*m_camera, "device-descriptor")->id, &descriptor),
            STATUS_SUCCESS);
  ASSERT_GE(descriptor.size(), 18u);
  EXPECT_EQ(descriptor[0], 18);  // bLength
  EXPECT_EQ(descriptor[1], 1);   // a device descriptor
}

TEST_F(CameraTest, FramesCarryTheirMetadata) {
  struct Case {
    const char* options;
    uint32_t fourcc;
    int32_t width, height;
    bool header;
  } cases[] = {
      {"", ORV_FOURCC_OBYR, 160, 120, true},
      {"preset=jpeg", ORV_FOURCC_YVYU, 176, 144, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Open(Sim(c.options));
    const camera::StreamFormat format = Offered(c.fourcc, c.width, c.height);
    Run(format);
    camera::Frame previous;
    for (uint64_t sequence = 1; sequence <= 3; ++sequence) {
      camera::Frame frame;
      ASSERT_EQ(m_camera->ReadFrame(&frame, kReadTimeoutMs), STATUS_SUCCESS);
      EXPECT_EQ(frame.sequence, sequence);
      EXPECT_EQ(frame.hasHeader, c.header);
      EXPECT_FALSE(frame.still);
      EXPECT_EQ(frame.data.size(), format.sampleSize);
      EXPECT_GT(frame.bytes, 0u);
      EXPECT_GE(frame.timestamp, previous.timestamp);
      if (c.header) {
        ORV_FRAME_HEADER header{};
        std::memcpy(&header, frame.data.data(), sizeof header);
        EXPECT_EQ(header.wHeaderSize, ORV_FRAME_HEADER_SIZE);
        EXPECT_EQ(frame.bytes, ORV_FRAME_HEADER_SIZE + 160u * 120u);
      }
      previous = std::move(frame);
    }
    camera::StreamCounts counts;
    EXPECT_EQ(m_camera->Counts(&counts), STATUS_SUCCESS);
    EXPECT_GE(counts.delivered, 3);
    EXPECT_EQ(m_camera->StopStream(), STATUS_SUCCESS);
    m_camera.reset();
  }
}

// One frame passed again and again: its buffer goes to the driver and comes back with the next frame, so
// the few buffers of the reads queued ahead cycle and none is allocated per frame.
TEST_F(CameraTest, AReusedFrameCyclesAFewBuffers) {
  Open(Sim());
  const camera::StreamFormat format = Offered(ORV_FOURCC_OBYR, 160, 120);
  Run(format);
  camera::Frame frame;
  std::set<const uint8_t*> buffers;
  for (uint64_t sequence = 1; sequence <= 12; ++sequence) {
    ASSERT_EQ(m_camera->ReadFrame(&frame, kReadTimeoutMs), STATUS_SUCCESS);
    EXPECT_EQ(frame.sequence, sequence);
    EXPECT_EQ(frame.bytes, ORV_FRAME_HEADER_SIZE + 160u * 120u);
    ASSERT_EQ(frame.data.size(), format.sampleSize);
    buffers.insert(frame.data.data());
  }
  // Two reads queued at the driver and the one in the caller's hands: more than one buffer (the reads are
  // queued ahead), and no more than those three.
  EXPECT_GE(buffers.size(), 2u);
  EXPECT_LE(buffers.size(), 3u);
  EXPECT_EQ(m_camera->StopStream(), STATUS_SUCCESS);
}

TEST_F(CameraTest, StreamCallsOutOfOrderAreRefused) {
  Open(Sim());
  camera::Frame frame;
  EXPECT_EQ(m_camera->StartStream(), STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(m_camera->ReadFrame(&frame, kReadTimeoutMs), STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(m_camera->TriggerStill(1), STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(m_camera->ConfigureStream({ORV_FOURCC_LBYR, 320, 240, 20, 1}), STATUS_NO_MATCH);
  EXPECT_EQ(m_camera->StopStream(), STATUS_SUCCESS);  // nothing to stop
  ASSERT_EQ(m_camera->ConfigureStream(Offered(ORV_FOURCC_OBYR, 160, 120)), STATUS_SUCCESS);
  EXPECT_EQ(m_camera->ConfigureStream(Offered(ORV_FOURCC_OBYR, 160, 120)), STATUS_DEVICE_BUSY);
  m_camera->Close();
  EXPECT_EQ(m_camera->ReadFrame(&frame, kReadTimeoutMs), STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_TRUE(m_camera->Formats().empty());
}

// The still is asked for through the driver's vendor item; its frames are full-size and uncompressed.
TEST_F(CameraTest, StillThroughTheInterface) {
  Open(Sim());
  Run(Offered(ORV_FOURCC_TBYR, 640, 480));
  camera::Frame frame;
  ASSERT_EQ(m_camera->ReadFrame(&frame, kReadTimeoutMs), STATUS_SUCCESS);
  ASSERT_FALSE(frame.still);
  ASSERT_EQ(m_camera->TriggerStill(1), STATUS_SUCCESS);
  bool still = false;
  for (int i = 0; i < kFrameBound && !still; ++i) {
    ASSERT_EQ(m_camera->ReadFrame(&frame, kReadTimeoutMs), STATUS_SUCCESS);
    still = frame.still;
  }
  ASSERT_TRUE(still);
  ORV_FRAME_HEADER header{};
  std::memcpy(&header, frame.data.data(), sizeof header);
  EXPECT_EQ(header.bCompression, 0);
  EXPECT_EQ(header.bFlags & ORV_FRAME_FLAG_STILL, ORV_FRAME_FLAG_STILL);
  EXPECT_EQ(frame.bytes, ORV_FRAME_HEADER_SIZE + 640u * 480u);
  EXPECT_EQ(m_camera->StopStream(), STATUS_SUCCESS);
}

}  // namespace
