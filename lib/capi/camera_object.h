// One open camera behind an orvcam_camera handle: the camera, the lock that takes its calls one at a time,
// the stream's state machine, and its two frames (the one the last read gave, the one a callback is shown).
//
// Locking. m_lock is held for every call on the camera except the wait for a frame: a reader (a thread in
// orvcam_read_frame, or the camera's callback thread) waits in camera::Camera::ReadFrame without it, so the
// other calls run meanwhile; the calls that change the stream (configure, start, stop, close) first end that
// wait with camera::Camera::CancelReads and wait until the reader is out. The user's callback runs without
// the lock too, so it may call the camera back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "conversion.h"
#include "include/orvcam/orvcam.h"
#include "lib/camera/camera.h"
#include "lib/camera/frame_pictures.h"

namespace orvcam_capi {

// A frame the camera delivered, behind an orvcam_frame handle. Live from its delivery until the next read,
// the callback's return, a stop or the close; the handle of a frame that is not live is refused.
struct FrameSlot {
  orvcam_frame* handle = nullptr;
  camera::Frame frame;
  camera::StreamFormat format;
  orvcam_frame_metadata metadata{};
  uint64_t delivery = 0;  // which delivery of the camera it holds, counted from 1
  bool live = false;
};

enum class StreamState {
  kNone,         // no stream configured
  kConfigured,   // configured, not running
  kPulling,      // running; frames are read with orvcam_read_frame
  kCallingBack,  // running; the camera's thread hands every frame to the callback
};

class CameraObject {
 public:
  explicit CameraObject(std::unique_ptr<camera::Camera> camera);
  ~CameraObject();
  CameraObject(const CameraObject&) = delete;
  CameraObject& operator=(const CameraObject&) = delete;

  // The handles, given once when the camera is registered.
  void SetHandles(orvcam_camera* camera, orvcam_frame* pulled, orvcam_frame* calledBack);
  orvcam_camera* Handle() const { return m_handle; }
  FrameSlot& PulledFrame() { return m_pulled; }
  FrameSlot& CalledBackFrame() { return m_calledBack; }

  // ---- Identity, formats and controls (camera_calls.cpp) ----
  int GetIdentity(orvcam_identity* identity);
  // Fixed from the open on: read without the lock.
  const std::vector<camera::StreamFormat>& Formats() const { return m_formats; }
  const std::vector<camera::Control>& Controls() const { return m_controls; }
  int GetControl(const std::string& name, int32_t* value);
  int SetControl(const std::string& name, int32_t value);
  int GetControlRecord(const std::string& name, uint8_t* buffer, size_t capacity, size_t* length);
  int SetImageNeutral();

  // ---- The stream (stream.cpp, callbacks.cpp) ----
  int Configure(uint32_t fourcc, int32_t width, int32_t height, uint32_t flags);
  int Start();
  int StartCallback(orvcam_frame_callback callback, void* userData);
  int Stop();
  int ReadFrame(uint32_t timeoutMs, const orvcam_frame** frame);
  int Counts(orvcam_stream_counts* counts);
  int TriggerStill(uint32_t frames);
  // Why the calling thread may not close the camera (its own callback thread), or ORVCAM_OK.
  int CloseRefusal() const;
  // Stops the stream and lets the device go; every call after it finds the camera closed.
  int Close();

  // ---- Frames (frames.cpp) ----
  int FrameData(const FrameSlot& slot, const uint8_t** data, size_t* bytes);
  int FrameMetadata(const FrameSlot& slot, orvcam_frame_metadata* metadata);
  int ConvertFrame(const FrameSlot& slot, const PictureRequest& request);
  int ConvertBuffer(const camera::StreamFormat& format, const uint8_t* data, size_t bytes,
                    const PictureRequest& request);

 private:
  // The camera's own callback thread is making this call.
  bool OnCallbackThread() const;
  // ORVCAM_OK, or the failure of a call on a closed camera or, when `streamCall`, from the callback thread.
  int Refusal(const std::string& step, bool streamCall) const;
  int RefuseFrame(const FrameSlot& slot, const std::string& step) const;
  // Under m_lock: remembers an unplug the driver reported and records the failure; returns the orvcam
  // status.
  int DriverFailure(const std::string& step, camera::Status status);
  const camera::Control* FindControl(const std::string& name) const;

  // Under m_lock, for the calls that change the stream: waits for another thread's stop to end, then
  // refuses as Refusal does.
  int Admit(std::unique_lock<std::mutex>& lock, const std::string& step);
  // Under m_lock: ends a running stream and waits until its reader is out. Leaves the stream stopped.
  int StopLocked(std::unique_lock<std::mutex>& lock);
  int AdmitReader(const std::string& step);
  int EndRead(const std::string& step, camera::Status status, uint32_t timeoutMs, camera::Frame* frame,
              int64_t receivedNs);
  // A read that waits at most until the deadline: a read cancelled before it is one an earlier stream left
  // queued, and is tried again unless the stream is stopping.
  camera::Status ReadUntil(uint32_t timeoutMs, camera::Frame* frame);
  // Under m_lock: the frame moves into the slot with its metadata, and the slot's old buffer out for reuse.
  void Deliver(camera::Frame* frame, int64_t timestampNs, FrameSlot* slot);
  void RunCallbacks();

  std::unique_ptr<camera::Camera> m_camera;
  std::vector<camera::StreamFormat> m_formats;
  std::vector<camera::Control> m_controls;

  orvcam_camera* m_handle = nullptr;

  mutable std::mutex m_lock;
  std::condition_variable m_changed;  // a reader left, or a stop ended
  bool m_closed = false;
  bool m_unplugged = false;
  StreamState m_state = StreamState::kNone;
  camera::StreamFormat m_format;  // the configured stream's
  bool m_readerInside = false;    // a thread waits in m_camera->ReadFrame
  bool m_stopRunning = false;     // a stop is ending the stream; other stops wait for it
  // Read by the reader without the lock: the stream is ending, a cancelled read is not tried again.
  std::atomic<bool> m_stopping{false};

  FrameSlot m_pulled;
  FrameSlot m_calledBack;
  camera::Frame m_spare;  // the buffer the next read fills

  orvcam_frame_callback m_callback = nullptr;
  void* m_userData = nullptr;
  std::thread m_callbackThread;
  std::atomic<std::thread::id> m_callbackThreadId{};

  uint64_t m_deliveries = 0;

  // The last conversion's picture, so that asking for the size and then the picture decodes once.
  camera::RgbPicture m_picture;
  uint64_t m_pictureOf = 0;  // the delivery it was made of
};

}  // namespace orvcam_capi
