// Streams that hand their frames to a callback: what a callback may call on its own camera and what it may
// not, a callback that closes its camera, an unplug while frames are called back, a stop from another
// thread, and two cameras calling back at once.
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capi_support.h"

namespace capi_test {
namespace {

// What a callback saw: the frames, the end, and whatever a test's own step inside it found.
struct Calls {
  std::mutex lock;
  int frames = 0;
  int ends = 0;
  int endStatus = ORVCAM_OK;
  std::string endCause;
  bool frameAfterEnd = false;
  Event enough;  // set after `wanted` frames
  Event ended;
  int wanted = 3;
  std::function<void(orvcam_camera*, const orvcam_frame*)> onFirstFrame;
};

void Record(orvcam_camera* camera, const orvcam_frame* frame, int status, void* user) {
  Calls& calls = *static_cast<Calls*>(user);
  if (!frame) {
    std::lock_guard<std::mutex> guard(calls.lock);
    ++calls.ends;
    calls.endStatus = status;
    calls.endCause = orvcam_last_error_cause();
    calls.ended.Set();
    return;
  }
  int seen = 0;
  {
    std::lock_guard<std::mutex> guard(calls.lock);
    if (calls.ends > 0) calls.frameAfterEnd = true;
    seen = ++calls.frames;
  }
  if (seen == 1 && calls.onFirstFrame) calls.onFirstFrame(camera, frame);
  if (seen == calls.wanted) calls.enough.Set();
}

struct CallCase {
  const char* name;
  std::function<int(orvcam_camera*, const orvcam_frame*)> call;
  int expected;
};

// The calls a callback may make on its own camera and those it may not, made from the first frame's call.
TEST(CallbackTest, ACallbackMayReadAndSetItsCameraButNotChangeItsStream) {
  Camera camera("sim");
  ASSERT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();
  const std::vector<CallCase> cases = {
      {"frame data",
       [](orvcam_camera*, const orvcam_frame* frame) {
         const uint8_t* data = nullptr;
         size_t bytes = 0;
         return orvcam_frame_data(frame, &data, &bytes);
       },
       ORVCAM_OK},
      {"metadata",
       [](orvcam_camera*, const orvcam_frame* frame) {
         orvcam_frame_metadata metadata = Sized<orvcam_frame_metadata>();
         return orvcam_frame_get_metadata(frame, &metadata);
       },
       ORVCAM_OK},
      {"convert",
       [](orvcam_camera* own, const orvcam_frame* frame) {
         std::vector<uint8_t> picture(160 * 120 * 3);
         size_t written = 0;
         int32_t width = 0, height = 0;
         return orvcam_convert_frame(own, frame, ORVCAM_PIXEL_RGB24, picture.data(), picture.size(), &written,
                                     &width, &height);
       },
       ORVCAM_OK},
      {"identity",
       [](orvcam_camera* own, const orvcam_frame*) {
         orvcam_identity identity = Sized<orvcam_identity>();
         return orvcam_get_identity(own, &identity);
       },
       ORVCAM_OK},
      {"format",
       [](orvcam_camera* own, const orvcam_frame*) {
         orvcam_format format{};
         return orvcam_format_at(own, 0, &format);
       },
       ORVCAM_OK},
      {"set", [](orvcam_camera* own, const orvcam_frame*) { return orvcam_set_control(own, "red-gain", 20); },
       ORVCAM_OK},
      {"get",
       [](orvcam_camera* own, const orvcam_frame*) {
         int32_t value = 0;
         return orvcam_get_control(own, "red-gain", &value);
       },
       ORVCAM_OK},
      {"counts",
       [](orvcam_camera* own, const orvcam_frame*) {
         orvcam_stream_counts counts{};
         return orvcam_get_stream_counts(own, &counts);
       },
       ORVCAM_OK},
      {"still", [](orvcam_camera* own, const orvcam_frame*) { return orvcam_trigger_still(own, 1); },
       ORVCAM_OK},
      {"configure",
       [](orvcam_camera* own, const orvcam_frame*) {
         return orvcam_configure(own, ORVCAM_FORMAT_OBYR, 160, 120, 0);
       },
       ORVCAM_ERROR_IN_CALLBACK},
      {"start", [](orvcam_camera* own, const orvcam_frame*) { return orvcam_start(own); },
       ORVCAM_ERROR_IN_CALLBACK},
      {"start callback",
       [](orvcam_camera* own, const orvcam_frame*) { return orvcam_start_callback(own, Record, nullptr); },
       ORVCAM_ERROR_IN_CALLBACK},
      {"read",
       [](orvcam_camera* own, const orvcam_frame*) {
         const orvcam_frame* frame = nullptr;
         return orvcam_read_frame(own, 0, &frame);
       },
       ORVCAM_ERROR_IN_CALLBACK},
      {"stop", [](orvcam_camera* own, const orvcam_frame*) { return orvcam_stop(own); },
       ORVCAM_ERROR_IN_CALLBACK},
      {"close", [](orvcam_camera* own, const orvcam_frame*) { return orvcam_close(own); },
       ORVCAM_ERROR_IN_CALLBACK},
  };
  std::vector<int> results(cases.size(), 1);
  const orvcam_frame* firstFrame = nullptr;
  Calls calls;
  calls.onFirstFrame = [&](orvcam_camera* own, const orvcam_frame* frame) {
    firstFrame = frame;
    for (size_t i = 0; i < cases.size(); ++i) results[i] = cases[i].call(own, frame);
  };
  ASSERT_EQ(orvcam_configure(camera, ORVCAM_FORMAT_OBYR, 160, 120, 0), ORVCAM_OK);
  ASSERT_EQ(orvcam_start_callback(camera, Record, &calls), ORVCAM_OK) << orvcam_last_error();
  ASSERT_TRUE(calls.enough.Wait());
  ASSERT_EQ(orvcam_stop(camera), ORVCAM_OK) << orvcam_last_error();
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(results[i], cases[i].expected) << cases[i].name;
  // The stop returned after the last call, which came once, with no frame after it.
  EXPECT_TRUE(calls.ended.IsSet());
  EXPECT_EQ(calls.ends, 1);
  EXPECT_EQ(calls.endStatus, ORVCAM_OK);
  EXPECT_FALSE(calls.frameAfterEnd);
  // The frame lived only while its callback ran; the camera stays open and usable.
  const uint8_t* data = nullptr;
  size_t bytes = 0;
  EXPECT_EQ(orvcam_frame_data(firstFrame, &data, &bytes), ORVCAM_ERROR_INVALID_HANDLE);
  int32_t value = 0;
  EXPECT_EQ(orvcam_get_control(camera, "red-gain", &value), ORVCAM_OK);
  EXPECT_EQ(value, 20);
}

TEST(CallbackTest, UnplugEndsTheStreamWithItsReason) {
  Camera camera("sim:unplug-after-frames=3");
  ASSERT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();
  Calls calls;
  ASSERT_EQ(orvcam_configure(camera, ORVCAM_FORMAT_OBYR, 160, 120, 0), ORVCAM_OK);
  ASSERT_EQ(orvcam_start_callback(camera, Record, &calls), ORVCAM_OK) << orvcam_last_error();
  ASSERT_TRUE(calls.ended.Wait());
  {
    std::lock_guard<std::mutex> guard(calls.lock);
    EXPECT_EQ(calls.endStatus, ORVCAM_ERROR_UNPLUGGED);
    EXPECT_EQ(calls.endCause, "the camera was unplugged (STATUS_DEVICE_NOT_CONNECTED 0xC000009D)");
    EXPECT_LE(calls.frames, 3);
  }
  const orvcam_frame* frame = nullptr;
  EXPECT_EQ(orvcam_read_frame(camera, 0, &frame), ORVCAM_ERROR_WRONG_STATE);
  EXPECT_EQ(orvcam_stop(camera), ORVCAM_OK);
  EXPECT_EQ(calls.ends, 1);
  EXPECT_EQ(orvcam_configure(camera, ORVCAM_FORMAT_OBYR, 160, 120, 0), ORVCAM_ERROR_UNPLUGGED);
  EXPECT_EQ(camera.Close(), ORVCAM_OK);
}

// A stop or a close from another thread returns only after the callback's last call: the caller may then
// free what the callback uses.
TEST(CallbackTest, StopAndCloseReturnAfterTheLastCall) {
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "close" : "stop");
    Camera camera("sim");
    ASSERT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();
    auto calls = std::make_unique<Calls>();
    ASSERT_EQ(orvcam_configure(camera, ORVCAM_FORMAT_TBYR, 160, 120, 0), ORVCAM_OK);
    ASSERT_EQ(orvcam_start_callback(camera, Record, calls.get()), ORVCAM_OK) << orvcam_last_error();
    ASSERT_TRUE(calls->enough.Wait());
    EXPECT_EQ(close ? camera.Close() : orvcam_stop(camera), ORVCAM_OK) << orvcam_last_error();
    EXPECT_TRUE(calls->ended.IsSet());
    EXPECT_EQ(calls->ends, 1);
    calls.reset();  // under AddressSanitizer, a later call into it would be caught
  }
}

