// orvcam for C++: a thin layer over the C API of orvcam/orvcam.h, header-only, that calls the C functions
// and adds nothing of its own: a camera that closes itself, frames as spans, lists as vectors, callbacks as
// std::function.
//
// Errors. No call throws (beyond std::bad_alloc from a vector or string that cannot grow). A call that
// can fail returns a Status, or a Result<T> that holds either the value or the Status. A failed Status
// keeps what the library said on the calling thread when the call failed (orvcam_last_error,
// orvcam_last_error_cause and orvcam_last_driver_status), so it can be read later, after other calls.
//
// States and threads are those of the C calls each member names: see orvcam/orvcam.h. In short: a Camera
// may be used from any thread; calls on one camera are serialised by the library; a Frame read with
// ReadFrame stays valid until the next ReadFrame, Stop or Close of its camera; a frame callback runs on the
// library's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "orvcam.h"

namespace orvcam {

// ---- Status and results ----

// The outcome of one call: ORVCAM_OK, or a failure with the library's detail as it was on the calling
// thread right after the call.
class Status {
 public:
  // Success.
  Status() = default;

  // The status `code` of a call that just returned on this thread, with the thread's detail when it failed.
  static Status OfLastCall(int code) {
    if (code == ORVCAM_OK) return Status();
    return Status(code, orvcam_last_error(), orvcam_last_error_cause(), orvcam_last_driver_status());
  }

  // True for ORVCAM_OK.
  bool Ok() const { return m_code == ORVCAM_OK; }
  // ORVCAM_OK or one of the negative orvcam_status values.
  int Code() const { return m_code; }
  // The library's short text for the code: "the camera was unplugged".
  const char* CodeText() const { return orvcam_status_text(m_code); }
  // The step and the cause, as orvcam_last_error gave them: "opening TBYR at 320x240: no format matches
  // (STATUS_NO_MATCH 0xC0000272)"; empty on success.
  const std::string& Detail() const { return m_detail; }
  // The cause alone, as orvcam_last_error_cause gave it, for a program to put behind a step of its own.
  const std::string& Cause() const { return m_cause; }
  // The driver's status code behind the failure; 0 when the failure did not come from the driver.
  int32_t DriverStatus() const { return m_driverStatus; }
  // The detail, or the code's text when the library gave none: what a program shows a person.
  std::string Message() const { return m_detail.empty() ? std::string(CodeText()) : m_detail; }

 private:
  Status(int code, const char* detail, const char* cause, int32_t driverStatus)
      : m_code(code),
        m_detail(detail != nullptr ? detail : ""),
        m_cause(cause != nullptr ? cause : ""),
        m_driverStatus(driverStatus) {}

  int m_code = ORVCAM_OK;
  std::string m_detail;
  std::string m_cause;
  int32_t m_driverStatus = 0;
};

// A value, or the Status of the call that could not give it.
template <typename T>
class Result {
 public:
  // A value: the call succeeded. Implicit, so a function returns its value or its Status alike.
  Result(T value) : m_value(std::move(value)) {}
  // A failure; `failure` must not be Ok.
  Result(Status failure) : m_failure(std::move(failure)) {}

  // True when the call gave its value.
  bool Ok() const { return m_value.has_value(); }
  // Why the call gave no value; a success Status when Ok().
  const Status& Failure() const { return m_failure; }
  // The value; only when Ok().
  T& Value() { return *m_value; }
  const T& Value() const { return *m_value; }
  T* operator->() { return &*m_value; }
  const T* operator->() const { return &*m_value; }
  T& operator*() { return *m_value; }
  const T& operator*() const { return *m_value; }

