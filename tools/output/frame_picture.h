// A captured frame as an RGB picture, made by the library with the camera's image settings: the picture
// shows the whole window the frame codes (the frame header's size) for the camera's own formats, and the
// format's size for YVYU and RGB24.
#pragma once

#include <string>

#include "frame_sink.h"
#include "include/orvcam/camera.hpp"

namespace orvcam_cli {

// False with "making a picture of frame N: <cause>".
bool PictureOfFrame(const orvcam::Camera& camera, const orvcam_format& format, const SinkFrame& frame,
                    orvcam::Picture* picture, std::string* error);

}  // namespace orvcam_cli
