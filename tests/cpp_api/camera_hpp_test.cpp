// camera.hpp on the simulated camera: what the C++ layer adds over the C calls (ownership of the handle,
// errors kept past later calls, buffers grown and reused, a std::function behind the C callback) holds.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "include/orvcam/camera.hpp"

namespace {

constexpr uint32_t kReadTimeoutMs = 10000;

orvcam::Camera OpenSim(const std::string& source = "sim") {
  orvcam::Result<orvcam::Camera> opened = orvcam::Camera::Open(source);
  EXPECT_TRUE(opened.Ok()) << opened.Failure().Message();
  return opened.Ok() ? std::move(*opened) : orvcam::Camera();
}

// Operations which should fail on an empty camera, and the moves that leave one.
TEST(CameraHppTest, MovesHandOverTheHandleAndLeaveAnEmptyCamera) {
  orvcam::Camera first = OpenSim();
  ASSERT_TRUE(first.IsOpen());
  orvcam::Camera second(std::move(first));
  EXPECT_FALSE(first.IsOpen());
  EXPECT_EQ(first.Identity().Failure().Code(), ORVCAM_ERROR_INVALID_HANDLE);
  EXPECT_TRUE(first.Close().Ok());  // nothing to close
  EXPECT_TRUE(second.Identity().Ok());

  // Assigning over an open camera closes it first: the one assigned works, the source is empty.
  orvcam::Camera third = OpenSim();
  third = std::move(second);
  EXPECT_FALSE(second.IsOpen());
  ASSERT_TRUE(third.IsOpen());
  EXPECT_TRUE(third.Formats().Ok());
  EXPECT_TRUE(third.Close().Ok());
  EXPECT_FALSE(third.IsOpen());
}

// Example failure: a Status that read the thread's last error when asked would show the latest failure's
// words, not its own.
TEST(CameraHppTest, AFailureKeepsItsOwnDetailAfterLaterCalls) {
  orvcam::Camera camera = OpenSim();
  const orvcam::Status unknownFormat = camera.Configure(ORVCAM_FOURCC('N', 'O', 'N', 'E'), 640, 480);
  ASSERT_FALSE(unknownFormat.Ok());
  EXPECT_EQ(unknownFormat.Code(), ORVCAM_ERROR_NOT_FOUND);
  const std::string detail = unknownFormat.Message();
  EXPECT_FALSE(detail.empty());

  const orvcam::Result<int32_t> noControl = camera.GetControl("no-such-control");
  ASSERT_FALSE(noControl.Ok());
  EXPECT_EQ(noControl.Failure().Code(), ORVCAM_ERROR_NOT_FOUND);
  EXPECT_TRUE(camera.GetControl("red-gain").Ok());
  EXPECT_EQ(unknownFormat.Message(), detail);
  EXPECT_NE(noControl.Failure().Message(), detail);
}

// Lists and records come whole, whatever their length.
TEST(CameraHppTest, ListsAndRecordsComeWhole) {
  orvcam::Camera camera = OpenSim();
  size_t count = 0;
  ASSERT_EQ(orvcam_format_count(camera.Handle(), &count), ORVCAM_OK);
  EXPECT_EQ(camera.Formats()->size(), count);
  ASSERT_EQ(orvcam_control_count(camera.Handle(), &count), ORVCAM_OK);
  EXPECT_EQ(camera.Controls()->size(), count);

  for (const char* record : {"device-descriptor", "config-descriptor"}) {
    SCOPED_TRACE(record);
    size_t length = 0;
    std::vector<uint8_t> direct(4096);
    ASSERT_EQ(orvcam_get_control_record(camera.Handle(), record, direct.data(), direct.size(), &length),
              ORVCAM_OK);
    direct.resize(length);
    const orvcam::Result<std::vector<uint8_t>> bytes = camera.GetControlRecord(record);
    ASSERT_TRUE(bytes.Ok()) << bytes.Failure().Message();
    EXPECT_EQ(*bytes, direct);
  }
}

// One picture buffer, reused for frames of two sizes: each conversion is the size's own, every byte of it.
TEST(CameraHppTest, ConversionsReuseOnePictureAcrossSizes) {
  orvcam::Camera camera = OpenSim();
  orvcam::Picture picture;
  for (const auto& [width, height] : {std::pair{320, 240}, std::pair{160, 120}, std::pair{640, 480}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    ASSERT_TRUE(camera.Configure(ORVCAM_FORMAT_OBYR, width, height).Ok());
    ASSERT_TRUE(camera.Start().Ok());
    orvcam::Result<orvcam::Frame> frame = camera.ReadFrame(kReadTimeoutMs);
    ASSERT_TRUE(frame.Ok()) << frame.Failure().Message();
    ASSERT_TRUE(camera.Convert(*frame, ORVCAM_PIXEL_RGB24, &picture).Ok());
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
    ASSERT_EQ(picture.bytes.size(), static_cast<size_t>(width) * height * 3);
    orvcam::Picture fresh;
    ASSERT_TRUE(camera.Convert(*frame, ORVCAM_PIXEL_RGB24, &fresh).Ok());
    EXPECT_EQ(picture.bytes, fresh.bytes);
    ASSERT_TRUE(camera.Stop().Ok());
  }
}

// What a callback stream handed to a std::function saw, for the test thread to wait on.
class Delivery {
 public:
  void Frame(const orvcam::Frame& frame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!frame.Data().empty()) ++m_frames;
    m_changed.notify_all();
  }
  void End(int status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_ends;
    m_endStatus = status;
    m_changed.notify_all();
  }
  // Waits, at most a bound far beyond what the frames take, until `frames` frames came.
  bool WaitForFrames(int frames) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_frames >= frames; });
  }
  int Ends() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ends;
  }
  int EndStatus() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_endStatus;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_frames = 0;
  int m_ends = 0;
  int m_endStatus = -1;
};