 private:
  std::optional<T> m_value;
  Status m_failure;
};

// ---- The library ----

// "MAJOR.MINOR.PATCH" of the library the program runs with.
inline std::string Version() { return orvcam_version(); }

// Shows the driver's trace on standard error from `level` up (orvcam_set_trace_level).
inline Status SetTraceLevel(orvcam_trace_level level) {
  return Status::OfLastCall(orvcam_set_trace_level(level));
}

// Shows the USB backend's reports on standard error unless ORVCAM_TRACE chose the trace
// (orvcam_show_usb_reports): for a command-line program, not a plugin.
inline Status ShowUsbReports() { return Status::OfLastCall(orvcam_show_usb_reports()); }

// The published name of a driver status code, for Status::DriverStatus(): "STATUS_NO_MATCH".
inline std::string DriverStatusName(int32_t status) { return orvcam_driver_status_name(status); }

// The kinds of source description Camera::Open takes ("sim", "usb", ...), in the library's order.
inline std::vector<std::string> SourceKinds() {
  std::vector<std::string> kinds;
  for (size_t index = 0; const char* kind = orvcam_source_kind_name(index); ++index) kinds.emplace_back(kind);
  return kinds;
}

// ---- Listing cameras ----

using CameraEntry = orvcam_camera_entry;

// The cameras there are (orvcam_list_cameras): `filter` empty for every kind, else a source description
// ("sim", "usb", "usb:vidpid=VVVV:PPPP"). ORVCAM_ERROR_BAD_DESCRIPTION for a filter that is none;
// ORVCAM_ERROR_IO when the USB bus cannot be read.
inline Result<std::vector<CameraEntry>> ListCameras(const std::string& filter = "") {
  orvcam_camera_entry* entries = nullptr;
  size_t count = 0;
  const int code = orvcam_list_cameras(filter.empty() ? nullptr : filter.c_str(), &entries, &count);
  const Status status = Status::OfLastCall(code);
  // A failed listing may still hold the cameras it could list: freed all the same.
  std::vector<CameraEntry> list(entries, entries + (entries != nullptr ? count : 0));
  orvcam_free_camera_list(entries);
  if (!status.Ok()) return status;
  return list;
}

namespace detail {

// A structure with a `size` member that a C call fills: the size set as the call asks, the structure or
// the call's Status.
template <typename Record, typename Handle>
Result<Record> ReadSized(int (*read)(Handle, Record*), Handle handle) {
  Record record{};
  record.size = sizeof record;
  const int code = read(handle, &record);
  if (code != ORVCAM_OK) return Status::OfLastCall(code);
  return record;
}

}  // namespace detail

// ---- Frames and pictures ----

using FrameMetadata = orvcam_frame_metadata;

// A frame the camera delivered: a view, owned by its camera. A frame from Camera::ReadFrame is valid until
// the next ReadFrame, Stop or Close of that camera; one handed to a callback until the callback returns.
class Frame {
 public:
  // A view of a frame the C API handed out.
  explicit Frame(const orvcam_frame* frame) : m_frame(frame) {}

  // The bytes as the application buffer received them; empty for a frame that is no longer valid.
  std::span<const uint8_t> Data() const {
    const uint8_t* data = nullptr;
    size_t bytes = 0;
    if (orvcam_frame_data(m_frame, &data, &bytes) != ORVCAM_OK || data == nullptr) return {};
    return {data, bytes};
  }

  // Sequence, timestamp, still flag, the frame header's fields and the payload's Bayer order
  // (orvcam_frame_get_metadata).
  Result<FrameMetadata> Metadata() const { return detail::ReadSized(orvcam_frame_get_metadata, m_frame); }

  // The C handle, for the C calls on frames; valid as long as the frame is.
  const orvcam_frame* Handle() const { return m_frame; }

