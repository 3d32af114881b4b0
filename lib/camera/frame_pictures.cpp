// Frames to pictures through the driver's image-processing module: its decoders, its conversion pass and
// its YVYU conversion. The module keeps its state in globals for one frame at a time; the program calls
// these only for streams whose frames the driver does not convert itself (the camera's own formats and
// YVYU), and for saved files, so the two never run at once.
#include "frame_pictures.h"

#include <cstring>

#include "include/orvcam/formats.h"
#include "include/orvcam/frame_header.h"
#include "isp/clr_conv.h"
#include "isp/rgb_convert.h"

namespace camera {
namespace {

constexpr BayerOrder kRggb = {"RGGB", "RGGB", "bayer_rggb8"};
constexpr BayerOrder kBggr = {"BGGR", "BA81", "bayer_bggr8"};

// Colour-filter phases of the mosaics (bit 0 column, bit 1 row): Tessel frames are coded from the phase-0
// mosaic, every other payload is the phase-3 one.
constexpr LONG kTesselPhase = 0;
constexpr LONG kRawPhase = 3;
constexpr uint8_t kHalfSizeFlag = 0x80;

struct Mosaic {
  std::vector<UCHAR> pixels;
  LONG width = 0, height = 0;
  LONG stride = 0;
  LONG phase = kRawPhase;
};

std::string Size(LONG width, LONG height) { return std::to_string(width) + "x" + std::to_string(height); }

uint16_t Word(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

// Decodes the payload of a compressed frame of the header's window into `mosaic`.
bool DecodePayload(uint32_t fourcc, uint8_t compression, UCHAR* payload, ULONG payloadBytes, ULONG width,
                   ULONG height, Mosaic* mosaic, std::string* error) {
  const bool half = (compression & kHalfSizeFlag) != 0 && fourcc != ORV_FOURCC_OJPG;
  mosaic->width = static_cast<LONG>(half ? width / 2 : width);
  mosaic->height = static_cast<LONG>(half ? height / 2 : height);
  mosaic->stride = mosaic->width;
  mosaic->phase = fourcc == ORV_FOURCC_TBYR ? kTesselPhase : kRawPhase;
  // Room for what each decoder writes: the window (Tessel, QXLite), or the window rounded up to whole
  // 16 x 16 blocks, rows of the rounded width (JPEG-Bayer).
  const ULONG roundedWidth = (width + 15) & ~15u, roundedHeight = (height + 15) & ~15u;
  mosaic->pixels.assign(static_cast<size_t>(roundedWidth) * roundedHeight, 0);
  UCHAR* out = mosaic->pixels.data();
  LONG result = -1;
  switch (fourcc) {
    case ORV_FOURCC_TBYR:
      result = Tessel_Bayer(payload, compression, width, height, &out, nullptr, payloadBytes);
      break;
    case ORV_FOURCC_LBYR:
      result = QXLite_Bayer(payload, compression, width, height, &out, nullptr, payloadBytes);
      break;
    case ORV_FOURCC_OJPG:
      mosaic->stride = static_cast<LONG>(roundedWidth);
      result = OrvJPEG_Bayer(payload, width, height, &out, payloadBytes);
      break;
    default:
      *error = "a compressed frame of a format without a decoder";
      return false;
  }
  if (result != 0) *error = "the decoder could not decode the frame (result " + std::to_string(result) + ")";
  return result == 0;
}

// The mosaic a frame of the camera's own formats holds, from its header and payload.
bool MosaicOf(uint32_t fourcc, const uint8_t* data, size_t bytes, Mosaic* mosaic, std::string* error) {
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
  std::vector<UCHAR> payload(data + headerSize, data + bytes);
  if (compression == 0) {
    const size_t needed = static_cast<size_t>(width) * height;
    if (payload.size() < needed) {
      *error = std::to_string(payload.size()) + " bytes of mosaic for a " + Size(width, height) + " window";
      return false;
    }
    payload.resize(needed);
    *mosaic = Mosaic{std::move(payload), static_cast<LONG>(width), static_cast<LONG>(height),
                     static_cast<LONG>(width), kRawPhase};
    return true;
  }
  // The decoders read nothing beyond the length they are given; an empty payload still needs an address
  // (resized, not pushed: a push into the empty vector trips a false -Wfree-nonheap-object of g++ 12 at -O3).
  if (payload.empty()) payload.resize(1);
  return DecodePayload(fourcc, compression, payload.data(), static_cast<ULONG>(bytes - headerSize), width,
                       height, mosaic, error);
}

// The conversion record an RGB24 frame of the mosaic's size would get, with the store's image settings.
BayerConvertParams ConversionRecord(const Mosaic& mosaic) {
  BayerConvertParams params{};
  FillStoreSettings(&params);
  params.nWorkWidth = mosaic.width;
  params.nWorkHeight = mosaic.height;
  params.nScale = 1;
  params.nBayerPhase = mosaic.phase;
  params.nOutWidth = mosaic.width;
  params.nOutHeight = -mosaic.height;  // top-down
  params.nBitCount = 24;
  return params;
}

// Copies rows of B, G, R pixels (rowBytes apart, top-down) into the picture as R, G, B.
void TakeBgrRows(const UCHAR* bitmap, ULONG rowBytes, RgbPicture* picture) {
  picture->rgb.resize(static_cast<size_t>(picture->width) * picture->height * 3);
  for (int32_t y = 0; y < picture->height; ++y) {
    const UCHAR* row = bitmap + static_cast<size_t>(y) * rowBytes;
    uint8_t* to = picture->rgb.data() + static_cast<size_t>(y) * picture->width * 3;
    for (int32_t x = 0; x < picture->width; ++x) {
      to[3 * x] = row[3 * x + 2];
      to[3 * x + 1] = row[3 * x + 1];
      to[3 * x + 2] = row[3 * x];
    }
  }
}

bool ConvertMosaic(Mosaic& mosaic, RgbPicture* picture, std::string* error) {
  if (mosaic.stride != mosaic.width) {
    for (LONG y = 1; y < mosaic.height; ++y)
      std::memmove(&mosaic.pixels[static_cast<size_t>(y) * mosaic.width],
                   &mosaic.pixels[static_cast<size_t>(y) * mosaic.stride], static_cast<size_t>(mosaic.width));
  }
  const ULONG rowBytes = RgbRowBytes(mosaic.width, 24);
  const ULONG imageBytes = RgbImageBytes(mosaic.width, mosaic.height, 24);
  if (imageBytes == 0) {
    *error = "a " + Size(mosaic.width, mosaic.height) + " picture is too large";
    return false;
  }
  // The colour tables follow the store's matrix; the driver builds them when its output size changes.
  BuildColorMatrixTables();
  std::vector<UCHAR> bitmap(imageBytes);
  BayerConvertParams params = ConversionRecord(mosaic);
  const LONG status = ConvertBayerPass(mosaic.pixels.data(), bitmap.data(), &params);
  if (status != 0) {
    *error = "the conversion pass failed (status " + std::to_string(status) + ")";
    return false;
  }
  picture->width = mosaic.width;
  picture->height = mosaic.height;
  TakeBgrRows(bitmap.data(), rowBytes, picture);
  return true;
}

bool YvyuToRgb(const StreamFormat& format, const uint8_t* data, size_t bytes, RgbPicture* picture,
               std::string* error) {
  const LONG width = format.width, height = format.height < 0 ? -format.height : format.height;
  const ULONG imageBytes = RgbImageBytes(width, height, 24);
  const size_t needed = static_cast<size_t>(width) * height * 2;
  if (bytes < needed || imageBytes == 0) {
    *error = std::to_string(bytes) + " bytes for a " + Size(width, height) + " YVYU frame of " +
             std::to_string(needed);
    return false;
  }
  std::vector<UCHAR> bitmap(imageBytes);
  if (YVYU_RGB(data, static_cast<ULONG>(bytes), static_cast<ULONG>(width), static_cast<ULONG>(height),
               bitmap.data(), width, -height, 24) != STATUS_SUCCESS) {
    *error = "the YVYU conversion refused the frame";
    return false;
  }
  picture->width = width;
  picture->height = height;
  TakeBgrRows(bitmap.data(), RgbRowBytes(width, 24), picture);
  return true;
}

// An RGB24 bitmap: bottom-up for a positive height.
bool BitmapToRgb(const StreamFormat& format, const uint8_t* data, size_t bytes, RgbPicture* picture,
                 std::string* error) {
  const LONG width = format.width, height = format.height < 0 ? -format.height : format.height;
  const LONG bitCount = format.bitCount == 32 ? 32 : 24;
  const ULONG rowBytes = RgbRowBytes(width, bitCount);
  const ULONG imageBytes = RgbImageBytes(width, height, bitCount);
  if (imageBytes == 0 || bytes < imageBytes) {
    *error = std::to_string(bytes) + " bytes for a " + Size(width, height) + " bitmap of " +
             std::to_string(imageBytes);
    return false;
  }
  const size_t pixelBytes = static_cast<size_t>(bitCount / 8);
  picture->width = width;
  picture->height = height;
  picture->rgb.resize(static_cast<size_t>(width) * height * 3);
  for (LONG y = 0; y < height; ++y) {
    const LONG stored = format.height > 0 ? height - 1 - y : y;
    const uint8_t* row = data + static_cast<size_t>(stored) * rowBytes;
    uint8_t* to = picture->rgb.data() + static_cast<size_t>(y) * width * 3;
    for (LONG x = 0; x < width; ++x) {
      to[3 * x] = row[pixelBytes * x + 2];
      to[3 * x + 1] = row[pixelBytes * x + 1];
      to[3 * x + 2] = row[pixelBytes * x];
    }
  }
  return true;
}

}  // namespace

const BayerOrder* FrameBayerOrder(uint32_t fourcc, uint8_t compression) {
  if (!OrvFormatHasFrameHeader(fourcc)) return nullptr;
  return fourcc == ORV_FOURCC_TBYR && compression != 0 ? &kRggb : &kBggr;
}

bool FrameToRgb(const StreamFormat& format, const uint8_t* data, size_t bytes, RgbPicture* picture,
                std::string* error) {
  if (format.fourcc == ORV_FORMAT_RGB24) return BitmapToRgb(format, data, bytes, picture, error);
  if (format.fourcc == ORV_FOURCC_YVYU) return YvyuToRgb(format, data, bytes, picture, error);
  if (!format.HasFrameHeader()) {
    *error = "no picture can be made of this format";
    return false;
  }
  Mosaic mosaic;
  return MosaicOf(format.fourcc, data, bytes, &mosaic, error) && ConvertMosaic(mosaic, picture, error);
}

}  // namespace camera
