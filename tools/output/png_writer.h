// Pictures as PNG files (libpng's simplified writer): 8-bit RGB, top-down.
#pragma once

#include <string>

#include "camera/frame_pictures.h"

namespace orvcam_cli {

// Writes the picture to `path`; false with the path and cause otherwise.
bool WritePng(const std::string& path, const camera::RgbPicture& picture, std::string* error);

}  // namespace orvcam_cli
