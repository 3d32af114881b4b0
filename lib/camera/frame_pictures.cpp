// Frames to pictures through the driver's one frame path (FrameToBitmap): the frame's header (or the format,
// for YVYU) says what the payload is, the path writes the bitmap an RGB24 stream of the picture's size
// would get, and that bitmap is turned into top-down R, G, B.
#include "frame_pictures.h"

#include "include/orvcam/formats.h"
#include "include/orvcam/frame_header.h"
#include "isp/clr_conv.h"

namespace camera {
namespace {

constexpr BayerOrder kRggb = {"RGGB", "RGGB", "bayer_rggb8"};
constexpr BayerOrder kBggr = {"BGGR", "BA81", "bayer_bggr8"};
constexpr uint8_t kHalfSizeFlag = 0x80;
constexpr LONG kPictureBits = 24;

std::string Size(LONG width, LONG height) { return std::to_string(width) + "x" + std::to_string(height); }

uint16_t Word(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

LONG CodecOf(uint32_t fourcc) {
  switch (fourcc) {
    case ORV_FOURCC_TBYR:
      return FRAME_CODEC_TESSEL;
    case ORV_FOURCC_LBYR:
      return FRAME_CODEC_QXLITE;
    case ORV_FOURCC_OJPG:
      return FRAME_CODEC_JPEG_BAYER;
    case ORV_FOURCC_YVYU:
      return FRAME_CODEC_YVYU;
    default:
      return FRAME_CODEC_BAYER;
  }
}

// Copies the rows of a bitmap of B, G, R (and a fourth byte at 32 bits) per pixel, rows padded to 4 bytes,
// bottom-up for a positive height, into the picture as R, G, B top-down.
void TakeBitmap(const uint8_t* bitmap, LONG width, LONG height, LONG bitCount, RgbPicture* picture) {
  const LONG rows = height < 0 ? -height : height;
  const ULONG rowBytes = RgbRowBytes(width, bitCount);
  const size_t pixelBytes = static_cast<size_t>(bitCount / 8);
  picture->width = width;
  picture->height = rows;
  picture->rgb.resize(static_cast<size_t>(width) * rows * 3);
  for (LONG y = 0; y < rows; ++y) {
    const LONG stored = height > 0 ? rows - 1 - y : y;
    const uint8_t* row = bitmap + static_cast<size_t>(stored) * rowBytes;
    uint8_t* to = picture->rgb.data() + static_cast<size_t>(y) * width * 3;
    for (LONG x = 0; x < width; ++x) {
      to[3 * x] = row[pixelBytes * x + 2];
      to[3 * x + 1] = row[pixelBytes * x + 1];
      to[3 * x + 2] = row[pixelBytes * x];
    }
  }
}

// What the frame path is asked for: the picture's size is the format's, or for a format of no size the
// mosaic the window holds (half the window for a frame sent at half size).
FrameBitmapRequest PictureRequest(const StreamFormat& format, LONG compression, ULONG width, ULONG height) {
  FrameBitmapRequest request{};
  request.codec = CodecOf(format.fourcc);
  request.compression = compression;
  request.windowWidth = width;
  request.windowHeight = height;
  const bool halved = (compression & kHalfSizeFlag) != 0 &&
                      (request.codec == FRAME_CODEC_TESSEL || request.codec == FRAME_CODEC_QXLITE);
  const bool sized = format.width > 0 && format.height != 0;
  request.outWidth = sized ? format.width : static_cast<LONG>(halved ? width / 2 : width);
  request.outHeight = sized ? (format.height < 0 ? -format.height : format.height)
                            : static_cast<LONG>(halved ? height / 2 : height);
  request.bitCount = kPictureBits;
  return request;
}

std::string RefusalText(NTSTATUS status) {
  if (status == STATUS_NOT_SUPPORTED) return "a compressed frame of a format without a decoder";
  return "the decoder could not decode the frame, or the conversion did not run (" + StatusText(status) + ")";
}

// Runs the frame path in the context's turn; the payload is changed in place.
bool ConvertPayload(IspContext* imageProcessing, std::vector<UCHAR>& payload, ULONG payloadBytes,
                    const FrameBitmapRequest& request, RgbPicture* picture, std::string* error) {
  const ULONG imageBytes = RgbImageBytes(request.outWidth, request.outHeight, request.bitCount);
  if (imageBytes == 0) {
    *error = "a " + Size(request.outWidth, request.outHeight) + " picture is too large";
    return false;
  }
  std::vector<UCHAR> bitmap(imageBytes);
  NTSTATUS status = STATUS_SUCCESS;
  {
    IspTurn turn(imageProcessing);
    status = FrameToBitmap(payload.data(), payloadBytes, request, bitmap.data());
  }
  if (status != STATUS_SUCCESS) {
    *error = RefusalText(status);
    return false;
  }
  TakeBitmap(bitmap.data(), request.outWidth, request.outHeight, request.bitCount, picture);
  return true;
}

// A frame of the camera's own formats: its header says the window, the compression and where the window
// lies on the sensor.
bool HeaderFrameToRgb(IspContext* imageProcessing, const StreamFormat& format, const uint8_t* data,
                      size_t bytes, RgbPicture* picture, std::string* error) {
  if (bytes < ORV_FRAME_HEADER_SIZE) {
    *error = std::to_string(bytes) + " bytes cannot hold the 12-byte frame header";
    return false;
  }
  const uint16_t headerSize = Word(data);
  const uint8_t compression = data[2];
  const ULONG width = Word(data + 4), height = Word(data + 6);
  if (headerSize < ORV_FRAME_HEADER_SIZE || headerSize > bytes || width == 0 || height == 0) {
    *error = "the frame header (size " + std::to_string(headerSize) + ", window " + Size(width, height) +
             ") does not describe a frame";
    return false;
  }
  const size_t payloadBytes = bytes - headerSize;
  if (compression == 0 && payloadBytes < static_cast<size_t>(width) * height) {
    *error = std::to_string(payloadBytes) + " bytes of mosaic for a " + Size(width, height) + " window";
    return false;
  }
  FrameBitmapRequest request = PictureRequest(format, compression, width, height);
  request.startRow = Word(data + 8);
  request.startColumn = Word(data + 10);
  // The decoders read nothing beyond the length they are given; an empty payload still needs an address
  // (resized, not pushed: a push into the empty vector trips a false -Wfree-nonheap-object of g++ 12 at -O3).
  std::vector<UCHAR> payload(data + headerSize, data + bytes);
  if (payload.empty()) payload.resize(1);
  return ConvertPayload(imageProcessing, payload, static_cast<ULONG>(payloadBytes), request, picture, error);
}

bool YvyuToRgb(IspContext* imageProcessing, const StreamFormat& format, const uint8_t* data, size_t bytes,
               RgbPicture* picture, std::string* error) {
  const LONG width = format.width, height = format.height < 0 ? -format.height : format.height;
  const size_t needed = static_cast<size_t>(width) * height * 2;
  if (width <= 0 || height == 0 || bytes < needed) {
    *error = std::to_string(bytes) + " bytes for a " + Size(width, height) + " YVYU frame of " +
             std::to_string(needed);
    return false;
  }
  std::vector<UCHAR> frame(data, data + needed);
  const FrameBitmapRequest request =
      PictureRequest(format, 0, static_cast<ULONG>(width), static_cast<ULONG>(height));
  return ConvertPayload(imageProcessing, frame, static_cast<ULONG>(needed), request, picture, error);
}

// An RGB24 bitmap: bottom-up for a positive height.
bool BitmapToRgb(const StreamFormat& format, const uint8_t* data, size_t bytes, RgbPicture* picture,
                 std::string* error) {
  const LONG width = format.width, height = format.height < 0 ? -format.height : format.height;
  const LONG bitCount = format.bitCount == 32 ? 32 : 24;
  const ULONG imageBytes = RgbImageBytes(width, height, bitCount);
  if (imageBytes == 0 || bytes < imageBytes) {
    *error = std::to_string(bytes) + " bytes for a " + Size(width, height) + " bitmap of " +
             std::to_string(imageBytes);
    return false;
  }
  TakeBitmap(data, width, format.height, bitCount, picture);
  return true;
}

}  // namespace

const BayerOrder* FrameBayerOrder(uint32_t fourcc, uint8_t compression) {
  if (!OrvFormatHasFrameHeader(fourcc)) return nullptr;
  return fourcc == ORV_FOURCC_TBYR && compression != 0 ? &kRggb : &kBggr;
}

bool FrameToRgb(IspContext* imageProcessing, const StreamFormat& format, const uint8_t* data, size_t bytes,
                RgbPicture* picture, std::string* error) {
  if (format.fourcc == ORV_FORMAT_RGB24) return BitmapToRgb(format, data, bytes, picture, error);
  if (format.fourcc != ORV_FOURCC_YVYU && !format.HasFrameHeader()) {
    *error = "no picture can be made of this format";
    return false;
  }
  if (imageProcessing == nullptr) {
    *error = "no image-processing state to convert with (the camera is gone)";
    return false;
  }
  if (format.fourcc == ORV_FOURCC_YVYU)
    return YvyuToRgb(imageProcessing, format, data, bytes, picture, error);
  return HeaderFrameToRgb(imageProcessing, format, data, bytes, picture, error);
}

bool FrameToRgb(const StreamFormat& format, const uint8_t* data, size_t bytes, RgbPicture* picture,
                std::string* error) {
  if (format.fourcc == ORV_FORMAT_RGB24) return BitmapToRgb(format, data, bytes, picture, error);
  StandaloneImageProcessing standalone;
  if (standalone.Get() == nullptr) {
    *error = "no memory for an image-processing state";
    return false;
  }
  return FrameToRgb(standalone.Get(), format, data, bytes, picture, error);
}

StandaloneImageProcessing::StandaloneImageProcessing() { IspCreateContext(nullptr, &m_context); }

StandaloneImageProcessing::~StandaloneImageProcessing() { IspDeleteContext(m_context); }

}  // namespace camera
