// The live handles: every open camera and its frames, by the value their handle carries. A handle is a
// number handed out once (never an address), so a closed camera's handle, or its frame's, stays refused
// even when a later camera is opened, and a pointer the library never gave out is refused without being
// read.
#pragma once

#include <memory>

#include "camera_object.h"
#include "include/orvcam/orvcam.h"

namespace orvcam_capi {

// Gives the camera its handle and its frames' handles and makes them live.
orvcam_camera* AddCamera(const std::shared_ptr<CameraObject>& camera);
// The open camera of that handle (kept alive while the caller holds it), or null.
std::shared_ptr<CameraObject> FindCamera(const orvcam_camera* handle);

// A frame's camera (kept alive while the caller holds it) and the frame.
struct FoundFrame {
  std::shared_ptr<CameraObject> camera;
  const FrameSlot* slot = nullptr;
};
FoundFrame FindFrame(const orvcam_frame* handle);

// Makes the camera's handles dead; false when they already were (another thread closed it first).
bool RemoveCamera(const orvcam_camera* handle);

}  // namespace orvcam_capi
