// Frames into pictures: the one call that turns a frame into its RGB picture, and the RGB picture into the
// pixel format asked for (RGB24, BGR24, RGBA, and I420 and YUY2 by BT.601 in studio range).
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/orvcam/orvcam.h"
#include "lib/camera/camera.h"
#include "lib/camera/frame_pictures.h"

namespace orvcam_capi {

// Where a converted picture goes, as the conversion calls take it.
struct PictureRequest {
  orvcam_pixel_format pixelFormat = ORVCAM_PIXEL_RGB24;
  uint8_t* buffer = nullptr;  // null: only the size is asked for
  size_t capacity = 0;
  size_t* written = nullptr;
  int32_t* width = nullptr;
  int32_t* height = nullptr;
};

// ORVCAM_OK, or the failure of a pixel format that is none of orvcam_pixel_format.
int CheckPixelFormat(orvcam_pixel_format pixelFormat, const char* step);
// ORVCAM_OK, or the failure of a request with a null out pointer.
int CheckPictureRequest(const PictureRequest& request, const char* step);

// The bytes a picture of a checked pixel format takes; false for a size outside 1..65535.
bool PictureBytes(orvcam_pixel_format pixelFormat, int32_t width, int32_t height, size_t* bytes);

// The RGB picture of `bytes` bytes of a frame of `format`, with the image settings of `imageProcessing` (a
// camera's), or the driver's load settings when it is null. ORVCAM_OK, or ORVCAM_ERROR_BAD_FRAME with the
// reason recorded.
int MakeRgbPicture(IspContext* imageProcessing, const camera::StreamFormat& format, const uint8_t* data,
                   size_t bytes, camera::RgbPicture* picture);

// Writes the picture in the request's pixel format, or only its size when the request has no buffer or
// too small a one (ORVCAM_ERROR_BUFFER_TOO_SMALL).
int WritePicture(const camera::RgbPicture& picture, const PictureRequest& request);

}  // namespace orvcam_capi
