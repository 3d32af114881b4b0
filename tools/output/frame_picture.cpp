// Pictures of captured frames through the library's conversion.
#include "frame_picture.h"

#include "tools/messages.h"

namespace orvcam_cli {

bool PictureOfFrame(const orvcam::Camera& camera, const orvcam_format& format, const SinkFrame& frame,
                    orvcam::Picture* picture, std::string* error) {
  // A frame with a header says its own size; 0 x 0 asks the library for it.
  const int32_t width = format.has_header ? 0 : format.width;
  const int32_t height = format.has_header ? 0 : format.height;
  const orvcam::Status status =
      camera.ConvertBuffer(format.fourcc, width, height, frame.data, ORVCAM_PIXEL_RGB24, picture);
  if (status.Ok()) return true;
  *error = "making a picture of frame " + std::to_string(frame.index) + ": " + CauseText(status);
  return false;
}

}  // namespace orvcam_cli
