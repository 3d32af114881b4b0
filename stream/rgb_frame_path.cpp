// The RGB frame path: the frame as the chip sent it (codec, compression, window) handed to the
// image-processing module's one frame path, inside the camera's turn of that module.
#include "camdevice/usbvc_camdevice.h"
#include "isp/clr_conv.h"
#include "platform/kernel/trace.h"
#include "stream/usbvc_stream.h"

namespace {

// The codec of the chip's compressed frames: the first compression flag of the camera's formats, as the
// transfer format of an RGB stream is chosen.
LONG BayerCodecOfFlags(int flags) {
  if (flags & VF_TBYR) return FRAME_CODEC_TESSEL;
  if (flags & VF_LBYR) return FRAME_CODEC_QXLITE;
  if (flags & VF_OJPG) return FRAME_CODEC_JPEG_BAYER;
  return FRAME_CODEC_BAYER;
}

}  // namespace

bool VideoOutStream::ProcessRGBFrame(UCHAR* rawFrame, ULONG rawLength, UCHAR* frameBuffer, LONG width,
                                     LONG height, LONG bitCount) {
  FrameBitmapRequest request{};
  if (m_pCamera->VideoFormat() == VIDEO_FORMAT_YUV422) {
    request.codec = FRAME_CODEC_YVYU;
  } else {
    int flags = 0;
    m_pCamera->VideoFormats(nullptr, &flags);
    request.codec = BayerCodecOfFlags(flags);
  }
  request.compression = m_pCamera->GetCompressionRatio();
  request.windowWidth = static_cast<ULONG>(m_pCamera->GetEffectiveWidth(-1, 0));
  request.windowHeight = static_cast<ULONG>(m_pCamera->GetEffectiveHeight(-1, 0));
  request.startRow = m_pCamera->StartingSensorRow();
  request.startColumn = m_pCamera->StartingSensorColumn();
  request.outWidth = width;
  request.outHeight = height;
  request.bitCount = bitCount;
  request.controlsSensor = TRUE;

  IspTurn turn(m_pCamera->ImageProcessing());
  const NTSTATUS status = FrameToBitmap(rawFrame, rawLength, request, frameBuffer);
  if (status != STATUS_SUCCESS)
    ORV_TRACE_DEBUG(kStream, "RGB frame dropped: %lu raw bytes not converted: %s",
                    static_cast<unsigned long>(rawLength), NtStatusName(status));
  return status == STATUS_SUCCESS;
}
