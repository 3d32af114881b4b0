// Frames as pictures: any frame the program receives (or saved as it was received) turned into top-down
// 8-bit RGB. Bayer frames, raw or in the camera's codecs, are decoded with the driver's own decoders and
// converted by the driver's conversion pass with the image settings in force, as an RGB24 stream would be;
// YVYU is converted with the driver's BT.601 conversion; RGB24 bitmaps are turned top-down and RGB.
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

// The picture of `bytes` bytes of a frame of `format`, as the application buffer held them. For the
// camera's own formats the frame header gives the size; YVYU and RGB24 take the format's size. False with
// the reason (too short, a header that does not fit the data, a payload the decoder refuses) otherwise.
bool FrameToRgb(const StreamFormat& format, const uint8_t* data, size_t bytes, RgbPicture* picture,
                std::string* error);

}  // namespace camera
