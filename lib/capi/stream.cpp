// The stream of an open camera: configure, start, stop, and frames read one at a time by the caller; the
// stream's counts and stills; and their entry points.
#include <chrono>
#include <utility>

#include "camera_object.h"
#include "entry_points.h"
#include "frames.h"

namespace orvcam_capi {
namespace {

// The stream class's wait without a time limit.
constexpr uint32_t kWaitForever = 0xFFFFFFFF;

// Names a format for failure texts. The code's lowest byte is its first character: 0x47504A4D
// yields 4D, 4A, 50, 47, so 1280 by 720 reads "MJPG 1280x720". RGB24 is spelled out rather than
// decoded.
std::string FormatText(uint32_t fourcc, int32_t width, int32_t height) {
  std::string name = "RGB24";
  if (fourcc != ORVCAM_FORMAT_RGB24) {
    name.clear();
    for (int i = 0; i < 4; ++i) name += static_cast<char>((fourcc >> (8 * i)) & 0xFF);
  }
  return name + " " + std::to_string(width) + "x" + std::to_string(height);
}

bool Running(StreamState state) {
  return state == StreamState::kPulling || state == StreamState::kCallingBack;
}

// Runs a function when the scope ends, however it ends.
template <typename Function>
class AtScopeEnd {
 public:
  explicit AtScopeEnd(Function function) : m_function(std::move(function)) {}
  // Runs during unwinding too, and a destructor is noexcept by default, so the function must not
  // throw.
  ~AtScopeEnd() { m_function(); }
  // A copy would run the function a second time; in ReadFrame that would lock a mutex the thread
  // already holds.
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

 private:
  Function m_function;
};

}  // namespace

int CameraObject::Configure(uint32_t fourcc, int32_t width, int32_t height, uint32_t flags) {
  const std::string step = "opening " + FormatText(fourcc, width, height);
  std::unique_lock<std::mutex> lock(m_lock);
  if (int refused = Admit(lock, step)) return refused;
  if ((flags & ~ORVCAM_STREAM_STILLS) != 0)
    return Fail(ORVCAM_ERROR_INVALID_ARGUMENT, step, "flags other than ORVCAM_STREAM_STILLS");
  // Replacing a running stream here would pull it from under a reader or the callback thread;
  // StopLocked is what waits for those.
  if (Running(m_state)) return Fail(ORVCAM_ERROR_WRONG_STATE, step, "the stream runs: stop it first");
  const camera::StreamFormat* format = nullptr;
  for (const camera::StreamFormat& offered : m_formats)
    if (offered.SameAs(fourcc, width, height)) format = &offered;
  if (!format) return Fail(ORVCAM_ERROR_NOT_FOUND, step, "the camera does not offer this format");
  // Configuring again replaces the stream configured before.
  if (m_state == StreamState::kConfigured) m_camera->StopStream();
  // Set before the new configuration is tried, so that a failure below leaves no stream
  // configured, neither the old one nor a half-made one.
  m_state = StreamState::kNone;
  if (m_unplugged) return DriverFailure(step, STATUS_DEVICE_NOT_CONNECTED);
  const camera::Status status = m_camera->ConfigureStream(*format);
  if (!NT_SUCCESS(status)) return DriverFailure(step, status);
  if (flags & ORVCAM_STREAM_STILLS) m_camera->PrepareForStills();
  m_format = *format;
  m_state = StreamState::kConfigured;
  return ORVCAM_OK;
}

// Starts from kConfigured alone. A failed start keeps that state and may be tried again, whereas a
// stop ends in kNone, after which Configure has to come first.
int CameraObject::Start() {
  const std::string step = "starting the stream";
  std::unique_lock<std::mutex> lock(m_lock);
  if (int refused = Admit(lock, step)) return refused;
  if (m_state != StreamState::kConfigured)
    return Fail(ORVCAM_ERROR_WRONG_STATE, step,
                Running(m_state) ? "the stream already runs" : "no stream is configured");
  const camera::Status status = m_camera->StartStream();
  if (!NT_SUCCESS(status)) return DriverFailure(step, status);
  m_stopping = false;
  m_state = StreamState::kPulling;
  return ORVCAM_OK;
}

int CameraObject::Stop() {
  std::unique_lock<std::mutex> lock(m_lock);
  if (int refused = Admit(lock, "stopping the stream")) return refused;
  return StopLocked(lock);
}

// The reader is woken first and waited for, the callback thread joined without the lock (its callback may
// be calling the camera); only then does the stream stop, so nothing reads from a stream being closed.
int CameraObject::StopLocked(std::unique_lock<std::mutex>& lock) {
  // Stopping twice is no error. A stream that is configured but not running skips the waiting
  // below and is just dropped.
  if (m_state == StreamState::kNone) return ORVCAM_OK;
  if (Running(m_state)) {
    m_stopRunning = true;
    // Must be set before CancelReads: a woken reader that found it false would take the
    // cancellation for a stray one in ReadUntil and wait again.
    m_stopping = true;
    m_camera->CancelReads();
    if (m_state == StreamState::kPulling) {
      // The wait gives up m_lock, which the reader needs in order to clear m_readerInside.
      m_changed.wait(lock, [&] { return !m_readerInside; });
    } else {
      // The thread is moved into a local while the lock is still held, so the join without the
      // lock does not touch the member. m_stopRunning stays set meanwhile, which keeps Close
      // waiting.
      std::thread callbacks = std::move(m_callbackThread);
      lock.unlock();
      if (callbacks.joinable()) callbacks.join();
      lock.lock();
    }
  }
  const camera::Status status = m_camera->StopStream();
  // The state falls to kNone even if the driver failed to stop, and the last frame read is no
  // longer live; the failure is just reported.
  m_state = StreamState::kNone;
  m_pulled.live = false;
  m_stopping = false;
  m_stopRunning = false;
  // Wakes a Close that waits for m_stopRunning to clear.
  m_changed.notify_all();
  return NT_SUCCESS(status) ? ORVCAM_OK : DriverFailure("stopping the stream", status);
}

// Runs without m_lock. STATUS_CANCELLED stands for an elapsed wait as well as a cancelled one, so
// it is returned only when a stop is under way or the deadline has passed; otherwise the read
// resumes with the time left.
camera::Status CameraObject::ReadUntil(uint32_t timeoutMs, camera::Frame* frame) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    uint32_t wait = kWaitForever;
    if (timeoutMs != kWaitForever) {
      // Rounded up, so that a remaining fraction of a millisecond is waited for and not polled
      // away. With a limit of 100 ms and a cancellation after 30.2 ms, 69.8 ms are left and the
      // next wait is 70 ms. Past the deadline it is 0.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = static_cast<uint32_t>(left > 0 ? left : 0);
    }
    const camera::Status status = m_camera->ReadFrame(frame, wait);
    if (status != STATUS_CANCELLED || m_stopping) return status;
    if (timeoutMs != kWaitForever && Clock::now() >= deadline) return status;
  }
}