 private:
  const orvcam_frame* m_frame;
};

// A converted picture: `bytes` laid out as `format` says (orvcam_pixel_format), `width` x `height`.
struct Picture {
  orvcam_pixel_format format = ORVCAM_PIXEL_RGB24;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bytes;
};

namespace detail {

// Runs a conversion into `picture`, growing its buffer once when the library asks for more; the buffer is
// reused from one picture to the next, so converting frame after frame allocates only when sizes grow.
template <typename Convert>
Status ConvertInto(orvcam_pixel_format format, Picture* picture, Convert convert) {
  picture->format = format;
  size_t written = 0;
  int code =
      convert(picture->bytes.data(), picture->bytes.size(), &written, &picture->width, &picture->height);
  // A buffer too small, or none yet (the library then says only the size): grow it and convert again.
  const bool sizeOnly = code == ORVCAM_OK && picture->bytes.empty() && written > 0;
  if (code == ORVCAM_ERROR_BUFFER_TOO_SMALL || sizeOnly) {
    picture->bytes.resize(written);
    code = convert(picture->bytes.data(), picture->bytes.size(), &written, &picture->width, &picture->height);
  }
  if (code != ORVCAM_OK) return Status::OfLastCall(code);
  picture->bytes.resize(written);
  return Status();
}

// A saved frame through orvcam_convert_buffer; `camera` null for the library's default image settings.
inline Status ConvertSaved(orvcam_camera* camera, uint32_t fourcc, int32_t width, int32_t height,
                           std::span<const uint8_t> data, orvcam_pixel_format format, Picture* picture) {
  return ConvertInto(
      format, picture,
      [&](uint8_t* buffer, size_t capacity, size_t* written, int32_t* outWidth, int32_t* outHeight) {
        return orvcam_convert_buffer(camera, fourcc, width, height, data.data(), data.size(), format, buffer,
                                     capacity, written, outWidth, outHeight);
      });
}

}  // namespace detail

// ---- The camera ----

// What opening a camera takes beyond its source description (orvcam_open_options).
struct OpenOptions {
  std::string registry;          // the driver's settings, "NAME=VALUE,..."; empty for none
  uint32_t framesPerSecond = 0;  // 0: the source's own pacing
};

// Called for every frame with `frame` set and `status` ORVCAM_OK, and once more at the end with `frame`
// null and why the stream ended (see orvcam_frame_callback). Runs on the library's thread, one call at a
// time; `frame` is valid until it returns. It must not throw: an exception leaving it ends the process
// (std::terminate), since it cannot cross the C library. What it may call on its own camera is what
// orvcam_frame_callback lists; the rest returns ORVCAM_ERROR_IN_CALLBACK.
using FrameCallback = std::function<void(const Frame* frame, int status)>;

// One open camera. Move-only; closes itself when destroyed (see Close). An empty Camera (default-made or
// moved from) holds no handle: its calls return ORVCAM_ERROR_INVALID_HANDLE.
class Camera {
 public:
  // An empty camera, to be assigned one that Open gave.
  Camera() = default;
  // Closes the camera (see Close). Not from the camera's own frame callback: there the library refuses the
  // close while the object and the callback it keeps would go, so end such a camera on another thread.
  ~Camera() { Close(); }
  Camera(Camera&& other) noexcept
      : m_camera(std::exchange(other.m_camera, nullptr)), m_callback(std::move(other.m_callback)) {}
  Camera& operator=(Camera&& other) noexcept {
    if (this != &other) {
      Close();
      m_camera = std::exchange(other.m_camera, nullptr);
      m_callback = std::move(other.m_callback);
    }
    return *this;
  }
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // Opens the camera `source` describes: "sim[:OPTIONS]" or "usb[:OPTIONS]" (orvcam_open). Any thread.
  // ORVCAM_ERROR_BAD_DESCRIPTION for a kind or options the library refuses; ORVCAM_ERROR_NOT_FOUND,
  // ORVCAM_ERROR_IO, ORVCAM_ERROR_UNPLUGGED, ORVCAM_ERROR_NO_MEMORY when the camera did not start.
  static Result<Camera> Open(const std::string& source, const OpenOptions& options = {}) {
    orvcam_open_options open{};
    open.size = sizeof open;
    open.registry = options.registry.empty() ? nullptr : options.registry.c_str();
    open.frames_per_second = options.framesPerSecond;
    orvcam_camera* camera = nullptr;
    const int code = orvcam_open(source.c_str(), &open, &camera);
    if (code != ORVCAM_OK) return Status::OfLastCall(code);
    return Camera(camera);
  }

  // Stops the stream (waiting for a running callback), lets the device go and empties this object
  // (orvcam_close). From a frame callback of this camera: ORVCAM_ERROR_IN_CALLBACK, and it stays open.
  // Closing an empty Camera is ORVCAM_OK.
  Status Close() {
    if (m_camera == nullptr) return Status();
    const int code = orvcam_close(m_camera);
    if (code == ORVCAM_ERROR_IN_CALLBACK) return Status::OfLastCall(code);
    m_camera = nullptr;
    m_callback.reset();
    return Status::OfLastCall(code);
  }

  // True while this object holds an open camera.
  bool IsOpen() const { return m_camera != nullptr; }
  // The C handle, for calls this layer does not wrap; null when empty. Stays owned by this object.
  orvcam_camera* Handle() const { return m_camera; }

  // ---- What the camera is ----

