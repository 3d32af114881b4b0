// A delivered frame to its bitmap: the decoder of the frame's codec makes the mosaic (half size as the chip
// sent it, binned for quarter-size output, rows packed), the store takes that mosaic's colour phase, and the
// image stages write the bitmap. The driver's RGB stream and the library's pictures both come through here,
// so one frame gives the same pixels either way.
#include <cstring>

#include "isp/clr_conv.h"
#include "platform/kernel/status.h"
#include "platform/kernel/trace.h"

namespace {

constexpr LONG kHalfSizeBit = 0x80;

bool HalvedByTheChip(const FrameBitmapRequest& r) {
  return (r.compression & kHalfSizeBit) != 0 &&
         (r.codec == FRAME_CODEC_TESSEL || r.codec == FRAME_CODEC_QXLITE);
}

LONG Absolute(LONG v) { return v < 0 ? -v : v; }

// Decodes a compressed frame into the decoder's work buffer.
LONG Decode(UCHAR* frame, ULONG frameBytes, const FrameBitmapRequest& r, UCHAR** mosaic) {
  const ULONG w = r.windowWidth, h = r.windowHeight;
  switch (r.codec) {
    case FRAME_CODEC_TESSEL:
      return Tessel_Bayer(frame, r.compression, w, h, mosaic, nullptr, frameBytes);
    case FRAME_CODEC_QXLITE:
      return QXLite_Bayer(frame, r.compression, w, h, mosaic, nullptr, frameBytes);
    case FRAME_CODEC_JPEG_BAYER:
      return OrvJPEG_Bayer(frame, w, h, mosaic, frameBytes);
    default:
      return -1;
  }
}

// The JPEG-Bayer decoder writes its rows at the window width rounded up to whole 16-pixel blocks; the
// stages read them packed at the window width. (Every window a stream opens is a multiple of 16 wide: this
// moves rows only for saved frames of other sizes.)
void PackJpegRows(UCHAR* mosaic, ULONG width, ULONG height) {
  const ULONG stride = (width + 15) & ~15u;
  if (stride == width) return;
  for (ULONG y = 1; y < height; ++y)
    std::memmove(mosaic + static_cast<SIZE_T>(y) * width, mosaic + static_cast<SIZE_T>(y) * stride, width);
}

// Quarter-size output converts the mosaic of half the window, which the Tessel and QXLite decoders give under
// the half-size flag. Uncompressed frames and JPEG-Bayer frames (which always code the whole window) hold the
// full-size mosaic: it is binned to the half-size one first, in place. Each pixel of the half-size mosaic
// is the mean of the four pixels of its own colour in the 4 x 4 block it covers, so the colour filter's
// phase is kept. The result is packed at its own width (2 x the output width), as the conversion reads it.
bool IsQuarterSize(const FrameBitmapRequest& r) {
  return LONGLONG{r.outWidth} == r.windowWidth / 4 && LONGLONG{Absolute(r.outHeight)} == r.windowHeight / 4;
}

// Writing row y of the half-size mosaic never reaches a full-size row that a later row still reads: row y
// ends before byte (y + 1) x width / 2, and rows after y read from full-size row 2y on.
void BinToHalfSize(UCHAR* mosaic, LONG width, LONG outWidth, LONG outHeight) {
  const LONG halfWidth = 2 * outWidth, halfHeight = 2 * outHeight;
  for (LONG y = 0; y < halfHeight; ++y) {
    const UCHAR* top = mosaic + static_cast<SIZE_T>(4 * (y >> 1) + (y & 1)) * width;
    const UCHAR* bottom = top + 2 * static_cast<SIZE_T>(width);
    UCHAR* out = mosaic + static_cast<SIZE_T>(y) * halfWidth;
    for (LONG x = 0; x < halfWidth; ++x) {
      const LONG column = 4 * (x >> 1) + (x & 1);
      out[x] =
          static_cast<UCHAR>((top[column] + top[column + 2] + bottom[column] + bottom[column + 2] + 2) >> 2);
    }
  }
}

// The size the stages read. A frame sent at half size decodes to a mosaic of half the window on each side;
// the stages take a window four times the image on both sides as such a mosaic, so it is handed over as the
// window. Any other window with the half-size bit (wider than four images but not that tall, on a sensor of
// another shape) is handed over at the mosaic's real size, so that no stage reads past it.
void MosaicSize(const FrameBitmapRequest& r, BayerMosaic* mosaic) {
  mosaic->width = static_cast<LONG>(r.windowWidth);
  mosaic->height = static_cast<LONG>(r.windowHeight);
  if (!HalvedByTheChip(r) || IsQuarterSize(r)) return;
  mosaic->width /= 2;
  mosaic->height /= 2;
}

// The colour filter's phase of the mosaic, given to the image stages through the store: Tessel frames decode
// to the phase-0 mosaic, every other frame (uncompressed, or another codec's) is the phase-3 one.
void SetMosaicPhase(const FrameBitmapRequest& r) {
  const LONG phase = r.compression != 0 && r.codec == FRAME_CODEC_TESSEL ? 0 : 1;
  SetBayerBoolParam(BAYER_BOOL_ROW_PHASE, phase);
  SetBayerBoolParam(BAYER_BOOL_COLUMN_PHASE, phase);
}

NTSTATUS YvyuToBitmap(UCHAR* frame, ULONG frameBytes, const FrameBitmapRequest& r, UCHAR* rgbOut) {
  if (r.compression != 0) {
    ORV_TRACE_DEBUG(kIsp, "frame not converted: a YUV frame cannot be compressed");
    return STATUS_NOT_SUPPORTED;
  }
  return YVYU_RGB(frame, frameBytes, r.windowWidth, r.windowHeight, rgbOut, r.outWidth, r.outHeight,
                  r.bitCount);
}

}  // namespace

