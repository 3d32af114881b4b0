// The adapter object: holds the video stream, the property-set handlers and the packet parser's state.
#include "adapter/usbvc_adapter.h"

CameraAdapter::CameraAdapter(OrvCameraDevice* camera)
    : m_VideoOutStream(),
      m_nLastPacketLength(-1),
      m_bEmptyRunSignalled(0),
      m_pCamera(camera),
      m_StreamPropertySets(this),
      m_PropertySetStream(&m_VideoOutStream) {
  m_OrvCamControl.SetCamera(camera);
  m_OrvCamControl.SetStream(&m_PropertySetStream);
  m_VideoProcAmp.SetCamera(camera);
  m_CameraControl.SetCamera(camera);
  m_CameraControl.SetStream(&m_PropertySetStream);
  m_VideoControl.SetCamera(camera);
  m_VideoCompression.SetCamera(camera);
  m_VideoOutStream.Initialize(this, camera, &m_StreamPropertySets);
}

// The offered property table is shared; whichever adapter goes frees it, and the next request builds a copy.
CameraAdapter::~CameraAdapter() {
  if (m_pAdapterPropertyTable) ExFreePool(m_pAdapterPropertyTable);
  m_pAdapterPropertyTable = nullptr;
}

void CameraAdapter::_self_delete() { delete this; }

NTSTATUS ADAPTER_AllocateAdapter(_ORVCAM_DEVICE_CONTEXT* context, int allocate) {
  if (!context) return STATUS_INVALID_PARAMETER;
  if (allocate) {
    if (context->pAdapter) return STATUS_SUCCESS;
    context->pAdapter = new (0) CameraAdapter(context->pCamera);
    return context->pAdapter ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
  }
  if (context->pAdapter) context->pAdapter->_self_delete();
  context->pAdapter = nullptr;
  return STATUS_SUCCESS;
}