// Two cameras call back at once, each with frames of its own format.
TEST(CallbackTest, TwoCamerasCallBackSideBySide) {
  struct Stream {
    Stream(const char* s, uint32_t f, int32_t w, int32_t h) : source(s), fourcc(f), width(w), height(h) {}
    const char* source;
    uint32_t fourcc;
    int32_t width, height;
    std::atomic<int> wrongFormat{0};
    Calls calls;
  };
  Stream streams[2] = {{"sim", ORVCAM_FORMAT_OBYR, 160, 120},
                       {"sim:preset=jpeg", ORVCAM_FORMAT_OJPG, 320, 240}};
  auto check = [](orvcam_camera* camera, const orvcam_frame* frame, int status, void* user) {
    Stream& stream = *static_cast<Stream*>(user);
    if (frame) {
      orvcam_frame_metadata metadata = Sized<orvcam_frame_metadata>();
      if (orvcam_frame_get_metadata(frame, &metadata) != ORVCAM_OK || metadata.fourcc != stream.fourcc ||
          metadata.width != stream.width)
        ++stream.wrongFormat;
    }
    Record(camera, frame, status, &stream.calls);
  };
  Camera first(streams[0].source), second(streams[1].source);
  Camera* cameras[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(cameras[i]->opened(), ORVCAM_OK) << orvcam_last_error();
    streams[i].calls.wanted = 5;
    ASSERT_EQ(orvcam_configure(*cameras[i], streams[i].fourcc, streams[i].width, streams[i].height, 0),
              ORVCAM_OK);
    ASSERT_EQ(orvcam_start_callback(*cameras[i], check, &streams[i]), ORVCAM_OK) << orvcam_last_error();
  }
  for (Stream& stream : streams) ASSERT_TRUE(stream.calls.enough.Wait());
  for (Camera* camera : cameras) EXPECT_EQ(orvcam_stop(*camera), ORVCAM_OK);
  for (Stream& stream : streams) EXPECT_EQ(stream.wrongFormat, 0);
}

}  // namespace
}  // namespace capi_test
