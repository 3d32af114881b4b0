// The stream's handle to the property sets it drives while it opens and starts. Each call builds the request
// on the stack with the adapter in HwDeviceExtension and hands it to the adapter's own set, as an
// application's request would reach it.
#include "adapter/usbvc_adapter.h"

LONG AdapterStreamPropertySets::TransferFormat() {
  InternalPropertyRequest request(m_pAdapter, PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_VIDEOFORMAT, 0);
  m_pAdapter->GetOrvCamControl().GetProperty(&request.srb);
  return request.record.Value;
}

// The set carries on from the get's record: the code and the format flags replace its value and capabilities.
void AdapterStreamPropertySets::SetTransferFormat(LONG code, ULONG formatFlags) {
  InternalPropertyRequest request(m_pAdapter, PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_VIDEOFORMAT, 0);
  m_pAdapter->GetOrvCamControl().GetProperty(&request.srb);
  request.record.Value = code;
  request.record.Capabilities = formatFlags;
  m_pAdapter->GetOrvCamControl().SetProperty(&request.srb);
}

LONG AdapterStreamPropertySets::Compression() {
  InternalPropertyRequest request(m_pAdapter, PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_COMPRESSION, 0);
  m_pAdapter->GetOrvCamControl().GetProperty(&request.srb);
  return request.record.Value;
}

void AdapterStreamPropertySets::SetCompression(LONG value) {
  InternalPropertyRequest request(m_pAdapter, PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_COMPRESSION, value);
  m_pAdapter->GetOrvCamControl().SetProperty(&request.srb);
}

void AdapterStreamPropertySets::SetSensorDefaults() {
  for (ULONG item : {ORVCAM_PROPERTY_INTEGRATION, ORVCAM_PROPERTY_RESETLEVEL, ORVCAM_PROPERTY_REDGAIN,
                     ORVCAM_PROPERTY_GREENGAIN, ORVCAM_PROPERTY_BLUEGAIN, ORVCAM_PROPERTY_COMPRESSION}) {
    InternalPropertyRequest request(m_pAdapter, PROPSETID_VENDOR_CONTROL, item, -1);
    m_pAdapter->GetOrvCamControl().SetProperty(&request.srb);
  }
}

LONG AdapterStreamPropertySets::Zoom(const KS_VIDEOINFOHEADER* format) {
  InternalPropertyRequest request(m_pAdapter, PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_ZOOM, -1);
  m_pAdapter->GetCameraControl().GetProperty(&request.srb, format, 0);
  return request.record.Value;
}

void AdapterStreamPropertySets::SetZoom(LONG value, const KS_VIDEOINFOHEADER* format) {
  InternalPropertyRequest request(m_pAdapter, PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_ZOOM,
                                  value);
  m_pAdapter->GetCameraControl().SetProperty(&request.srb, format, 0, 0, 0);
}

void AdapterStreamPropertySets::CentrePanAndTilt(const KS_VIDEOINFOHEADER* format, int maxWidth,
                                                 int maxHeight) {
  for (ULONG item : {KSPROPERTY_CAMERACONTROL_PAN, KSPROPERTY_CAMERACONTROL_TILT}) {
    InternalPropertyRequest request(m_pAdapter, PROPSETID_CAMERACONTROL_0, item, -1);
    m_pAdapter->GetCameraControl().SetProperty(&request.srb, format, maxWidth, maxHeight, 0);
  }
}
