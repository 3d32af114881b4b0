// Status texts, the driver's statuses mapped in one table, and the thread's last failure.
#include "status.h"

#include <cstdio>

#include "lib/camera/camera.h"
#include "platform/kernel/trace.h"

namespace orvcam_capi {
namespace {

// One row of the table StatusOfDriver searches. Several driver statuses share one result, so the
// mapping cannot be turned back; that is why the driver's own status is recorded beside it.
struct DriverStatusMapping {
  camera::Status driver;
  orvcam_status status;
};

// Every driver status with a meaning of its own to a caller; any other failure is the camera's refusal.
constexpr DriverStatusMapping kDriverStatuses[] = {
    {STATUS_DEVICE_NOT_CONNECTED, ORVCAM_ERROR_UNPLUGGED},
    {STATUS_INSUFFICIENT_RESOURCES, ORVCAM_ERROR_NO_MEMORY},
    {STATUS_NOT_SUPPORTED, ORVCAM_ERROR_NOT_SUPPORTED},
    {STATUS_NOT_IMPLEMENTED, ORVCAM_ERROR_NOT_SUPPORTED},
    {STATUS_NOT_FOUND, ORVCAM_ERROR_NOT_FOUND},
    {STATUS_NO_MATCH, ORVCAM_ERROR_NOT_FOUND},
    {STATUS_OBJECT_NAME_NOT_FOUND, ORVCAM_ERROR_NOT_FOUND},
    {STATUS_DEVICE_BUSY, ORVCAM_ERROR_BUSY},
    {STATUS_INVALID_DEVICE_REQUEST, ORVCAM_ERROR_WRONG_STATE},
    {STATUS_CANCELLED, ORVCAM_ERROR_TIMEOUT},
    {STATUS_IO_TIMEOUT, ORVCAM_ERROR_TIMEOUT},
};

struct StatusText {
  orvcam_status status;
  const char* text;
};

// A status without a row here reads as "unknown status" in orvcam_status_text, so a new
// orvcam_status needs its row. The texts are literals, and the pointers handed out stay valid.
constexpr StatusText kStatusTexts[] = {
    {ORVCAM_OK, "success"},
    {ORVCAM_ERROR_INVALID_ARGUMENT, "invalid argument"},
    {ORVCAM_ERROR_INVALID_HANDLE, "not an open camera or a valid frame"},
    {ORVCAM_ERROR_WRONG_STATE, "the call does not fit the stream's state"},
    {ORVCAM_ERROR_BUSY, "another thread already does this on the camera"},
    {ORVCAM_ERROR_NOT_FOUND, "not found"},
    {ORVCAM_ERROR_NOT_SUPPORTED, "not supported"},
    {ORVCAM_ERROR_READ_ONLY, "the control cannot be set"},
    {ORVCAM_ERROR_OUT_OF_RANGE, "the value is outside the control's range"},
    {ORVCAM_ERROR_TIMEOUT, "no frame came in time"},
    {ORVCAM_ERROR_UNPLUGGED, "the camera was unplugged"},
    {ORVCAM_ERROR_NO_MEMORY, "memory ran out"},
    {ORVCAM_ERROR_IO, "the camera refused or failed a request"},
    {ORVCAM_ERROR_BAD_DESCRIPTION, "not a camera source description"},
    {ORVCAM_ERROR_BAD_FRAME, "the frame cannot be converted"},
    {ORVCAM_ERROR_BUFFER_TOO_SMALL, "the buffer is too small"},
    {ORVCAM_ERROR_IN_CALLBACK, "not allowed in a frame callback of this camera"},
    {ORVCAM_ERROR_OTHER, "failure"},
};

// The calling thread's last failure, as orvcam_last_error and its neighbours give it.
struct LastError {
  std::string text;   // "step: cause"
  std::string cause;  // the cause alone
  int32_t driverStatus = 0;
};

// Record is the one writer, so a call that succeeds leaves the previous failure in place. Callers
// should look here after a failing status, and on the thread that got it.
thread_local LastError t_lastError;

// Keeps the failure; when memory runs out for its text, a fixed text stands in.
void Record(orvcam_status status, const std::string& step, const std::string& cause, int32_t driverStatus) {
  // Guarded calls Fail from its handlers and is itself noexcept, so an exception leaving this
  // function there would end the process. Copying the texts can run out of memory, hence the
  // catch.
  try {
    t_lastError.cause = cause;
    // Step "listing the cameras" with cause "memory ran out" gives "listing the cameras: memory
    // ran out"; an empty step leaves the cause without a leading colon.
    t_lastError.text = step.empty() ? cause : step + ": " + cause;
  } catch (...) {
    // Both texts are emptied together, so that a half-finished copy does not pair one failure's
    // cause with an earlier one's text. Clearing needs no memory.
    t_lastError.cause.clear();
    t_lastError.text.clear();
  }
  // Set outside the try, so the number is replaced even when the texts were lost, and 0 wipes out
  // that of an earlier failure.
  t_lastError.driverStatus = driverStatus;
  // A caller that polls with short timeouts gets this status as a matter of course, so it is
  // traced at debug level and does not fill the log with warnings.
  if (status == ORVCAM_ERROR_TIMEOUT)
    ORV_TRACE_DEBUG(kStreamClass, "library: %s: %s", step.c_str(), cause.c_str());
  else
    ORV_TRACE_WARNING(kStreamClass, "library: %s: %s", step.c_str(), cause.c_str());
}

}  // namespace

// Success is tested first, so the table needs rows for failures alone. STATUS_NOT_IMPLEMENTED
// finds its row and gives ORVCAM_ERROR_NOT_SUPPORTED; STATUS_UNSUCCESSFUL has none and gives
// ORVCAM_ERROR_IO.
orvcam_status StatusOfDriver(camera::Status status) {
  if (NT_SUCCESS(status)) return ORVCAM_OK;
  for (const DriverStatusMapping& mapping : kDriverStatuses)
    if (mapping.driver == status) return mapping.status;
  return ORVCAM_ERROR_IO;
}

int Fail(orvcam_status status, const std::string& step, const std::string& cause, int32_t driverStatus) {
  Record(status, step, cause, driverStatus);
  return status;
}

// Takes the status from the caller instead of the table, for calls where a driver status means
// something else: TriggerStill reports STATUS_UNSUCCESSFUL as ORVCAM_ERROR_BUSY this way.
int FailDriver(orvcam_status status, const std::string& step, camera::Status driverStatus) {
  Record(status, step, camera::StatusText(driverStatus), driverStatus);
  return status;
}

int NullArgument(const char* step, const char* argument) {
  return Fail(ORVCAM_ERROR_INVALID_ARGUMENT, step, std::string(argument) + " is NULL");
}

}  // namespace orvcam_capi

