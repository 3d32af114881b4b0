// What the C API's tests share: a camera opened for one test and closed after it, an event one thread sets
// and another waits for, and frames read with a time limit that only a broken stream reaches. The tests
// include the library's public header only and link the shared library, as a program using it does.
#pragma once

#include <gtest/gtest.h>
#include <orvcam/orvcam.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace capi_test {

// Long enough for any frame of a working stream under the sanitizers; a wait that reaches it is a failure.
constexpr uint32_t kFrameWaitMs = 30000;

// A read's time limit that is none.
constexpr uint32_t kWaitForever = 0xFFFFFFFF;

// The driver's status of an unplugged camera.
constexpr int32_t kDeviceNotConnected = static_cast<int32_t>(0xC000009Du);

// A camera opened from a source description, closed when the test ends.
class Camera {
 public:
  explicit Camera(const std::string& source, const orvcam_open_options* options = nullptr) {
    m_opened = orvcam_open(source.c_str(), options, &m_camera);
  }
  ~Camera() { orvcam_close(m_camera); }
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  orvcam_camera* get() const { return m_camera; }
  operator orvcam_camera*() const { return m_camera; }
  int opened() const { return m_opened; }
  // Closes now (the destructor then has nothing to do).
  int Close() {
    const int status = orvcam_close(m_camera);
    m_camera = nullptr;
    return status;
  }

 private:
  orvcam_camera* m_camera = nullptr;
  int m_opened = ORVCAM_ERROR_OTHER;
};

// Set once by one thread, waited for by another. The wait gives up after a time only a hang reaches.
class Event {
 public:
  void Set() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_set = true;
    m_changed.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(kFrameWaitMs), [&] { return m_set; });
  }
  bool IsSet() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_set;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_set = false;
};

// Opens `source`, configures the format and starts reading; fails the test when any step fails.
inline void StartPulling(orvcam_camera* camera, uint32_t fourcc, int32_t width, int32_t height,
                         uint32_t flags = 0) {
  ASSERT_EQ(orvcam_configure(camera, fourcc, width, height, flags), ORVCAM_OK) << orvcam_last_error();
  ASSERT_EQ(orvcam_start(camera), ORVCAM_OK) << orvcam_last_error();
}

// A structure that carries its size, empty but for that.
template <typename Structure>
Structure Sized() {
  Structure structure{};
  structure.size = sizeof structure;
  return structure;
}

inline orvcam_frame_metadata MetadataOf(const orvcam_frame* frame) {
  orvcam_frame_metadata metadata = Sized<orvcam_frame_metadata>();
  EXPECT_EQ(orvcam_frame_get_metadata(frame, &metadata), ORVCAM_OK) << orvcam_last_error();
  return metadata;
}

}  // namespace capi_test
