// Frame processing: the completed raw frame becomes the frame the application receives.
#include "camdevice/device_context.h"
#include "camdevice/usbvc_camdevice.h"
#include "platform/kernel/trace.h"
#include "stream/usbvc_stream.h"

namespace {

void PutLittleEndian16(UCHAR* at, ULONG value) {
  at[0] = static_cast<UCHAR>(value);
  at[1] = static_cast<UCHAR>(value >> 8);
}

}  // namespace

VideoOutStream::VideoOutStream()
    : m_pAdapter(nullptr),
      m_pCamera(nullptr),
      m_pPropertySets(nullptr),
      m_pVideoInfo(nullptr),
      m_nLastWidth(0),
      m_nLastHeight(0),
      m_nHeaderSize(ORV_FRAME_HEADER_SIZE),
      m_eState(KSSTATE_STOP) {}

// A format still stored (the stream was never closed) goes with the stream.
VideoOutStream::~VideoOutStream() {
  if (m_pVideoInfo) ExFreePool(m_pVideoInfo);
  m_pVideoInfo = nullptr;
}

void VideoOutStream::Initialize(CameraAdapter* adapter, OrvCameraDevice* camera,
                                StreamPropertySets* propertySets) {
  m_pAdapter = adapter;
  m_pCamera = camera;
  m_pPropertySets = propertySets;
}

void VideoOutStream::WriteFrameHeader(UCHAR* frameBuffer) const {
  bool stillCapture = m_pCamera->SnapshotState() == eSnapshotAcquiring;
  UCHAR compression = stillCapture ? 0 : static_cast<UCHAR>(m_pCamera->GetCompressionRatio());
  UCHAR flags = (m_pCamera->ButtonPressed() != 0 || stillCapture) ? 1 : 0;
  PutLittleEndian16(frameBuffer + 0, ORV_FRAME_HEADER_SIZE);
  frameBuffer[2] = compression;
  frameBuffer[3] = flags;
  PutLittleEndian16(frameBuffer + 4, static_cast<ULONG>(m_pCamera->GetEffectiveWidth(-1, 0)));
  PutLittleEndian16(frameBuffer + 6, static_cast<ULONG>(m_pCamera->GetEffectiveHeight(-1, 0)));
  PutLittleEndian16(frameBuffer + 8, static_cast<ULONG>(m_pCamera->StartingSensorRow()));
  PutLittleEndian16(frameBuffer + 10, static_cast<ULONG>(m_pCamera->StartingSensorColumn()));
}

// Steps 5 and 6 of frame processing: what the application's buffer receives for the open format. An RGB
// frame that cannot be converted is dropped (length 0) rather than delivered unwritten.
void VideoOutStream::WriteApplicationFrame(UCHAR* frameBuffer, UCHAR* rawFrame, ULONG rawLength,
                                           ULONG& length, bool rgb) {
  const KS_BITMAPINFOHEADER& bitmap = m_pVideoInfo->bmiHeader;
  if (!rgb) {
    RtlCopyMemory(frameBuffer + m_nHeaderSize, rawFrame, length);
    if (m_nHeaderSize == ORV_FRAME_HEADER_SIZE) WriteFrameHeader(frameBuffer);
  } else if (m_pCamera->VideoFormat() == VIDEO_FORMAT_BAYER ||
             m_pCamera->VideoFormat() == VIDEO_FORMAT_YUV422) {
    if (!ProcessRGBFrame(rawFrame, rawLength, frameBuffer + m_nHeaderSize, bitmap.biWidth, bitmap.biHeight,
                         bitmap.biBitCount))
      length = 0;
  } else {
    ORV_TRACE_DEBUG(kStream, "frame dropped: no RGB conversion of capture format %d",
                    m_pCamera->VideoFormat());
    length = 0;
  }
}

ULONG VideoOutStream::ProcessFrame(_ORVCAM_DEVICE_CONTEXT* deviceContext, _ORVCAM_FRAME_CONTEXT*,
                                   UCHAR* frameBuffer, ULONG frameLength, UCHAR* rawFrame, ULONG rawLength) {
  if (!deviceContext || !m_pVideoInfo || !m_pCamera) {
    ORV_TRACE_DEBUG(kStream, "frame dropped: %s",
                    !m_pVideoInfo ? "the stream has no video format" : "no device or camera");
    return 0;
  }

  const KS_BITMAPINFOHEADER& bitmap = m_pVideoInfo->bmiHeader;
  const bool rgb = bitmap.biCompression == KS_BI_RGB;

  // An RGB frame is its bitmap: rows padded to 4 bytes, |height| of them. It is all or nothing, so a
  // buffer too small for it drops the frame; a longer camera-format frame is cut to what fits behind the
  // header. A buffer too short for the header gets nothing, but the frame still goes through completion
  // below, so a pending still or zoom is handed on.
  ULONG length = rgb ? RgbImageBytes(bitmap.biWidth, bitmap.biHeight, bitmap.biBitCount) : rawLength;
  const bool fits = frameLength >= m_nHeaderSize;
  if (!fits) {
    ORV_TRACE_DEBUG(kStream, "frame dropped: application buffer of %lu bytes cannot hold the %lu-byte header",
                    static_cast<unsigned long>(frameLength), static_cast<unsigned long>(m_nHeaderSize));
    length = 0;
  } else if (length > frameLength - m_nHeaderSize) {
    length = rgb ? 0 : frameLength - m_nHeaderSize;
  }
  if (fits && (length != 0 || !rgb)) WriteApplicationFrame(frameBuffer, rawFrame, rawLength, length, rgb);

  // An RGB frame is judged complete by the raw frame it was made from: its bitmap is smaller than that at
  // half and quarter size, which the check would take for a short frame.
  ULONG completed = (rgb && length != 0) ? rawLength : length;
  m_pCamera->ProcessFrameCompletion(completed);
  if (completed == 0) length = 0;

  if (m_pCamera->SnapshotState() == eSnapshotPending) QueueSnapshotWorkItem();
  if (m_pCamera->ZoomState() == eZoomPending) QueueZoomWorkItem();

  return length == 0 ? 0 : m_nHeaderSize + length;
}

void VideoOutStream::NewFrame(_ORVCAM_DEVICE_CONTEXT*, _ORVCAM_FRAME_CONTEXT* frameContext, ULONG*) {
  if (frameContext) {
    frameContext->ulFrameBytes = 0;
    frameContext->ulReserved2 = 0;
  }
  if (m_pCamera->SnapshotState() == eSnapshotInitiated) m_pCamera->SnapshotState(eSnapshotPending);
  if (m_pCamera->ZoomState() == eZoomInitiated) m_pCamera->ZoomState(eZoomPending);
}