// Under m_lock: the checks of a read, and the reader let in.
int CameraObject::AdmitReader(const std::string& step) {
  if (int refused = Refusal(step, true)) return refused;
  if (m_state == StreamState::kCallingBack)
    return Fail(ORVCAM_ERROR_WRONG_STATE, step, "the stream hands its frames to a callback");
  if (m_state != StreamState::kPulling || m_stopping)
    return Fail(ORVCAM_ERROR_WRONG_STATE, step, "the stream is not running");
  if (m_readerInside) return Fail(ORVCAM_ERROR_BUSY, step, "another thread is reading this camera");
  if (m_unplugged) return DriverFailure(step, STATUS_DEVICE_NOT_CONNECTED);
  // From here the caller owes the reset of m_readerInside, as a stop waits for it. These two
  // changes come after the checks, so a refused read leaves the frame read before it live; an
  // admitted one retires it, even if no new frame comes.
  m_readerInside = true;
  m_pulled.live = false;
  return ORVCAM_OK;
}

// Under m_lock: what the read's wait came to; a frame goes into the read frame.
int CameraObject::EndRead(const std::string& step, camera::Status status, uint32_t timeoutMs,
                          camera::Frame* frame, int64_t receivedNs) {
  // ReadFrame holds the lock from the reader's leaving to its return, so a waiting stop has not
  // finished yet and m_stopping still shows it. This is tested before the status, because a read
  // cancelled by a stop would otherwise be reported as a timeout.
  if (m_stopping || m_state != StreamState::kPulling)
    return Fail(ORVCAM_ERROR_WRONG_STATE, step, "the stream was stopped");
  if (status == STATUS_CANCELLED)
    return Fail(ORVCAM_ERROR_TIMEOUT, step,
                "none came within " + std::to_string(timeoutMs) + " ms: " + camera::StatusText(status),
                status);
  if (!NT_SUCCESS(status)) return DriverFailure(step, status);
  Deliver(frame, receivedNs, &m_pulled);
  return ORVCAM_OK;
}

