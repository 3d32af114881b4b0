// The RGB frame path: decode a Bayer frame with the decoder that matches the chip's compression, then run the
// image stages on the mosaic, which write the bitmap into the application's buffer.
#include <mutex>

#include "camdevice/usbvc_camdevice.h"
#include "isp/clr_conv.h"
#include "platform/kernel/trace.h"
#include "stream/usbvc_stream.h"

namespace {

// The decoders and the image stages work in their module's global buffers and parameters, which every camera
// shares: with two cameras streaming, one conversion runs at a time.
std::mutex& ConversionLock() {
  static std::mutex lock;
  return lock;
}

// Decodes a compressed frame into a mosaic; the first compression flag set picks the decoder. The JPEG-Bayer
// decoder writes its rows at the width rounded up to 16 pixels; every window a stream can open is one of the
// offered widths (all multiples of 16) doubled at most twice, so its rows lie at the window width read here.
LONG DecodeBayer(UCHAR* rawFrame, ULONG rawLength, int ratio, int flags, ULONG width, ULONG height,
                 UCHAR** mosaic) {
  if (flags & VF_TBYR) return Tessel_Bayer(rawFrame, ratio, width, height, mosaic, nullptr, rawLength);
  if (flags & VF_LBYR) return QXLite_Bayer(rawFrame, ratio, width, height, mosaic, nullptr, rawLength);
  if (flags & VF_OJPG) return OrvJPEG_Bayer(rawFrame, width, height, mosaic, rawLength);
  return -1;
}

constexpr int kHalfSizeBit = 0x80;

// The colour filter's phase of the frame's mosaic, given to the image stages through the store: Tessel frames
// decode to the phase-0 mosaic, every other frame (uncompressed, or another codec's) is the phase-3 one.
// Opening the stream sets the phase from the transfer format, which on a Tessel chip is Tessel also when
// compression is turned off; the frame's own compression decides it here, as it decides the decoder.
void SetMosaicPhase(int ratio, int flags) {
  const bool tessel = ratio != 0 && (flags & VF_TBYR) != 0;
  const LONG phase = tessel ? 0 : 1;
  SetBayerBoolParam(BAYER_BOOL_ROW_PHASE, phase);
  SetBayerBoolParam(BAYER_BOOL_COLUMN_PHASE, phase);
}

// Tessel and QXLite frames sent at half size decode to a mosaic of half the window on each side. The image
// stages take a window four times the image on both sides as such a mosaic; any other window with the
// half-size bit (a window wider than four images but not that tall, on a sensor of another shape) is
// handed over at the mosaic's real size, so that no stage reads past it.
void MosaicSize(int ratio, int flags, LONG outWidth, LONG outHeight, int* width, int* height) {
  const bool halved = (ratio & kHalfSizeBit) != 0 && (flags & (VF_TBYR | VF_LBYR)) != 0;
  if (!halved) return;
  if (outWidth == *width / 4 && outHeight == *height / 4) return;
  *width /= 2;
  *height /= 2;
}

// Quarter-size output converts the mosaic of half the window, which the Tessel and QXLite decoders give under
// the half-size flag. Uncompressed frames and JPEG-Bayer frames (which always code the whole window) hold the
// full-size mosaic: it is binned to the half-size one first, in place. Each pixel of the half-size mosaic
// is the mean of the four pixels of its own colour in the 4 x 4 block it covers, so the colour filter's
// phase is kept. The result is packed at its own width (2 x the output width), as the conversion reads it.
bool HoldsFullSizeMosaic(int ratio, int flags) {
  return ratio == 0 || (ratio & kHalfSizeBit) == 0 || (flags & (VF_TBYR | VF_LBYR)) == 0;
}

bool IsQuarterSize(LONG width, LONG height, LONG outWidth, LONG outHeight) {
  if (outHeight < 0) outHeight = -outHeight;
  return outWidth == width / 4 && outHeight == height / 4;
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

}  // namespace

bool VideoOutStream::ProcessRGBFrame(UCHAR* rawFrame, ULONG rawLength, UCHAR* frameBuffer, LONG width,
                                     LONG height, LONG bitCount) {
  if (bitCount != 24 && bitCount != 32) return false;
  // Video mode serves 24-bit RGB only; the conversion would turn the frame away and leave the bitmap
  // unwritten, so the frame is dropped instead.
  if (g_pParams->bStreaming != 0 && bitCount != 24) {
    ORV_TRACE_DEBUG(kStream, "RGB frame not converted: video mode serves 24-bit RGB, not %ld-bit",
                    static_cast<long>(bitCount));
    return false;
  }
  const int effectiveWidth = m_pCamera->GetEffectiveWidth(-1, 0);
  const int effectiveHeight = m_pCamera->GetEffectiveHeight(-1, 0);
  const int ratio = m_pCamera->GetCompressionRatio();

  std::lock_guard<std::mutex> oneAtATime(ConversionLock());
  int flags = 0;
  m_pCamera->VideoFormats(nullptr, &flags);
  UCHAR* mosaic = nullptr;
  if (ratio == 0) {
    // An uncompressed frame is its own mosaic; a short one would be read past its data, and frame completion
    // drops it anyway.
    if (static_cast<ULONGLONG>(rawLength) < static_cast<ULONGLONG>(effectiveWidth) * effectiveHeight) {
      ORV_TRACE_DEBUG(kStream, "RGB frame not converted: %lu raw bytes for a %dx%d mosaic",
                      static_cast<unsigned long>(rawLength), effectiveWidth, effectiveHeight);
      return false;
    }
    mosaic = rawFrame;
  } else {
    const LONG decoded =
        DecodeBayer(rawFrame, rawLength, ratio, flags, effectiveWidth, effectiveHeight, &mosaic);
    if (decoded != 0) {
      ORV_TRACE_DEBUG(kStream, "RGB frame not converted: decoding %lu bytes (formats 0x%X, ratio %d) gave %d",
                      static_cast<unsigned long>(rawLength), static_cast<unsigned>(flags), ratio, decoded);
      return false;
    }
  }

  // The mosaic the stages read: a full-size one binned for quarter-size output, or a half-size one as
  // decoded.
  int mosaicWidth = effectiveWidth;
  int mosaicHeight = effectiveHeight;
  const LONG outHeight = height < 0 ? -height : height;
  if (IsQuarterSize(effectiveWidth, effectiveHeight, width, height) && HoldsFullSizeMosaic(ratio, flags))
    BinToHalfSize(mosaic, effectiveWidth, width, outHeight);
  else if (ratio != 0)
    MosaicSize(ratio, flags, width, outHeight, &mosaicWidth, &mosaicHeight);
  SetMosaicPhase(ratio, flags);
  ISPPreprocessRGB(mosaic, mosaicWidth, mosaicHeight, width, height);
  const LONG converted = Bayer_RGB(mosaic, frameBuffer, mosaicWidth, mosaicHeight, width, height, bitCount, 0,
                                   m_pCamera->StartingSensorRow(), m_pCamera->StartingSensorColumn());
  ISPPostprocessRGB(frameBuffer, mosaicWidth, mosaicHeight, width, height, bitCount);
  return converted == 0;
}