using namespace orvcam_capi;

extern "C" {

const char* orvcam_version(void) {
// Two macros are needed because # does not expand its operand: the outer one expands the version
// macros to their numbers, the inner one makes text of them. Numbers 1, 2 and 3 become "1.2.3" as
// adjacent literals are joined.
#define ORVCAM_TEXT(x) #x
#define ORVCAM_VERSION_TEXT(a, b, c) ORVCAM_TEXT(a) "." ORVCAM_TEXT(b) "." ORVCAM_TEXT(c)
  return ORVCAM_VERSION_TEXT(ORVCAM_VERSION_MAJOR, ORVCAM_VERSION_MINOR, ORVCAM_VERSION_PATCH);
#undef ORVCAM_VERSION_TEXT
#undef ORVCAM_TEXT
}

const char* orvcam_status_text(int status) {
  for (const StatusText& entry : kStatusTexts)
    if (entry.status == status) return entry.text;
  return "unknown status";
}

// The pointer leads into the thread's own string. It holds until the next failure recorded on this
// thread or the thread's end, so a caller who keeps the text must copy it.
const char* orvcam_last_error(void) { return t_lastError.text.c_str(); }

const char* orvcam_last_error_cause(void) { return t_lastError.cause.c_str(); }

int32_t orvcam_last_driver_status(void) { return t_lastError.driverStatus; }

const char* orvcam_driver_status_name(int32_t status) { return NtStatusName(status); }

int orvcam_set_trace_level(orvcam_trace_level level) {
  const char* step = "setting the trace level";
  return Guarded(step, [&] {
    // Any int a C caller passes is a value of the type (its *_MAX_ENUM member makes it int-wide).
    const int raw = static_cast<int>(level);
    // Compared as int, so that negative values and those above the last level are both refused
    // before the cast to trace::Level.
    if (raw < ORVCAM_TRACE_OFF || raw > ORVCAM_TRACE_DEBUG)
      return Fail(ORVCAM_ERROR_INVALID_ARGUMENT, step,
                  "level " + std::to_string(raw) + " is not one of orvcam_trace_level");
    trace::Enable(static_cast<trace::Level>(raw));
    return static_cast<int>(ORVCAM_OK);
  });
}

int orvcam_show_usb_reports(void) {
  camera::ShowUsbBackendReports();
  return ORVCAM_OK;
}

}  // extern "C"
