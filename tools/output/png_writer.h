// Pictures as PNG files (libpng's simplified writer): 8-bit RGB, top-down.
#pragma once

#include <string>

#include "include/orvcam/camera.hpp"

namespace orvcam_cli {

// Writes the picture to `path`; false with the path and cause otherwise.
bool WritePng(const std::string& path, const orvcam::Picture& picture, std::string* error);

}  // namespace orvcam_cli
