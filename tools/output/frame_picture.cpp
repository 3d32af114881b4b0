// Pictures of captured frames through the library's conversion.
#include "frame_picture.h"

#include "tools/messages.h"

namespace orvcam_cli {

bool PictureOfFrame(const orvcam::Camera& camera, const orvcam_format& format, const SinkFrame& frame,
                    orvcam::Picture* picture, std::string* error) {
  // The picture has the stream format's size, as an RGB24 stream of that size would give it.
  const orvcam::Status status = camera.ConvertBuffer(format.fourcc, format.width, format.height, frame.data,
                                                     ORVCAM_PIXEL_RGB24, picture);
  if (status.Ok()) return true;
  *error = "making a picture of frame " + std::to_string(frame.index) + ": " + CauseText(status);
  return false;
}

}  // namespace orvcam_cli
