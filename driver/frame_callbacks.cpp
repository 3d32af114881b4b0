// The library's raw-frame callbacks: the processed frame's byte count goes back through BytesReturned.
#include "driver/usb_vcap.h"

namespace {

// Runs a raw frame through ADAPTER_USBCamDProcessFrame and turns the resulting byte count into a
// status for the library. Both callbacks share ProcessedBytes, where a missing buffer gives 0
// without calling the adapter; 0 bytes means failure in either form.
ULONG ProcessedBytes(PVOID deviceContext, PVOID frameContext, PVOID frameBuffer, ULONG frameLength,
                     PVOID rawFrameBuffer, ULONG rawLength, ULONG streamNumber) {
  if (!frameBuffer || !rawFrameBuffer) return 0;
  return ADAPTER_USBCamDProcessFrame(deviceContext, frameContext, frameBuffer, frameLength, rawFrameBuffer,
                                     rawLength, streamNumber);
}

}  // namespace

NTSTATUS ORVCAM_ProcessRawVideoFrame(PDEVICE_OBJECT, PVOID deviceContext, PVOID frameContext,
                                     PVOID frameBuffer, ULONG frameLength, PVOID rawFrameBuffer,
                                     ULONG rawFrameLength, ULONG, ULONG* bytesReturned) {
  ULONG bytes = ProcessedBytes(deviceContext, frameContext, frameBuffer, frameLength, rawFrameBuffer,
                               rawFrameLength, 0);
  if (bytesReturned) *bytesReturned = bytes;
  return bytes != 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// The length passed on is actualRawFrameLength; the nominal raw length is left unnamed and
// ignored. The plain form has one raw length only and works for stream 0.
NTSTATUS ORVCAM_ProcessRawVideoFrameEx(PDEVICE_OBJECT, PVOID deviceContext, PVOID frameContext,
                                       PVOID frameBuffer, ULONG frameLength, PVOID rawFrameBuffer, ULONG,
                                       ULONG, ULONG* bytesReturned, ULONG actualRawFrameLength,
                                       ULONG streamNumber) {
  ULONG bytes = ProcessedBytes(deviceContext, frameContext, frameBuffer, frameLength, rawFrameBuffer,
                               actualRawFrameLength, streamNumber);
  if (bytesReturned) *bytesReturned = bytes;
  // An empty result is STATUS_CANCELLED here but STATUS_UNSUCCESSFUL in the plain form; the byte
  // count is reported as 0 in both.
  return bytes != 0 ? STATUS_SUCCESS : STATUS_CANCELLED;
}
