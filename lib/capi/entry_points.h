// The shape of every entry point on a camera or a frame: the handle looked up (a dead one refused), the
// camera kept alive for the call, and nothing thrown across the C API.
#pragma once

#include "handles.h"
#include "status.h"

namespace orvcam_capi {

template <typename Body>
int OnCamera(const char* step, const orvcam_camera* handle, Body&& body) noexcept {
  return Guarded(step, [&] {
    std::shared_ptr<CameraObject> camera = FindCamera(handle);
    if (!camera) return Fail(ORVCAM_ERROR_INVALID_HANDLE, step, "not an open camera");
    return body(*camera);
  });
}

template <typename Body>
int OnFrame(const char* step, const orvcam_frame* handle, Body&& body) noexcept {
  return Guarded(step, [&] {
    FoundFrame found = FindFrame(handle);
    if (!found.camera) return Fail(ORVCAM_ERROR_INVALID_HANDLE, step, "not a frame of an open camera");
    return body(*found.camera, *found.slot);
  });
}

}  // namespace orvcam_capi
