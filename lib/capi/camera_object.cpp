// The open camera: what it keeps from the open, and the checks every call on it makes first.
#include "camera_object.h"

#include "status.h"

namespace orvcam_capi {

CameraObject::CameraObject(std::unique_ptr<camera::Camera> camera)
    : m_camera(std::move(camera)), m_formats(m_camera->Formats()), m_controls(m_camera->Controls()) {}

// Only a closed camera is destroyed (its callback thread joined); an open one lives until the process ends.
CameraObject::~CameraObject() = default;

void CameraObject::SetHandles(orvcam_camera* camera, orvcam_frame* pulled, orvcam_frame* calledBack) {
  m_handle = camera;
  m_pulled.handle = pulled;
  m_calledBack.handle = calledBack;
}

bool CameraObject::OnCallbackThread() const {
  return m_callbackThreadId.load() == std::this_thread::get_id();
}

int CameraObject::Refusal(const std::string& step, bool streamCall) const {
  if (m_closed) return Fail(ORVCAM_ERROR_INVALID_HANDLE, step, "the camera is closed");
  if (streamCall && OnCallbackThread())
    return Fail(ORVCAM_ERROR_IN_CALLBACK, step, "a frame callback may not make this call on its own camera");
  return ORVCAM_OK;
}

int CameraObject::CloseRefusal() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return Refusal("closing the camera", true);
}

int CameraObject::Admit(std::unique_lock<std::mutex>& lock, const std::string& step) {
  // From the callback thread a stop in progress waits for this very thread: refused before waiting.
  if (int refused = Refusal(step, true)) return refused;
  m_changed.wait(lock, [&] { return !m_stopRunning; });
  return Refusal(step, true);
}

int CameraObject::RefuseFrame(const FrameSlot& slot, const std::string& step) const {
  if (m_closed) return Fail(ORVCAM_ERROR_INVALID_HANDLE, step, "the frame's camera is closed");
  if (!slot.live)
    return Fail(ORVCAM_ERROR_INVALID_HANDLE, step,
                "the frame is no longer valid (a later read, the callback's return or a stop ended it)");
  return ORVCAM_OK;
}

int CameraObject::DriverFailure(const std::string& step, camera::Status status) {
  if (status == STATUS_DEVICE_NOT_CONNECTED) m_unplugged = true;
  return FailDriver(step, status);
}

}  // namespace orvcam_capi
