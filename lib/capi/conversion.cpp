// Frames into pictures. The RGB picture comes from the camera layer's picture pipeline, the same pass the
// driver's RGB24 stream uses; the pixel formats are made from it here, row by row.
#include "conversion.h"

#include <string>

#include "status.h"

namespace orvcam_capi {
namespace {

// With both sides capped here, width + 1 in PictureBytes stays far from the int32_t limit, and the
// largest product, 65535 * 65535 * 4 = 17179344900, fits a 64-bit size_t.
constexpr int32_t kLargestSide = 65535;

// BT.601, studio range, 8-bit integer form.
uint8_t LumaOf(int r, int g, int b) {
  // Black gives (128 >> 8) + 16 = 16 and white (56228 >> 8) + 16 = 235, so the cast cannot cut
  // anything off.
  return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
uint8_t BlueDifferenceOf(int r, int g, int b) {
  // The weights add up to zero, so a grey gives 128. Pure blue gives 112 + 128 = 240. Pure yellow
  // sums to -28432, and the shift must round that down to -112 to reach 16.
  return static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
uint8_t RedDifferenceOf(int r, int g, int b) {
  return static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

// The mean colour of the pixels a chroma sample covers: `columns` x `rows` pixels from `at`.
struct Mean {
  int r = 0, g = 0, b = 0;
};

// Nothing is checked against the picture's edges here: the callers shrink `columns` and `rows` to
// 1 at an odd right or bottom edge.
Mean MeanOf(const uint8_t* at, size_t rowBytes, int columns, int rows) {
  int sum[3] = {0, 0, 0};
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x)
      for (int c = 0; c < 3; ++c) sum[c] += at[y * rowBytes + 3 * x + c];
  const int count = columns * rows;
  // Adding half the count rounds to nearest: 10, 10, 11 and 11 sum to 42, and (42 + 2) / 4 = 11,
  // where a plain division would give 10.
  return {(sum[0] + count / 2) / count, (sum[1] + count / 2) / count, (sum[2] + count / 2) / count};
}

// Copies the picture as one run of pixels, so it relies on rows packed without padding, as the
// other writers do. `blueFirst` swaps the outer two bytes of each pixel.
void WriteRgb(const camera::RgbPicture& picture, bool blueFirst, uint8_t* out) {
  const size_t pixels = static_cast<size_t>(picture.width) * picture.height;
  const uint8_t* in = picture.rgb.data();
  for (size_t i = 0; i < pixels; ++i, in += 3, out += 3) {
    out[0] = in[blueFirst ? 2 : 0];
    out[1] = in[1];
    out[2] = in[blueFirst ? 0 : 2];
  }
}

void WriteRgba(const camera::RgbPicture& picture, uint8_t* out) {
  const size_t pixels = static_cast<size_t>(picture.width) * picture.height;
  const uint8_t* in = picture.rgb.data();
  for (size_t i = 0; i < pixels; ++i, in += 3, out += 4) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    out[3] = 255;
  }
}

// Lays out three planes without gaps: luma, blue difference, red difference. Odd sides round up,
// so 5x3 has 15 luma bytes and two chroma planes of 3x2, 27 bytes in all, the size PictureBytes
// reports.
void WriteI420(const camera::RgbPicture& picture, uint8_t* out) {
  const int width = picture.width, height = picture.height;
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  uint8_t* luma = out;
  uint8_t* blue = luma + static_cast<size_t>(width) * height;
  uint8_t* red = blue + static_cast<size_t>(chromaWidth) * chromaHeight;
  const uint8_t* rgb = picture.rgb.data();
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
    luma[i] = LumaOf(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  for (int y = 0; y < chromaHeight; ++y) {
    // The last chroma row of an odd height covers one pixel row: with height 3, y = 1 gives 3 < 3,
    // false. Reading two would run past the picture.
    const int rows = 2 * y + 1 < height ? 2 : 1;
    for (int x = 0; x < chromaWidth; ++x) {
      const int columns = 2 * x + 1 < width ? 2 : 1;
      const Mean mean = MeanOf(rgb + 2 * y * rowBytes + 6 * x, rowBytes, columns, rows);
      blue[y * chromaWidth + x] = BlueDifferenceOf(mean.r, mean.g, mean.b);
      red[y * chromaWidth + x] = RedDifferenceOf(mean.r, mean.g, mean.b);
    }
  }
}

// Each pair of pixels becomes four bytes: first luma, blue difference, second luma, red
// difference. Both pixels keep their own luma and share the chroma of their mean colour. `out`
// runs on from row to row without padding.
void WriteYuy2(const camera::RgbPicture& picture, uint8_t* out) {
  const int width = picture.width;
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.rgb.data() + y * rowBytes;
    for (int x = 0; x < width; x += 2, out += 4) {
      // An odd width leaves a final pixel without a partner, which then stands in for both: with
      // width 5, x = 4 gives last = 4, a mean over one column and the same luma twice.
      const int last = x + 1 < width ? x + 1 : x;
      const Mean mean = MeanOf(row + 3 * x, rowBytes, last - x + 1, 1);
      out[0] = LumaOf(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
      out[1] = BlueDifferenceOf(mean.r, mean.g, mean.b);
      out[2] = LumaOf(row[3 * last], row[3 * last + 1], row[3 * last + 2]);
      out[3] = RedDifferenceOf(mean.r, mean.g, mean.b);
    }
  }
}

}  // namespace

// Compared as a number because a C caller can pass any value in the enum. The range test takes
// everything from RGB24 to YUY2, so a format added outside those ends needs the bounds moved.
int CheckPixelFormat(orvcam_pixel_format pixelFormat, const char* step) {
  const int raw = static_cast<int>(pixelFormat);
  if (raw >= ORVCAM_PIXEL_RGB24 && raw <= ORVCAM_PIXEL_YUY2) return ORVCAM_OK;
  return Fail(ORVCAM_ERROR_INVALID_ARGUMENT, step,
              "pixel format " + std::to_string(raw) + " is not one of orvcam_pixel_format");
}

// WritePicture stores through these three pointers without testing them, so this must pass first.
// A null buffer is let through, since it asks only for the size.
int CheckPictureRequest(const PictureRequest& request, const char* step) {
  if (!request.written) return NullArgument(step, "written");
  if (!request.width) return NullArgument(step, "width");
  if (!request.height) return NullArgument(step, "height");
  return ORVCAM_OK;
}

// Must agree with what the writers below WritePicture's switch put out, since the capacity check
// rests on it. For 5x3 that is 45 bytes for RGB24, 60 for RGBA, 27 for I420 and 36 for YUY2. On
// false `bytes` is left untouched.
bool PictureBytes(orvcam_pixel_format pixelFormat, int32_t width, int32_t height, size_t* bytes) {
  if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide) return false;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t chromaSamples = static_cast<size_t>((width + 1) / 2) * static_cast<size_t>((height + 1) / 2);
  switch (pixelFormat) {
    case ORVCAM_PIXEL_RGB24:
    case ORVCAM_PIXEL_BGR24:
      *bytes = pixels * 3;
      return true;
    case ORVCAM_PIXEL_RGBA:
      *bytes = pixels * 4;
      return true;
    case ORVCAM_PIXEL_I420:
      *bytes = pixels + 2 * chromaSamples;
      return true;
    case ORVCAM_PIXEL_YUY2:
      *bytes = static_cast<size_t>((width + 1) / 2) * 4 * static_cast<size_t>(height);
      return true;
    case ORVCAM_PIXEL_MAX_ENUM:
      break;
  }
  return false;
}

// The one call into the picture pipeline, with the image settings of a camera (its own image-processing
// state, whose turns keep conversions apart) or, without one, the driver's load settings.
int MakeRgbPicture(IspContext* imageProcessing, const camera::StreamFormat& format, const uint8_t* data,
                   size_t bytes, camera::RgbPicture* picture) {
  std::string error;
  const bool made = imageProcessing
                        ? camera::FrameToRgb(imageProcessing, format, data, bytes, picture, &error)
                        : camera::FrameToRgb(format, data, bytes, picture, &error);
  return made ? ORVCAM_OK : Fail(ORVCAM_ERROR_BAD_FRAME, "converting the frame", error);
}

// The size goes out before the buffer is looked at, so both a size-only call and one with too
// small a buffer learn what to allocate. If the picture's size is out of range, width and height
// are set but `written` is not.
int WritePicture(const camera::RgbPicture& picture, const PictureRequest& request) {
  size_t bytes = 0;
  *request.width = picture.width;
  *request.height = picture.height;
  if (!PictureBytes(request.pixelFormat, picture.width, picture.height, &bytes))
    return Fail(ORVCAM_ERROR_BAD_FRAME, "converting the frame",
                "a picture of " + std::to_string(picture.width) + "x" + std::to_string(picture.height));
  *request.written = bytes;
  if (!request.buffer) return ORVCAM_OK;
  // Tested before any writer runs, because the writers do not know the capacity. A buffer that is
  // too small is left untouched.
  if (request.capacity < bytes)
    return Fail(ORVCAM_ERROR_BUFFER_TOO_SMALL, "converting the frame",
                "the picture takes " + std::to_string(bytes) + " bytes, the buffer holds " +
                    std::to_string(request.capacity));
  switch (request.pixelFormat) {
    case ORVCAM_PIXEL_RGB24:
      WriteRgb(picture, false, request.buffer);
      break;
    case ORVCAM_PIXEL_BGR24:
      WriteRgb(picture, true, request.buffer);
      break;
    case ORVCAM_PIXEL_RGBA:
      WriteRgba(picture, request.buffer);
      break;
    case ORVCAM_PIXEL_I420:
      WriteI420(picture, request.buffer);
      break;
    case ORVCAM_PIXEL_YUY2:
      WriteYuy2(picture, request.buffer);
      break;
    case ORVCAM_PIXEL_MAX_ENUM:
      break;
  }
  return ORVCAM_OK;
}

}  // namespace orvcam_capi

using namespace orvcam_capi;

extern "C" int orvcam_picture_bytes(orvcam_pixel_format pixel_format, int32_t width, int32_t height,
                                    size_t* bytes) {
  return Guarded("orvcam_picture_bytes", [&] {
    if (!bytes) return NullArgument("orvcam_picture_bytes", "bytes");
    // PictureBytes also returns false for an unknown format, which would then be reported as a bad
    // size.
    if (int refused = CheckPixelFormat(pixel_format, "orvcam_picture_bytes")) return refused;
    if (!PictureBytes(pixel_format, width, height, bytes))
      return Fail(ORVCAM_ERROR_INVALID_ARGUMENT, "orvcam_picture_bytes",
                  "no picture of " + std::to_string(width) + "x" + std::to_string(height));
    // The lambda's return type is deduced, so this return must be an int like the others.
    return static_cast<int>(ORVCAM_OK);
  });
}