  // The identity the camera reports (orvcam_get_identity). Any state. ORVCAM_ERROR_UNPLUGGED.
  Result<orvcam_identity> Identity() const { return detail::ReadSized(orvcam_get_identity, m_camera); }

  // Every stream format, in the camera's order (orvcam_format_count, orvcam_format_at). Any state.
  Result<std::vector<orvcam_format>> Formats() const {
    return List<orvcam_format>(orvcam_format_count, orvcam_format_at);
  }

  // Every control: the driver's items, then the image controls (orvcam_control_count,
  // orvcam_control_at). Any state.
  Result<std::vector<orvcam_control>> Controls() const {
    return List<orvcam_control>(orvcam_control_count, orvcam_control_at);
  }

  // ---- Controls, by name; any state, while streaming too ----

  // A numeric control's value (orvcam_get_control). ORVCAM_ERROR_NOT_FOUND: no such control;
  // ORVCAM_ERROR_NOT_SUPPORTED: a record, or an item the camera does not answer; ORVCAM_ERROR_IO.
  Result<int32_t> GetControl(const std::string& name) const {
    int32_t value = 0;
    const int code = orvcam_get_control(m_camera, name.c_str(), &value);
    if (code != ORVCAM_OK) return Status::OfLastCall(code);
    return value;
  }

  // Sets a numeric control; it takes effect on the next frames (orvcam_set_control).
  // ORVCAM_ERROR_READ_ONLY, ORVCAM_ERROR_OUT_OF_RANGE, ORVCAM_ERROR_NOT_FOUND, ORVCAM_ERROR_IO.
  Status SetControl(const std::string& name, int32_t value) {
    return Status::OfLastCall(orvcam_set_control(m_camera, name.c_str(), value));
  }

  // A record control's bytes after its property header, however long (orvcam_get_control_record).
  Result<std::vector<uint8_t>> GetControlRecord(const std::string& name) const {
    std::vector<uint8_t> bytes(64);
    size_t length = 0;
    int code = orvcam_get_control_record(m_camera, name.c_str(), bytes.data(), bytes.size(), &length);
    if (code == ORVCAM_ERROR_BUFFER_TOO_SMALL) {
      bytes.resize(length);
      code = orvcam_get_control_record(m_camera, name.c_str(), bytes.data(), bytes.size(), &length);
    }
    if (code != ORVCAM_OK) return Status::OfLastCall(code);
    bytes.resize(length);
    return bytes;
  }

  // Every image control and the colour matrix to the identity (orvcam_set_image_neutral). Any state.
  Status SetImageNeutral() { return Status::OfLastCall(orvcam_set_image_neutral(m_camera)); }

  // ---- The stream ----

  // Configures the stream in that format and size; `flags` ORVCAM_STREAM_STILLS when stills will be asked
  // for (orvcam_configure). Stopped state only: ORVCAM_ERROR_WRONG_STATE while running;
  // ORVCAM_ERROR_NOT_FOUND for a format the camera does not offer; ORVCAM_ERROR_IO, ORVCAM_ERROR_UNPLUGGED.
  Status Configure(uint32_t fourcc, int32_t width, int32_t height, uint32_t flags = 0) {
    return Status::OfLastCall(orvcam_configure(m_camera, fourcc, width, height, flags));
  }

  // Starts the configured stream for ReadFrame (orvcam_start). ORVCAM_ERROR_WRONG_STATE: nothing
  // configured, or running.
  Status Start() { return Status::OfLastCall(orvcam_start(m_camera)); }

  // Starts the configured stream with every frame handed to `callback` on the library's thread
  // (orvcam_start_callback). The callback is kept until the stream ends and the camera is stopped, closed
  // or started again. ORVCAM_ERROR_WRONG_STATE: nothing configured, or running.
  Status StartCallback(FrameCallback callback) {
    auto kept = std::make_unique<FrameCallback>(std::move(callback));
    const int code = orvcam_start_callback(m_camera, &Camera::CallFrameCallback, kept.get());
    // Only a started stream holds the callback; a refused start leaves the running one's untouched.
    if (code == ORVCAM_OK) m_callback = std::move(kept);
    return Status::OfLastCall(code);
  }

