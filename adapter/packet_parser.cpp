// Cutting the isochronous packet stream into frames. The camera marks frames by silence: a frame ends with
// a run of zero-length packets, and the only thing read of a packet is its length. The same routine freezes
// the stream while a still or a zoom is being prepared and caps a frame (FrameCap).
#include "adapter/usbvc_adapter.h"
#include "platform/kernel/trace.h"
#include "platform/usb/usb.h"

std::atomic<LONG> s_nZoomFrameStarts{0};

// The most bytes a frame accepts: ORV_MAX_FRAME_BYTES, raised to the largest raw frame of the opened video
// format (the sensor's full size in it) so that every offered format and size can arrive whole.
ULONG FrameCap(const _ORVCAM_DEVICE_CONTEXT* deviceContext) {
  if (!deviceContext || deviceContext->ulRawFrameSize <= ORV_MAX_FRAME_BYTES) return ORV_MAX_FRAME_BYTES;
  return deviceContext->ulRawFrameSize;
}

void CameraAdapter::ResetPacketParser() {
  m_nLastPacketLength = -1;
  m_bEmptyRunSignalled = 0;
}

// The parser's state is touched by the pump's thread packet by packet, and reset by the capture start while
// the pump is paused; the pump's lock orders those, so relaxed loads and stores are enough here.
void CameraAdapter::ProcessUSBPacket(_ORVCAM_DEVICE_CONTEXT* deviceContext,
                                     _ORVCAM_FRAME_CONTEXT* frameContext, ULONG& length, UCHAR* frameComplete,
                                     ULONG*) {
  const ULONG n = length;
  const ULONG cap = FrameCap(deviceContext);
  const bool followsEmptyPacket = m_nLastPacketLength.load(std::memory_order_relaxed) == 0 &&
                                  m_bEmptyRunSignalled.load(std::memory_order_relaxed) == 0;

  // 1. Frame start: the second empty packet of a run, or a data packet after a single empty one.
  if (followsEmptyPacket && n == 0) {
    *frameComplete = TRUE;
    m_bEmptyRunSignalled.store(1, std::memory_order_relaxed);
  } else if (followsEmptyPacket) {
    *frameComplete = TRUE;
  } else if (frameContext) {
    ULONG counted = frameContext->ulFrameBytes + n;
    if (counted > cap || counted < n) {
      ORV_TRACE_DEBUG(kAdapter, "frame reaches the %lu-byte cap; the rest of a %lu-byte packet is cut",
                      static_cast<unsigned long>(cap), static_cast<unsigned long>(n));
      length = frameContext->ulFrameBytes < cap ? cap - frameContext->ulFrameBytes : 0;
      counted = cap;
    }
    frameContext->ulFrameBytes = counted;
  }

  // 2. Remember what was accepted, before a freeze below may drop it.
  m_nLastPacketLength.store(static_cast<LONG>(length), std::memory_order_relaxed);
  if (length != 0) m_bEmptyRunSignalled.store(0, std::memory_order_relaxed);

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
      // Counted only by this thread while a zoom is pending; no store at all on the usual path.
      if (s_nZoomFrameStarts.load(std::memory_order_relaxed) != 0)
        s_nZoomFrameStarts.store(0, std::memory_order_relaxed);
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
