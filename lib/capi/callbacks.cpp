// Streams that hand their frames to a callback: the camera's own thread reads each frame and calls the
// callback with it, one at a time, then once more with no frame and the reason the stream ended.
#include "camera_object.h"
#include "entry_points.h"
#include "frames.h"

namespace orvcam_capi {
namespace {

constexpr uint32_t kWaitForever = 0xFFFFFFFF;

}  // namespace

int CameraObject::StartCallback(orvcam_frame_callback callback, void* userData) {
  const std::string step = "starting the stream";
  std::unique_lock<std::mutex> lock(m_lock);
  if (int refused = Admit(lock, step)) return refused;
  if (m_state != StreamState::kConfigured)
    return Fail(ORVCAM_ERROR_WRONG_STATE, step,
                m_state == StreamState::kNone ? "no stream is configured" : "the stream already runs");
  const camera::Status status = m_camera->StartStream();
  if (!NT_SUCCESS(status)) return DriverFailure(step, status);
  m_callback = callback;
  m_userData = userData;
  m_stopping = false;
  try {
    m_callbackThread = std::thread([this] { RunCallbacks(); });
  } catch (...) {
    m_camera->StopStream();
    m_state = StreamState::kNone;
    throw;
  }
  m_state = StreamState::kCallingBack;
  return ORVCAM_OK;
}

// A failure here is recorded on this thread, so the callback's last call can ask orvcam_last_error why the
// stream ended.
void CameraObject::RunCallbacks() {
  m_callbackThreadId = std::this_thread::get_id();
  int reason = ORVCAM_OK;
  camera::Frame incoming;
  while (!m_stopping) {
    const int ended = Guarded("reading a frame", [&] {
      const camera::Status status = m_camera->ReadFrame(&incoming, kWaitForever);
      const int64_t received = MonotonicNanoseconds();
      // Cancelled: by a stop, or a read an earlier stream left queued.
      if (m_stopping || status == STATUS_CANCELLED) return static_cast<int>(ORVCAM_OK);
      std::unique_lock<std::mutex> lock(m_lock);
      if (!NT_SUCCESS(status)) return DriverFailure("reading a frame", status);
      Deliver(&incoming, received, &m_calledBack);
      lock.unlock();
      m_callback(m_handle, m_calledBack.handle, ORVCAM_OK, m_userData);
      lock.lock();
      m_calledBack.live = false;
      return static_cast<int>(ORVCAM_OK);
    });
    if (ended != ORVCAM_OK) {
      reason = ended;
      break;
    }
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calledBack.live = false;
  }
  m_callback(m_handle, nullptr, reason, m_userData);
  m_callbackThreadId = std::thread::id();
}

}  // namespace orvcam_capi

using namespace orvcam_capi;

extern "C" int orvcam_start_callback(orvcam_camera* camera, orvcam_frame_callback callback, void* user_data) {
  return OnCamera("orvcam_start_callback", camera, [&](CameraObject& object) {
    if (!callback) return NullArgument("orvcam_start_callback", "callback");
    return object.StartCallback(callback, user_data);
  });
}
