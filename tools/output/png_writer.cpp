// The one place the program writes PNG files.
#include "png_writer.h"

#include <png.h>

namespace orvcam_cli {

// Hands the picture's bytes to libpng in a single call as tightly packed RGB rows, the zero row
// stride meaning no padding, and turns a failure into a message that carries the path.
bool WritePng(const std::string& path, const orvcam::Picture& picture, std::string* error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(picture.width);
  png.height = static_cast<png_uint_32>(picture.height);
  png.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&png, path.c_str(), 0, picture.bytes.data(), 0, nullptr) != 0) return true;
  *error = "writing " + path + ": " + (png.message[0] != '\0' ? png.message : "libpng failed");
  png_image_free(&png);
  return false;
}

}  // namespace orvcam_cli