NTSTATUS FrameToMosaic(UCHAR* frame, ULONG frameBytes, const FrameBitmapRequest& request,
                       BayerMosaic* mosaic) {
  const FrameBitmapRequest& r = request;
  mosaic->pixels = nullptr;
  if (r.compression == 0) {
    // An uncompressed frame is its own mosaic; a short one would be read past its data.
    if (ULONGLONG{frameBytes} < ULONGLONG{r.windowWidth} * r.windowHeight) {
      ORV_TRACE_DEBUG(kIsp, "frame not converted: %lu raw bytes for a %lux%lu mosaic",
                      static_cast<unsigned long>(frameBytes), static_cast<unsigned long>(r.windowWidth),
                      static_cast<unsigned long>(r.windowHeight));
      return STATUS_BUFFER_TOO_SMALL;
    }
    mosaic->pixels = frame;
  } else {
    const LONG decoded = Decode(frame, frameBytes, r, &mosaic->pixels);
    if (decoded != 0) {
      ORV_TRACE_DEBUG(kIsp, "frame not converted: decoding %lu bytes (codec %ld, compression %ld) gave %ld",
                      static_cast<unsigned long>(frameBytes), static_cast<long>(r.codec),
                      static_cast<long>(r.compression), static_cast<long>(decoded));
      return decoded == -1 && r.codec == FRAME_CODEC_BAYER ? STATUS_NOT_SUPPORTED : STATUS_UNSUCCESSFUL;
    }
    if (r.codec == FRAME_CODEC_JPEG_BAYER) PackJpegRows(mosaic->pixels, r.windowWidth, r.windowHeight);
  }
  MosaicSize(r, mosaic);
  if (IsQuarterSize(r) && !HalvedByTheChip(r))
    BinToHalfSize(mosaic->pixels, static_cast<LONG>(r.windowWidth), r.outWidth, Absolute(r.outHeight));
  SetMosaicPhase(r);
  return STATUS_SUCCESS;
}

NTSTATUS FrameToBitmap(UCHAR* frame, ULONG frameBytes, const FrameBitmapRequest& request, UCHAR* rgbOut) {
  if (request.codec == FRAME_CODEC_YVYU) return YvyuToBitmap(frame, frameBytes, request, rgbOut);
  if (request.bitCount != 24 && request.bitCount != 32) return STATUS_INVALID_PARAMETER;
  // Video mode serves 24-bit RGB only; the conversion would turn the frame away and leave the bitmap
  // unwritten.
  if (g_pParams->bStreaming != 0 && request.bitCount != 24) {
    ORV_TRACE_DEBUG(kIsp, "frame not converted: video mode serves 24-bit RGB, not %ld-bit",
                    static_cast<long>(request.bitCount));
    return STATUS_INVALID_PARAMETER;
  }
  BayerMosaic mosaic{};
  const NTSTATUS status = FrameToMosaic(frame, frameBytes, request, &mosaic);
  if (status != STATUS_SUCCESS) return status;
  const LONG outWidth = request.outWidth, outHeight = request.outHeight, bitCount = request.bitCount;
  if (request.controlsSensor)
    ISPPreprocessRGB(mosaic.pixels, mosaic.width, mosaic.height, outWidth, outHeight);
  const LONG converted =
      Bayer_RGB(mosaic.pixels, rgbOut, static_cast<ULONG>(mosaic.width), static_cast<ULONG>(mosaic.height),
                outWidth, outHeight, bitCount, 0, request.startRow, request.startColumn);
  ISPPostprocessRGB(rgbOut, static_cast<ULONG>(mosaic.width), static_cast<ULONG>(mosaic.height), outWidth,
                    outHeight, bitCount);
  return converted == 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}