// Example failure: a callback kept only for the call that started the stream would be gone while the
// library's thread still calls it (ASan: use after free); one dropped when the start is refused would take
// the running stream's with it.
TEST(CameraHppTest, ACallbackLivesAsLongAsItsStreamAndHearsTheEndOnce) {
  orvcam::Camera camera = OpenSim();
  ASSERT_EQ(camera.StartCallback([](const orvcam::Frame*, int) {}).Code(), ORVCAM_ERROR_WRONG_STATE);

  auto delivery = std::make_shared<Delivery>();
  ASSERT_TRUE(camera.Configure(ORVCAM_FORMAT_OBYR, 160, 120).Ok());
  const orvcam::Status started = camera.StartCallback([delivery](const orvcam::Frame* frame, int status) {
    if (frame != nullptr)
      delivery->Frame(*frame);
    else
      delivery->End(status);
  });
  ASSERT_TRUE(started.Ok()) << started.Message();
  ASSERT_EQ(delivery.use_count(), 2);  // the test's, and the running stream's copy
  // A second start is refused and the first stream keeps its callback.
  EXPECT_EQ(camera.StartCallback([](const orvcam::Frame*, int) {}).Code(), ORVCAM_ERROR_WRONG_STATE);
  ASSERT_TRUE(delivery->WaitForFrames(3));
  EXPECT_EQ(delivery->Ends(), 0);

  ASSERT_TRUE(camera.Stop().Ok());
  EXPECT_EQ(delivery->Ends(), 1);
  EXPECT_EQ(delivery->EndStatus(), ORVCAM_OK);
  EXPECT_TRUE(camera.Close().Ok());
  EXPECT_EQ(delivery.use_count(), 1);  // released with the camera
  EXPECT_EQ(delivery->Ends(), 1);
}

TEST(CameraHppTest, SourceKindsAndStatusNamesComeFromTheLibrary) {
  const std::vector<std::string> kinds = orvcam::SourceKinds();
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds[0], "sim");
  EXPECT_EQ(kinds[1], "usb");
  EXPECT_EQ(orvcam::DriverStatusName(static_cast<int32_t>(0xC0000272u)), "STATUS_NO_MATCH");
  EXPECT_EQ(orvcam::Camera::Open("firewire").Failure().Code(), ORVCAM_ERROR_BAD_DESCRIPTION);
}

}  // namespace
