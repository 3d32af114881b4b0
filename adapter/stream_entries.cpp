// The stream requests of the dispatch: check the context and the stream number, then forward to the stream.
#include "adapter/usbvc_adapter.h"

namespace {

VideoOutStream* StreamOf(_ORVCAM_DEVICE_CONTEXT* deviceContext) {
  return deviceContext && deviceContext->pAdapter && deviceContext->pCamera
             ? &deviceContext->pAdapter->GetVideoOutStream()
             : nullptr;
}

ULONG StreamNumberOf(PHW_STREAM_REQUEST_BLOCK srb) {
  return srb->StreamObject ? srb->StreamObject->StreamNumber : 0;
}

// The stream an open or state request goes to; null when it goes nowhere. A request for another stream
// number is refused with STATUS_INVALID_PARAMETER.
VideoOutStream* StreamOfRequest(_ORVCAM_DEVICE_CONTEXT* deviceContext, PHW_STREAM_REQUEST_BLOCK srb) {
  VideoOutStream* stream = StreamOf(deviceContext);
  if (!stream || !srb) return nullptr;
  if (StreamNumberOf(srb) != 0) {
    srb->Status = STATUS_INVALID_PARAMETER;
    return nullptr;
  }
  return stream;
}

}  // namespace

void ADAPTER_OpenStream(_ORVCAM_DEVICE_CONTEXT* deviceContext, PHW_STREAM_REQUEST_BLOCK srb) {
  if (VideoOutStream* stream = StreamOfRequest(deviceContext, srb)) stream->OnOpen(deviceContext, srb);
}

void ADAPTER_SetStreamState(_ORVCAM_DEVICE_CONTEXT* deviceContext, PHW_STREAM_REQUEST_BLOCK srb) {
  if (VideoOutStream* stream = StreamOfRequest(deviceContext, srb)) stream->OnSetState(deviceContext, srb);
}

void ADAPTER_CloseStream(_ORVCAM_DEVICE_CONTEXT* deviceContext, PHW_STREAM_REQUEST_BLOCK srb) {
  VideoOutStream* stream = StreamOf(deviceContext);
  if (!stream || !srb || StreamNumberOf(srb) != 0) return;
  stream->OnClose(deviceContext, srb);
}