int CameraObject::ReadFrame(uint32_t timeoutMs, const orvcam_frame** frame) {
  const std::string step = "reading a frame";
  std::unique_lock<std::mutex> lock(m_lock);
  if (int refused = AdmitReader(step)) return refused;
  // The spare is moved out under the lock, and m_readerInside keeps a second reader from finding
  // it empty while this one waits.
  camera::Frame incoming = std::move(m_spare);
  camera::Status status = STATUS_UNSUCCESSFUL;
  int64_t received = 0;
  // The wait must not hold m_lock, or Stop could not get in to cancel it.
  lock.unlock();
  {
    // However the wait ends, thrown out of or not, the reader leaves under the lock.
    const AtScopeEnd leave([&] {
      // Without this, an exception in the wait would leave m_readerInside set and a later stop
      // waiting for good. The lock taken here stays held for EndRead.
      lock.lock();
      m_readerInside = false;
      m_changed.notify_all();
    });
    status = ReadUntil(timeoutMs, &incoming);
    // Taken before the lock is asked for again, so that time spent waiting for other threads does
    // not count into the frame's arrival.
    received = MonotonicNanoseconds();
  }
  const int ended = EndRead(step, status, timeoutMs, &incoming, received);
  m_spare = std::move(incoming);
  // The caller's pointer is written on success alone; after a failure it keeps its former value.
  if (ended == ORVCAM_OK) *frame = m_pulled.handle;
  return ended;
}

int CameraObject::Counts(orvcam_stream_counts* counts) {
  const std::string step = "reading the stream's counts";
  std::lock_guard<std::mutex> guard(m_lock);
  if (int refused = Refusal(step, false)) return refused;
  // A stream that is configured but not started passes too. The lock is free while a reader waits,
  // so counts can be read during a blocked ReadFrame.
  if (m_state == StreamState::kNone) return Fail(ORVCAM_ERROR_WRONG_STATE, step, "no stream is configured");
  camera::StreamCounts driverCounts;
  const camera::Status status = m_camera->Counts(&driverCounts);
  if (!NT_SUCCESS(status)) return DriverFailure(step, status);
  counts->delivered = driverCounts.delivered;
  counts->dropped = driverCounts.dropped;
  return ORVCAM_OK;
}

int CameraObject::TriggerStill(uint32_t frames) {
  const std::string step = "asking for a still";
  std::lock_guard<std::mutex> guard(m_lock);
  if (int refused = Refusal(step, false)) return refused;
  if (frames < 1 || frames > 2)
    return Fail(ORVCAM_ERROR_INVALID_ARGUMENT, step,
                "a still has 1 or 2 frames, not " + std::to_string(frames));
  if (!Running(m_state) || m_stopping)
    return Fail(ORVCAM_ERROR_WRONG_STATE, step, "the stream is not running");
  const camera::Status status = m_camera->TriggerStill(frames);
  if (NT_SUCCESS(status)) return ORVCAM_OK;
  // The camera takes a new still only after an ordinary frame has followed the last one.
  if (status == STATUS_UNSUCCESSFUL) return FailDriver(ORVCAM_ERROR_BUSY, step, status);
  return DriverFailure(step, status);
}

int CameraObject::Close() {
  std::unique_lock<std::mutex> lock(m_lock);
  // A stop that joins the callback thread has let go of the lock halfway. Closing then would take
  // the camera away before that stop reaches StopStream.
  m_changed.wait(lock, [&] { return !m_stopRunning; });
  const int stopped = StopLocked(lock);
  // The camera is closed whether or not the stop succeeded; the stop's status is what the caller
  // gets.
  m_camera->Close();
  m_closed = true;
  m_calledBack.live = false;
  return stopped;
}

}  // namespace orvcam_capi

using namespace orvcam_capi;

extern "C" {

int orvcam_configure(orvcam_camera* camera, uint32_t fourcc, int32_t width, int32_t height, uint32_t flags) {
  return OnCamera("orvcam_configure", camera,
                  [&](CameraObject& object) { return object.Configure(fourcc, width, height, flags); });
}

int orvcam_start(orvcam_camera* camera) {
  return OnCamera("orvcam_start", camera, [&](CameraObject& object) { return object.Start(); });
}

int orvcam_stop(orvcam_camera* camera) {
  return OnCamera("orvcam_stop", camera, [&](CameraObject& object) { return object.Stop(); });
}

int orvcam_read_frame(orvcam_camera* camera, uint32_t timeout_ms, const orvcam_frame** frame) {
  return OnCamera("orvcam_read_frame", camera, [&](CameraObject& object) {
    if (!frame) return NullArgument("orvcam_read_frame", "frame");
    return object.ReadFrame(timeout_ms, frame);
  });
}

int orvcam_get_stream_counts(orvcam_camera* camera, orvcam_stream_counts* counts) {
  return OnCamera("orvcam_get_stream_counts", camera, [&](CameraObject& object) {
    if (!counts) return NullArgument("orvcam_get_stream_counts", "counts");
    return object.Counts(counts);
  });
}

int orvcam_trigger_still(orvcam_camera* camera, uint32_t frames) {
  return OnCamera("orvcam_trigger_still", camera,
                  [&](CameraObject& object) { return object.TriggerStill(frames); });
}

}  // extern "C"
