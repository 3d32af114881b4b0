// The camera sources behind camera::Open, one function each. Each parses its own options.
#pragma once

#include <string>

#include "camera.h"

namespace camera {

// The built-in simulated camera, driven through the driver as a USB camera would be; `options` are the
// comma-separated key=value pairs after "sim:".
OpenResult OpenSimCamera(const std::string& options, const OpenSettings& settings);

}  // namespace camera