  // Waits at most `timeoutMs` for the next frame (orvcam_read_frame). ORVCAM_ERROR_TIMEOUT: none came
  // (the stream goes on); ORVCAM_ERROR_WRONG_STATE: not running, or running with a callback;
  // ORVCAM_ERROR_BUSY: another thread reads; ORVCAM_ERROR_UNPLUGGED: the camera went.
  Result<Frame> ReadFrame(uint32_t timeoutMs) {
    const orvcam_frame* frame = nullptr;
    const int code = orvcam_read_frame(m_camera, timeoutMs, &frame);
    if (code != ORVCAM_OK) return Status::OfLastCall(code);
    return Frame(frame);
  }

  // Stops and closes the stream; configure again to stream again (orvcam_stop). A stopped camera gives
  // ORVCAM_OK; a frame callback of this camera ORVCAM_ERROR_IN_CALLBACK.
  Status Stop() { return Status::OfLastCall(orvcam_stop(m_camera)); }

  // Frames delivered and dropped since the stream started (orvcam_get_stream_counts).
  // ORVCAM_ERROR_WRONG_STATE: no stream configured.
  Result<orvcam_stream_counts> Counts() const {
    orvcam_stream_counts counts{};
    const int code = orvcam_get_stream_counts(m_camera, &counts);
    if (code != ORVCAM_OK) return Status::OfLastCall(code);
    return counts;
  }

  // Asks for a still of `frames` frames (1 or 2) on the running stream (orvcam_trigger_still).
  // ORVCAM_ERROR_WRONG_STATE: not running.
  Status TriggerStill(uint32_t frames) { return Status::OfLastCall(orvcam_trigger_still(m_camera, frames)); }

  // ---- Conversion ----

  // The frame as a picture of the stream format's size, with this camera's image settings
  // (orvcam_convert_frame); `picture`'s buffer is reused. ORVCAM_ERROR_BAD_FRAME: a frame that cannot be
  // decoded. Any state; from a callback too.
  Status Convert(const Frame& frame, orvcam_pixel_format format, Picture* picture) const {
    return detail::ConvertInto(
        format, picture,
        [&](uint8_t* buffer, size_t capacity, size_t* written, int32_t* width, int32_t* height) {
          return orvcam_convert_frame(m_camera, frame.Handle(), format, buffer, capacity, written, width,
                                      height);
        });
  }

  // `data`, a frame of `fourcc` saved as it was received, as a picture with this camera's image settings
  // (orvcam_convert_buffer): `width` and `height` 0 for the size the frame header gives, else the stream
  // format's size (YVYU and RGB24 need it); `picture`'s buffer is reused. Any state.
  Status ConvertBuffer(uint32_t fourcc, int32_t width, int32_t height, std::span<const uint8_t> data,
                       orvcam_pixel_format format, Picture* picture) const {
    return detail::ConvertSaved(m_camera, fourcc, width, height, data, format, picture);
  }

 private:
  explicit Camera(orvcam_camera* camera) : m_camera(camera) {}

  // Reads a list through its count and index calls.
  template <typename Item>
  Result<std::vector<Item>> List(int (*count)(orvcam_camera*, size_t*),
                                 int (*at)(orvcam_camera*, size_t, Item*)) const {
    size_t items = 0;
    int code = count(m_camera, &items);
    if (code != ORVCAM_OK) return Status::OfLastCall(code);
    std::vector<Item> list(items);
    for (size_t index = 0; index < items; ++index) {
      code = at(m_camera, index, &list[index]);
      if (code != ORVCAM_OK) return Status::OfLastCall(code);
    }
    return list;
  }

  // The C callback in front of a FrameCallback; `user` is the callback StartCallback keeps.
  static void CallFrameCallback(orvcam_camera*, const orvcam_frame* frame, int status, void* user) noexcept {
    const FrameCallback& callback = *static_cast<const FrameCallback*>(user);
    if (frame == nullptr) {
      callback(nullptr, status);
      return;
    }
    const Frame view(frame);
    callback(&view, status);
  }

  orvcam_camera* m_camera = nullptr;
  std::unique_ptr<FrameCallback> m_callback;  // the running callback stream's, at a stable address
};

// Camera::ConvertBuffer without a camera: the library's default image settings.
inline Status ConvertBuffer(uint32_t fourcc, int32_t width, int32_t height, std::span<const uint8_t> data,
                            orvcam_pixel_format format, Picture* picture) {
  return detail::ConvertSaved(nullptr, fourcc, width, height, data, format, picture);
}

}  // namespace orvcam
