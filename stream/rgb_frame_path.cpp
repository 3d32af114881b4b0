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
std::mutex g_conversionLock;

// Decodes a compressed frame into a mosaic; the first compression flag set picks the decoder.
LONG DecodeBayer(UCHAR* rawFrame, ULONG rawLength, int ratio, int flags, ULONG width, ULONG height,
                 UCHAR** mosaic) {
  if (flags & VF_TBYR) return Tessel_Bayer(rawFrame, ratio, width, height, mosaic, nullptr, rawLength);
  if (flags & VF_LBYR) return QXLite_Bayer(rawFrame, ratio, width, height, mosaic, nullptr, rawLength);
  if (flags & VF_OJPG) return OrvJPEG_Bayer(rawFrame, width, height, mosaic, rawLength);
  return -1;
}

constexpr int kHalfSizeBit = 0x80;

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

}  // namespace

bool VideoOutStream::ProcessRGBFrame(UCHAR* rawFrame, ULONG rawLength, UCHAR* frameBuffer, LONG width,
                                     LONG height, LONG bitCount) {
  if (bitCount != 24 && bitCount != 32) return false;
  const int effectiveWidth = m_pCamera->GetEffectiveWidth(-1, 0);
  const int effectiveHeight = m_pCamera->GetEffectiveHeight(-1, 0);
  const int ratio = m_pCamera->GetCompressionRatio();

  std::lock_guard<std::mutex> oneAtATime(g_conversionLock);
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
    int flags = 0;
    m_pCamera->VideoFormats(nullptr, &flags);
    const LONG decoded =
        DecodeBayer(rawFrame, rawLength, ratio, flags, effectiveWidth, effectiveHeight, &mosaic);
    if (decoded != 0) {
      ORV_TRACE_DEBUG(kStream, "RGB frame not converted: decoding %lu bytes (formats 0x%X, ratio %d) gave %d",
                      static_cast<unsigned long>(rawLength), static_cast<unsigned>(flags), ratio, decoded);
      return false;
    }
  }

  int mosaicWidth = effectiveWidth;
  int mosaicHeight = effectiveHeight;
  if (ratio != 0) {
    int flags = 0;
    m_pCamera->VideoFormats(nullptr, &flags);
    MosaicSize(ratio, flags, width, height < 0 ? -height : height, &mosaicWidth, &mosaicHeight);
  }
  ISPPreprocessRGB(mosaic, mosaicWidth, mosaicHeight, width, height);
  const LONG converted = Bayer_RGB(mosaic, frameBuffer, mosaicWidth, mosaicHeight, width, height, bitCount, 0,
                                   m_pCamera->StartingSensorRow(), m_pCamera->StartingSensorColumn());
  ISPPostprocessRGB(frameBuffer, mosaicWidth, mosaicHeight, width, height, bitCount);
  return converted == 0;
}
