// YUV 4:2:2 (Y0 V Y1 U) to bitmap RGB with the BT.601 studio-range equations, for a camera that sends YUV
// data to a stream opened for RGB.
#include <algorithm>
#include <cstring>

#include "isp/rgb_convert.h"
#include "platform/kernel/status.h"

namespace {

UCHAR ClampByte(LONG v) { return static_cast<UCHAR>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// R = 1.164 (Y - 16) + 1.596 (V - 128), G = 1.164 (Y - 16) - 0.391 (U - 128) - 0.813 (V - 128),
// B = 1.164 (Y - 16) + 2.018 (U - 128); coefficients in 256ths.
void PutPixel(LONG y, LONG u, LONG v, UCHAR* pixel) {
  const LONG luma = 298 * (y - 16) + 128;
  u -= 128;
  v -= 128;
  pixel[0] = ClampByte((luma + 516 * u) >> 8);
  pixel[1] = ClampByte((luma - 100 * u - 208 * v) >> 8);
  pixel[2] = ClampByte((luma + 409 * v) >> 8);
}

// One source row of `width` pixels (2 bytes each) into `columns` bitmap pixels. A pixel pair shares its V
// (byte 1) and U (byte 3); a last pixel without a partner keeps the previous pair's U, or none.
void ConvertRow(const UCHAR* source, LONG width, LONG columns, LONG bytesPerPixel, UCHAR* out) {
  LONG u = 128;
  for (LONG x = 0; x < columns; ++x) {
    const UCHAR* pair = source + 2 * static_cast<SIZE_T>(x & ~1);
    if (x + 1 < width || (x & 1) != 0) u = pair[3];
    const LONG luma = (x & 1) != 0 ? pair[2] : pair[0];
    UCHAR* pixel = out + static_cast<SIZE_T>(x) * bytesPerPixel;
    PutPixel(luma, u, pair[1], pixel);
    if (bytesPerPixel == 4) pixel[3] = 0;
  }
}

}  // namespace

NTSTATUS YVYU_RGB(const UCHAR* yuv, ULONG yuvBytes, ULONG width, ULONG height, UCHAR* rgbOut, LONG outWidth,
                  LONG outHeight, LONG bitCount) {
  if (yuv == nullptr || rgbOut == nullptr || (bitCount != 24 && bitCount != 32))
    return STATUS_INVALID_PARAMETER;
  if (RgbImageBytes(outWidth, outHeight, bitCount) == 0) return STATUS_INVALID_PARAMETER;
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || ULONGLONG{width} * height * 2 > yuvBytes)
    return STATUS_INVALID_PARAMETER;
  const ULONG rowBytes = RgbRowBytes(outWidth, bitCount);
  const LONG rows = outHeight < 0 ? -outHeight : outHeight;
  const LONG columns = std::min(outWidth, static_cast<LONG>(width));
  const LONG imageRows = std::min(rows, static_cast<LONG>(height));
  const LONG bytesPerPixel = bitCount / 8;
  for (LONG y = 0; y < rows; ++y) {
    UCHAR* row = BitmapRow(rgbOut, outHeight, y, rowBytes);
    std::memset(row, 0, rowBytes);
    if (y < imageRows)
      ConvertRow(yuv + static_cast<SIZE_T>(y) * width * 2, static_cast<LONG>(width), columns, bytesPerPixel,
                 row);
  }
  return STATUS_SUCCESS;
}
