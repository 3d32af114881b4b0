// The library's frame callbacks: check the context and the stream number, then forward to the stream.
#include "adapter/usbvc_adapter.h"

namespace {

// Null covers a missing context, adapter or camera and a stream number other than 0, so both
// callbacks need just one test before they forward.
VideoOutStream* StreamOf(PVOID deviceContext, ULONG streamNumber) {
  auto* context = static_cast<_ORVCAM_DEVICE_CONTEXT*>(deviceContext);
  if (!context || !context->pAdapter || !context->pCamera || streamNumber != 0) return nullptr;
  return &context->pAdapter->GetVideoOutStream();
}

}  // namespace

// Returns the stream's own result, or 0 when there is no stream to process the frame.
ULONG ADAPTER_USBCamDProcessFrame(PVOID deviceContext, PVOID frameContext, PVOID frameBuffer,
                                  ULONG frameLength, PVOID rawFrameBuffer, ULONG rawFrameLength,
                                  ULONG streamNumber) {
  VideoOutStream* stream = StreamOf(deviceContext, streamNumber);
  if (!stream) return 0;
  return stream->ProcessFrame(
      static_cast<_ORVCAM_DEVICE_CONTEXT*>(deviceContext), static_cast<_ORVCAM_FRAME_CONTEXT*>(frameContext),
      static_cast<UCHAR*>(frameBuffer), frameLength, static_cast<UCHAR*>(rawFrameBuffer), rawFrameLength);
}

// The older callback has no length parameter, so a local takes its place for the stream's NewFrame
// and its value is dropped.
void ADAPTER_USBCamDNewFrame(PVOID deviceContext, PVOID frameContext) {
  ULONG unused = 0;
  ADAPTER_USBCamDNewFrameEx(deviceContext, frameContext, 0, &unused);
}

// Without a stream the call does nothing and *frameLength keeps the caller's value.
void ADAPTER_USBCamDNewFrameEx(PVOID deviceContext, PVOID frameContext, ULONG streamNumber,
                               ULONG* frameLength) {
  VideoOutStream* stream = StreamOf(deviceContext, streamNumber);
  if (!stream) return;
  stream->NewFrame(static_cast<_ORVCAM_DEVICE_CONTEXT*>(deviceContext),
                   static_cast<_ORVCAM_FRAME_CONTEXT*>(frameContext), frameLength);
}
