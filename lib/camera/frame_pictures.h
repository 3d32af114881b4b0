// Frames as pictures: any frame a camera delivers (or saved as it was delivered) turned into top-down 8-bit
// RGB. Bayer and YVYU frames go through the driver's one frame path (isp/: decoder, colour phase, half and
// quarter size, image stages) with the image settings of the camera they came from, exactly as the driver
// makes an RGB24 frame of that size; RGB24 bitmaps are turned top-down and RGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "camera.h"

namespace camera {

struct RgbPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;  // R, G, B per pixel, rows top to bottom, no padding
};

// The colour order of a Bayer mosaic's first 2 x 2 cell, and the names other tools give it.
struct BayerOrder {
  const char* name;          // "BGGR", ...
  const char* v4l2FourCC;    // "BA81", "GBRG", "GRBG", "RGGB"
  const char* ffmpegFormat;  // "bayer_bggr8", ...
};

// The order of the mosaic a frame of `fourcc` holds (raw) or decodes to, given its header's compression
// byte (0: the payload is the raw mosaic). Null for formats without a mosaic (YVYU, RGB24).
const BayerOrder* FrameBayerOrder(uint32_t fourcc, uint8_t compression);

// The picture of `bytes` bytes of a frame of `format`, as the application buffer held them, converted with
// `imageProcessing` (a camera's Camera::ImageProcessing(), or a StandaloneImageProcessing's) in its turn:
// the same pixels as an RGB24 stream of the format's size gives for that frame. The picture has the format's
// size; a frame of the camera's own formats given with a format of no size (a saved file) has the size of the
// mosaic its header's window holds. False with the reason (too short, a header that does not fit the data,
// a payload the decoder refuses, no context) otherwise. Any thread; conversions of one context run one at a
// time with the camera's own frames.
bool FrameToRgb(IspContext* imageProcessing, const StreamFormat& format, const uint8_t* data, size_t bytes,
                RgbPicture* picture, std::string* error);
// The same with an image-processing state of its own at the driver's load settings, for this call only.
bool FrameToRgb(const StreamFormat& format, const uint8_t* data, size_t bytes, RgbPicture* picture,
                std::string* error);

// An image-processing state that belongs to no camera: for converting saved files, with settings of its own
// (SetNeutralImage) that no camera sees. Get() is null when the driver's pool refused it.
class StandaloneImageProcessing {
 public:
  StandaloneImageProcessing();
  ~StandaloneImageProcessing();
  StandaloneImageProcessing(const StandaloneImageProcessing&) = delete;
  StandaloneImageProcessing& operator=(const StandaloneImageProcessing&) = delete;
  IspContext* Get() const { return m_context; }

 private:
  IspContext* m_context = nullptr;
};

}  // namespace camera
