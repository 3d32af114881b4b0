// Streams read by the caller: frames in order with their metadata, buffers that are reused, a stream
// started again, stills, an unplug, a timeout, a second thread on the same camera, and a process that ends
// with its cameras open.
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "capi_support.h"

namespace capi_test {
namespace {

int64_t MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

TEST(PullTest, FramesComeInOrderWithTheirMetadataInBuffersThatAreReused) {
  Camera camera("sim");
  ASSERT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();
  StartPulling(camera, ORVCAM_FORMAT_OBYR, 160, 120);
  const int64_t started = MonotonicNow();
  std::set<const uint8_t*> buffers;
  const orvcam_frame* first = nullptr;
  int64_t lastTimestamp = started;
  constexpr int kFrames = 12;
  for (int i = 1; i <= kFrames; ++i) {
    const orvcam_frame* frame = nullptr;
    ASSERT_EQ(orvcam_read_frame(camera, kFrameWaitMs, &frame), ORVCAM_OK) << orvcam_last_error();
    if (!first) first = frame;
    EXPECT_EQ(frame, first) << "one frame handle, filled anew by each read";
    const uint8_t* data = nullptr;
    size_t bytes = 0;
    ASSERT_EQ(orvcam_frame_data(frame, &data, &bytes), ORVCAM_OK);
    EXPECT_EQ(bytes, 12u + 160 * 120);
    buffers.insert(data);
    const orvcam_frame_metadata metadata = MetadataOf(frame);
    EXPECT_EQ(metadata.sequence, static_cast<uint64_t>(i));
    EXPECT_EQ(metadata.fourcc, ORVCAM_FORMAT_OBYR);
    EXPECT_EQ(metadata.width, 160);
    EXPECT_EQ(metadata.height, 120);
    EXPECT_EQ(metadata.has_header, 1);
    EXPECT_EQ(metadata.header_size, 12);
    EXPECT_EQ(metadata.compression, 0);
    EXPECT_EQ(metadata.window_width, 160);
    EXPECT_EQ(metadata.window_height, 120);
    EXPECT_EQ(metadata.bayer_order, ORVCAM_BAYER_BGGR);
    EXPECT_EQ(metadata.payload_offset, 12u);
    EXPECT_EQ(metadata.payload_bytes, 160u * 120);
    EXPECT_EQ(metadata.still, 0);
    EXPECT_GE(metadata.timestamp_ns, lastTimestamp);
    EXPECT_LE(metadata.timestamp_ns, MonotonicNow());
    lastTimestamp = metadata.timestamp_ns;
    EXPECT_EQ(std::memcmp(data + 4, "\xA0\x00\x78\x00", 4), 0) << "the header's window, little-endian";
  }
  // Buffers go round between the caller, the library and the driver: a handful, not one per frame.
  EXPECT_LE(buffers.size(), 5u);
  orvcam_stream_counts counts{};
  ASSERT_EQ(orvcam_get_stream_counts(camera, &counts), ORVCAM_OK);
  EXPECT_GE(counts.delivered, kFrames);
}

// Reads an earlier stream left queued end when it stops; none of them stands for a frame of the next one.
TEST(PullTest, AStreamStartedAgainDeliversAtOnce) {
  Camera camera("sim");
  ASSERT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    StartPulling(camera, round == 1 ? ORVCAM_FORMAT_TBYR : ORVCAM_FORMAT_OBYR, 160, 120);
    for (int i = 1; i <= 3; ++i) {
      const orvcam_frame* frame = nullptr;
      ASSERT_EQ(orvcam_read_frame(camera, kFrameWaitMs, &frame), ORVCAM_OK) << orvcam_last_error();
      EXPECT_EQ(MetadataOf(frame).sequence, static_cast<uint64_t>(i));
    }
    ASSERT_EQ(orvcam_stop(camera), ORVCAM_OK);
  }
}

struct StillCase {
  const char* name;
  const char* registry;
  uint32_t fourcc;
};

// A still, with a frame header or without, comes marked among the frames after the trigger.
TEST(StillTest, AStillComesMarkedAfterItIsAskedFor) {
  const StillCase cases[] = {
      {"OBYR", nullptr, ORVCAM_FORMAT_OBYR},
      {"RGB24 (no header)", "PropertySetsID=1", ORVCAM_FORMAT_RGB24},
  };
  for (const StillCase& each : cases) {
    SCOPED_TRACE(each.name);
    orvcam_open_options options{sizeof options, each.registry, 0};
    Camera camera("sim", &options);
    ASSERT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();
    StartPulling(camera, each.fourcc, 640, 480, ORVCAM_STREAM_STILLS);
    const orvcam_frame* frame = nullptr;
    ASSERT_EQ(orvcam_read_frame(camera, kFrameWaitMs, &frame), ORVCAM_OK) << orvcam_last_error();
    EXPECT_EQ(MetadataOf(frame).still, 0);
    ASSERT_EQ(orvcam_trigger_still(camera, 1), ORVCAM_OK) << orvcam_last_error();
    bool still = false;
    for (int i = 0; i < 10 && !still; ++i) {
      ASSERT_EQ(orvcam_read_frame(camera, kFrameWaitMs, &frame), ORVCAM_OK) << orvcam_last_error();
      const orvcam_frame_metadata metadata = MetadataOf(frame);
      still = metadata.still == 1;
      if (still && metadata.has_header) {
        EXPECT_EQ(metadata.header_flags & 1, 1);
      }
    }
    EXPECT_TRUE(still);
  }
}

TEST(UnplugTest, ReadsAfterAnUnplugSaySoWithTheDriversStatus) {
  Camera camera("sim:unplug-after-frames=3");
  ASSERT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();
  StartPulling(camera, ORVCAM_FORMAT_OBYR, 160, 120);
  int status = ORVCAM_OK;
  int frames = 0;
  for (; frames < 20 && status == ORVCAM_OK; ++frames) {
    const orvcam_frame* frame = nullptr;
    status = orvcam_read_frame(camera, kFrameWaitMs, &frame);
  }
  ASSERT_EQ(status, ORVCAM_ERROR_UNPLUGGED) << orvcam_last_error();
  EXPECT_LE(frames, 4);
  EXPECT_EQ(orvcam_last_driver_status(), kDeviceNotConnected);
  EXPECT_STREQ(orvcam_last_error_cause(),
               "the camera was unplugged (STATUS_DEVICE_NOT_CONNECTED 0xC000009D)");
  const orvcam_frame* frame = nullptr;
  EXPECT_EQ(orvcam_read_frame(camera, kFrameWaitMs, &frame), ORVCAM_ERROR_UNPLUGGED);
  orvcam_identity identity = Sized<orvcam_identity>();
  EXPECT_EQ(orvcam_get_identity(camera, &identity), ORVCAM_ERROR_UNPLUGGED);
  EXPECT_EQ(orvcam_stop(camera), ORVCAM_OK);
  EXPECT_EQ(camera.Close(), ORVCAM_OK);
}

TEST(TimeoutTest, AReadWithoutAFrameEndsWhenItsTimeIsUp) {
  Camera camera("sim:drop=1000");
  ASSERT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();
  StartPulling(camera, ORVCAM_FORMAT_OBYR, 160, 120);
  const orvcam_frame* frame = nullptr;
  EXPECT_EQ(orvcam_read_frame(camera, 20, &frame), ORVCAM_ERROR_TIMEOUT);
  EXPECT_NE(std::strstr(orvcam_last_error(), "none came within 20 ms"), nullptr) << orvcam_last_error();
  EXPECT_EQ(orvcam_read_frame(camera, 0, &frame), ORVCAM_ERROR_TIMEOUT);
}

// A reader waits on a stream that never delivers; a second thread finds it there (its own read is refused
// as BUSY), uses the camera meanwhile, and stops the stream, which ends the wait.
TEST(TwoThreadTest, CallsRunWhileAnotherThreadWaitsAndAStopEndsTheWait) {
  Camera camera("sim:drop=1000");
  ASSERT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();
  StartPulling(camera, ORVCAM_FORMAT_OBYR, 160, 120);
  int readerStatus = ORVCAM_OK;
  std::thread reader([&] {
    const orvcam_frame* frame = nullptr;
    // BUSY only while the other thread's short read runs: then try again. No time limit: only the stop
    // ends this wait.
    do readerStatus = orvcam_read_frame(camera, kWaitForever, &frame);
    while (readerStatus == ORVCAM_ERROR_BUSY);
  });
  const orvcam_frame* frame = nullptr;
  int mine = ORVCAM_OK;
  do mine = orvcam_read_frame(camera, 0, &frame);
  while (mine == ORVCAM_ERROR_TIMEOUT);
  EXPECT_EQ(mine, ORVCAM_ERROR_BUSY) << orvcam_last_error();

  orvcam_identity identity = Sized<orvcam_identity>();
  EXPECT_EQ(orvcam_get_identity(camera, &identity), ORVCAM_OK) << orvcam_last_error();
  EXPECT_EQ(orvcam_set_control(camera, "red-gain", 12), ORVCAM_OK) << orvcam_last_error();
  int32_t value = 0;
  EXPECT_EQ(orvcam_get_control(camera, "red-gain", &value), ORVCAM_OK) << orvcam_last_error();
  EXPECT_EQ(value, 12);
  orvcam_stream_counts counts{};
  EXPECT_EQ(orvcam_get_stream_counts(camera, &counts), ORVCAM_OK) << orvcam_last_error();
  EXPECT_EQ(orvcam_configure(camera, ORVCAM_FORMAT_OBYR, 160, 120, 0), ORVCAM_ERROR_WRONG_STATE);

  EXPECT_EQ(orvcam_stop(camera), ORVCAM_OK) << orvcam_last_error();
  reader.join();
  EXPECT_EQ(readerStatus, ORVCAM_ERROR_WRONG_STATE);
}

// Closing the camera while a thread waits for its frame ends the wait, and the handle is dead after.
TEST(TwoThreadTest, ACloseEndsTheWaitOfAReader) {
  Camera camera("sim:drop=1000");
  ASSERT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();
  StartPulling(camera, ORVCAM_FORMAT_OBYR, 160, 120);
  int readerStatus = ORVCAM_OK;
  Event reading;
  orvcam_camera* handle = camera.get();
  std::thread reader([&] {
    const orvcam_frame* frame = nullptr;
    reading.Set();
    readerStatus = orvcam_read_frame(handle, kWaitForever, &frame);
  });
  ASSERT_TRUE(reading.Wait());
  EXPECT_EQ(camera.Close(), ORVCAM_OK);
  reader.join();
  // Closed while it waited, or before it began: either way no frame.
  EXPECT_TRUE(readerStatus == ORVCAM_ERROR_WRONG_STATE || readerStatus == ORVCAM_ERROR_INVALID_HANDLE)
      << readerStatus;
  const orvcam_frame* frame = nullptr;
  EXPECT_EQ(orvcam_read_frame(handle, 0, &frame), ORVCAM_ERROR_INVALID_HANDLE);
}

// A process may end with cameras open and streaming, read or called back: it ends as it asks, no crash.
TEST(LifetimeDeathTest, AProcessMayEndWithItsCamerasOpen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        orvcam_camera* pulled = nullptr;
        orvcam_camera* calledBack = nullptr;
        if (orvcam_open("sim", nullptr, &pulled) != ORVCAM_OK) std::exit(2);
        if (orvcam_open("sim", nullptr, &calledBack) != ORVCAM_OK) std::exit(3);
        const orvcam_frame* frame = nullptr;
        if (orvcam_configure(pulled, ORVCAM_FORMAT_OBYR, 160, 120, 0) != ORVCAM_OK || orvcam_start(pulled) ||
            orvcam_read_frame(pulled, kFrameWaitMs, &frame) != ORVCAM_OK)
          std::exit(4);
        if (orvcam_configure(calledBack, ORVCAM_FORMAT_TBYR, 160, 120, 0) != ORVCAM_OK ||
            orvcam_start_callback(
                calledBack, [](orvcam_camera*, const orvcam_frame*, int, void*) {}, nullptr))
          std::exit(5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace capi_test
