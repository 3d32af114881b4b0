// Device property requests: the flat entry, and the adapter's routing of a request to the handler of its set.
#include "adapter/usbvc_adapter.h"

NTSTATUS ADAPTER_PropertyRequest(PHW_STREAM_REQUEST_BLOCK srb, _ORVCAM_DEVICE_CONTEXT* deviceContext) {
  if (!deviceContext || !deviceContext->pAdapter) return STATUS_INSUFFICIENT_RESOURCES;
  if (!srb) return STATUS_INVALID_PARAMETER;
  if (srb->Command == SRB_GET_DEVICE_PROPERTY)
    deviceContext->pAdapter->OnGetProperty(deviceContext, srb);
  else if (srb->Command == SRB_SET_DEVICE_PROPERTY)
    deviceContext->pAdapter->OnSetProperty(deviceContext, srb);
  return srb->Status;
}

void CameraAdapter::OnGetProperty(_ORVCAM_DEVICE_CONTEXT*, PHW_STREAM_REQUEST_BLOCK srb) {
  ServeProperty(srb, false);
}

void CameraAdapter::OnSetProperty(_ORVCAM_DEVICE_CONTEXT*, PHW_STREAM_REQUEST_BLOCK srb) {
  ServeProperty(srb, true);
}

// The handlers reach the adapter (and its stream) through HwDeviceExtension; the caller's value comes back.
void CameraAdapter::ServeProperty(PHW_STREAM_REQUEST_BLOCK srb, bool set) {
  srb->Status = STATUS_SUCCESS;
  PVOID saved = srb->HwDeviceExtension;
  srb->HwDeviceExtension = this;
  DispatchProperty(srb, set);
  srb->HwDeviceExtension = saved;
}

// The first matching GUID wins. The camera control of list 0 takes the integration form of the exposure when
// list 0 was chosen; that of list 1 never does. The Hyundai set has no handler.
void CameraAdapter::DispatchProperty(PHW_STREAM_REQUEST_BLOCK srb, bool set) {
  const STREAM_PROPERTY_DESCRIPTOR* descriptor = srb->CommandData.PropertyInfo;
  if (!descriptor || !descriptor->Property) {
    srb->Status = STATUS_INVALID_PARAMETER;
    return;
  }
  const GUID& propertySet = descriptor->Property->Set;
  const KS_VIDEOINFOHEADER* format = m_VideoOutStream.VideoInfo();
  const UCHAR hei = static_cast<UCHAR>(m_bHEIISP);
  if (propertySet == PROPSETID_VENDOR_CONTROL) {
    set ? m_OrvCamControl.SetProperty(srb) : m_OrvCamControl.GetProperty(srb);
  } else if (propertySet == PROPSETID_PROCAMP_0 || propertySet == PROPSETID_PROCAMP_1) {
    set ? m_VideoProcAmp.SetProperty(srb) : m_VideoProcAmp.GetProperty(srb);
  } else if (propertySet == PROPSETID_VIDCAP_VIDEOCOMPRESSION) {
    set ? m_VideoCompression.SetProperty(srb) : m_VideoCompression.GetProperty(srb);
  } else if (propertySet == PROPSETID_CAMERACONTROL_0) {
    set ? m_CameraControl.SetProperty(srb, format, 0, 0, hei) : m_CameraControl.GetProperty(srb, format, hei);
  } else if (propertySet == PROPSETID_CAMERACONTROL_1) {
    set ? m_CameraControl.SetProperty(srb, format, 0, 0, 0) : m_CameraControl.GetProperty(srb, format, 0);
  } else if (propertySet == PROPSETID_VIDCAP_VIDEOCONTROL) {
    set ? m_VideoControl.SetProperty(srb) : m_VideoControl.GetProperty(srb);
  } else {
    srb->Status = STATUS_NOT_SUPPORTED;
  }
}
