// The C API's statuses: the driver's statuses mapped onto them, and the calling thread's last failure (its
// step, its cause and the driver's status behind it), which every failing call records at the point where
// it is detected, with a trace line.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "include/orvcam/orvcam.h"
#include "lib/camera/camera.h"

namespace orvcam_capi {

// The orvcam status for a driver's status; calls whose meaning differs say so where they call.
orvcam_status StatusOfDriver(camera::Status status);

// Records the failure as the thread's last, with the driver's status behind it (0: none), and returns
// `status`.
int Fail(orvcam_status status, const std::string& step, const std::string& cause, int32_t driverStatus = 0);
// Records a failure the driver reported: its status as text is the cause. Returns `status`.
int FailDriver(orvcam_status status, const std::string& step, camera::Status driverStatus);
// The same with the status the mapping table gives.
inline int FailDriver(const std::string& step, camera::Status driverStatus) {
  return FailDriver(StatusOfDriver(driverStatus), step, driverStatus);
}

// Runs the body of an entry point: whatever it throws ends as a status, never crosses the C API.
template <typename Body>
int Guarded(const char* step, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Fail(ORVCAM_ERROR_NO_MEMORY, step, "memory ran out");
  } catch (const std::exception& failure) {
    return Fail(ORVCAM_ERROR_OTHER, step, failure.what());
  } catch (...) {
    return Fail(ORVCAM_ERROR_OTHER, step, "an unexpected failure");
  }
}

// A null pointer among a call's arguments.
int NullArgument(const char* step, const char* argument);

}  // namespace orvcam_capi
