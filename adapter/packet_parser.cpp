// Cutting the isochronous packet stream into frames. The camera marks frames by silence: a frame ends with
// a run of zero-length packets, and the only thing read of a packet is its length. The same routine freezes
// the stream while a still or a zoom is being prepared and caps a frame at ORV_MAX_FRAME_BYTES.
#include "adapter/usbvc_adapter.h"
#include "platform/usb/usb.h"

std::atomic<LONG> s_nZoomFrameStarts{0};

void CameraAdapter::ResetPacketParser() {
  m_nLastPacketLength = -1;
  m_bEmptyRunSignalled = 0;
}

void CameraAdapter::ProcessUSBPacket(_ORVCAM_DEVICE_CONTEXT*, _ORVCAM_FRAME_CONTEXT* frameContext,
                                     ULONG& length, UCHAR* frameComplete, ULONG*) {
  const ULONG n = length;
  const bool followsEmptyPacket = m_nLastPacketLength == 0 && m_bEmptyRunSignalled == 0;

  // 1. Frame start: the second empty packet of a run, or a data packet after a single empty one.
  if (followsEmptyPacket && n == 0) {
    *frameComplete = TRUE;
    m_bEmptyRunSignalled = 1;
  } else if (followsEmptyPacket) {
    *frameComplete = TRUE;
  } else if (frameContext) {
    ULONG counted = frameContext->ulFrameBytes + n;
    if (counted > ORV_MAX_FRAME_BYTES || counted < n) {
      ULONG room = frameContext->ulFrameBytes < ORV_MAX_FRAME_BYTES
                       ? ORV_MAX_FRAME_BYTES - frameContext->ulFrameBytes
                       : 0;
      length = room;
      counted = ORV_MAX_FRAME_BYTES;
    }
    frameContext->ulFrameBytes = counted;
  }

  // 2. Remember what was accepted, before a freeze below may drop it.
  m_nLastPacketLength = static_cast<LONG>(length);
  if (length != 0) m_bEmptyRunSignalled = 0;

  // 3. A still in preparation freezes the stream.
  switch (m_pCamera->SnapshotState()) {
    case eSnapshotInitiated:
      if (*frameComplete) m_pCamera->SnapshotState(eSnapshotPending);
      break;
    case eSnapshotPending:
      length = 0;
      *frameComplete = FALSE;
      break;
    default:
      break;
  }

  // 4. So does a dynamic zoom; its work is queued again at the second frame start in case the first queuing
  // has not run yet.
  switch (m_pCamera->ZoomState()) {
    case eZoomInitiated:
      if (*frameComplete) m_pCamera->ZoomState(eZoomPending);
      break;
    case eZoomPending:
      if (*frameComplete && ++s_nZoomFrameStarts == 2) m_VideoOutStream.QueueZoomWorkItem();
      length = 0;
      *frameComplete = FALSE;
      break;
    default:
      s_nZoomFrameStarts = 0;
      break;
  }
}

ULONG ADAPTER_ProcessUSBPacketEx(PDEVICE_OBJECT, PVOID deviceContext, PVOID currentFrameContext,
                                 USBD_ISO_PACKET_DESCRIPTOR*, PVOID, USBD_ISO_PACKET_DESCRIPTOR* dataPacket,
                                 PVOID, BOOLEAN* frameComplete, ULONG* packetFlag, ULONG*) {
  auto* context = static_cast<_ORVCAM_DEVICE_CONTEXT*>(deviceContext);
  if (!context || !context->pAdapter || !context->pAdapter->GetCamera() || !dataPacket || !frameComplete)
    return 0;
  ULONG length = dataPacket->Length;
  context->pAdapter->ProcessUSBPacket(context, static_cast<_ORVCAM_FRAME_CONTEXT*>(currentFrameContext),
                                      length, frameComplete, packetFlag);
  return length;
}

ULONG ORVCAM_ProcessUSBPacket(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, PVOID currentFrameContext,
                              USBD_ISO_PACKET_DESCRIPTOR* syncPacket, PVOID syncBuffer,
                              USBD_ISO_PACKET_DESCRIPTOR* dataPacket, PVOID dataBuffer,
                              BOOLEAN* frameComplete, BOOLEAN* nextFrameIsStill) {
  if (nextFrameIsStill) *nextFrameIsStill = FALSE;
  ULONG packetFlag = 0, validDataOffset = 0;
  return ADAPTER_ProcessUSBPacketEx(busDeviceObject, deviceContext, currentFrameContext, syncPacket,
                                    syncBuffer, dataPacket, dataBuffer, frameComplete, &packetFlag,
                                    &validDataOffset);
}
