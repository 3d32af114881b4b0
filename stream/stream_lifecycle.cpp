// The stream's lifecycle: open with a format and set the camera up, follow the KS state (button read and
// LED while running), close. Camera settings go through the driver's own property sets with requests built
// on the stack, exactly as an application's requests would.
#include "camdevice/device_context.h"
#include "camdevice/usbvc_camdevice.h"
#include "platform/kernel/trace.h"
#include "stream/usbvc_stream.h"

const MemberList aOrvVideoFormats[] = {
    {ORV_TRANSFER_OBYR, VIDEO_FORMAT_BAYER}, {ORV_TRANSFER_TBYR, VIDEO_FORMAT_BAYER},
    {ORV_TRANSFER_OJPG, VIDEO_FORMAT_BAYER}, {ORV_TRANSFER_LBYR, VIDEO_FORMAT_BAYER},
    {ORV_TRANSFER_YUV, VIDEO_FORMAT_YUV422}, {-1, -1},
};

namespace {

constexpr ULONG kVideoInfoBeforeBitmap = offsetof(KS_VIDEOINFOHEADER, bmiHeader);

bool LibraryInterfacePresent(const _ORVCAM_DEVICE_CONTEXT* context) {
  return context->pUsbcamdInterface && context->pUsbcamdInterface->Interface.Version != 0;
}

bool IsYuvSubtype(const GUID& subtype) {
  return IsEqualGUID(subtype, OrvCameraDevice::GUID_MEDIASUBTYPE_YUY2) ||
         IsEqualGUID(subtype, OrvCameraDevice::GUID_MEDIASUBTYPE_YVYU);
}

}  // namespace

LONG VideoOutStream::LookupMember(const MemberList* list, int key) {
  while (list->key != key && list->key != -1) ++list;
  return list->value;
}

// Keeps a copy of the open format's video info header. The copy is made only when the format really holds
// the header and bitmap it announces; the copy always has room for a whole bitmap header. Fails only when
// the copy cannot be allocated: a stream without it would drop every frame.
NTSTATUS VideoOutStream::StoreOpenFormat(const KSDATAFORMAT* format) {
  if (m_pVideoInfo) ExFreePool(m_pVideoInfo);
  m_pVideoInfo = nullptr;
  if (!format || !IsEqualGUID(format->Specifier, KSDATAFORMAT_SPECIFIER_VIDEOINFO)) return STATUS_SUCCESS;
  if (format->FormatSize < sizeof(KS_DATAFORMAT_VIDEOINFOHEADER)) {
    ORV_TRACE_WARNING(kStream, "open: video format of %lu bytes is too short for its header; not kept",
                      static_cast<unsigned long>(format->FormatSize));
    return STATUS_SUCCESS;
  }
  const auto& info = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format)->VideoInfoHeader;
  const ULONG copyBytes = kVideoInfoBeforeBitmap + info.bmiHeader.biSize;
  if (info.bmiHeader.biSize > format->FormatSize - sizeof(KSDATAFORMAT) - kVideoInfoBeforeBitmap) {
    ORV_TRACE_WARNING(kStream, "open: bitmap header of %lu bytes runs past the %lu-byte format; not kept",
                      static_cast<unsigned long>(info.bmiHeader.biSize),
                      static_cast<unsigned long>(format->FormatSize));
    return STATUS_SUCCESS;
  }
  const ULONG storeBytes = copyBytes > sizeof(KS_VIDEOINFOHEADER) ? copyBytes : sizeof(KS_VIDEOINFOHEADER);
  auto* copy =
      static_cast<KS_VIDEOINFOHEADER*>(ExAllocatePoolWithTag(NonPagedPool, storeBytes, POOL_TAG_WDM));
  if (!copy) {
    ORV_TRACE_ERROR(kStream, "open: no memory for the %lu-byte video format; STATUS_INSUFFICIENT_RESOURCES",
                    static_cast<unsigned long>(storeBytes));
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  RtlZeroMemory(copy, storeBytes);
  RtlCopyMemory(copy, &info, copyBytes);
  m_pVideoInfo = copy;
  return STATUS_SUCCESS;
}

LONG VideoOutStream::TransferFormatCode(const KSDATAFORMAT* format) const {
  const GUID& subtype = format->SubFormat;
  if (IsEqualGUID(subtype, OrvCameraDevice::GUID_MEDIASUBTYPE_OBYR)) return ORV_TRANSFER_OBYR;
  if (IsEqualGUID(subtype, OrvCameraDevice::GUID_MEDIASUBTYPE_TBYR)) return ORV_TRANSFER_TBYR;
  if (IsEqualGUID(subtype, OrvCameraDevice::GUID_MEDIASUBTYPE_OJPG)) return ORV_TRANSFER_OJPG;
  if (IsEqualGUID(subtype, OrvCameraDevice::GUID_MEDIASUBTYPE_LBYR)) return ORV_TRANSFER_LBYR;
  if (IsYuvSubtype(subtype)) return ORV_TRANSFER_YUV;
  if (m_pVideoInfo->bmiHeader.biCompression != KS_BI_RGB) return ORV_TRANSFER_OBYR;
  // RGB output: the chip sends its own compression, if it has one.
  int flags = 0;
  m_pCamera->VideoFormats(nullptr, &flags);
  if (flags & VF_TBYR) return ORV_TRANSFER_TBYR;
  if (flags & VF_LBYR) return ORV_TRANSFER_LBYR;
  if (flags & VF_OJPG) return ORV_TRANSFER_OJPG;
  return ORV_TRANSFER_OBYR;
}

// Tells the chip's video-format item the transfer code, with the format flags as its capabilities.
void VideoOutStream::ApplyTransferFormat(LONG code) {
  // Tessel frames come with the mosaic's other colour phase.
  const LONG phase = code == ORV_TRANSFER_TBYR ? 0 : 1;
  {
    IspTurn turn(m_pCamera->ImageProcessing());
    SetBayerBoolParam(BAYER_BOOL_ROW_PHASE, phase);
    SetBayerBoolParam(BAYER_BOOL_COLUMN_PHASE, phase);
  }

  int flags = 0;
  m_pCamera->VideoFormats(nullptr, &flags);
  m_pPropertySets->SetTransferFormat(code, static_cast<ULONG>(flags));
}

void VideoOutStream::OnOpen(_ORVCAM_DEVICE_CONTEXT* deviceContext, PHW_STREAM_REQUEST_BLOCK srb) {
  {
    // The image stages reach this camera's sensor: the table is part of the camera's own state, and the
    // routines find the camera as the one whose turn it is.
    IspTurn turn(m_pCamera->ImageProcessing());
    g_pISensorAccess = &s_SensorAccess;
  }
  const KSDATAFORMAT* format = srb->CommandData.OpenFormat;
  if (StoreOpenFormat(format) != STATUS_SUCCESS) {
    srb->Status = STATUS_INSUFFICIENT_RESOURCES;
    return;
  }
  if (m_pVideoInfo) {
    const bool cameraFormat = m_pVideoInfo->bmiHeader.biCompression != KS_BI_RGB;
    m_nHeaderSize = cameraFormat && !IsYuvSubtype(format->SubFormat) ? ORV_FRAME_HEADER_SIZE : 0;
    ApplyTransferFormat(TransferFormatCode(format));
  }
  NTSTATUS status = SetupOrvCamera(OrvCamInitialize, deviceContext);
  if (status == STATUS_SUCCESS) status = SetupOrvCamera(OrvCamOpen, deviceContext);
  if (status != STATUS_SUCCESS)
    ORV_TRACE_ERROR(kStream, "open: camera set-up failed: %s", NtStatusName(status));
  srb->Status = status;
}

void VideoOutStream::OnClose(_ORVCAM_DEVICE_CONTEXT*, PHW_STREAM_REQUEST_BLOCK srb) {
  if (m_pVideoInfo) ExFreePool(m_pVideoInfo);
  m_pVideoInfo = nullptr;
  srb->Status = STATUS_SUCCESS;
}

void VideoOutStream::OnSetState(_ORVCAM_DEVICE_CONTEXT* deviceContext, PHW_STREAM_REQUEST_BLOCK srb) {
  const KSSTATE previous = m_eState.load();
  const KSSTATE state = srb->CommandData.StreamState;
  m_eState = state;
  USBCAMD_INTERFACE* library =
      LibraryInterfacePresent(deviceContext) ? deviceContext->pUsbcamdInterface : nullptr;

  if (state == KSSTATE_STOP && (previous == KSSTATE_RUN || previous == KSSTATE_PAUSE)) {
    if (library && library->USBCAMD_CancelBulkReadWrite)
      library->USBCAMD_CancelBulkReadWrite(deviceContext, 1);
    m_pCamera->SetLED(LEDOff, 0);
  } else if (state == KSSTATE_RUN && (previous == KSSTATE_ACQUIRE || previous == KSSTATE_PAUSE)) {
    // Keep the interrupt pipe listening for the button while the stream runs.
    if (library && library->USBCAMD_WaitOnDeviceEvent && m_pCamera->EventBuffer())
      library->USBCAMD_WaitOnDeviceEvent(deviceContext, 1, m_pCamera->EventBuffer(), ORV_EVENT_BUFFER_BYTES,
                                         OrvCameraDevice::DeviceEvent, m_pCamera, TRUE);
    m_pCamera->SetLED(LEDOn, 0);
  }
}

// Sets the compression item for the capture format: none for uncompressed Bayer and YUV, the default in
// place of "off" for a compressing transfer format.
void VideoOutStream::ApplyCompressionForFormat(int captureFormat, LONG code) {
  if (captureFormat == VIDEO_FORMAT_BAYER && code == ORV_TRANSFER_OBYR) {
    m_pPropertySets->SetCompression(0);
  } else if (captureFormat == VIDEO_FORMAT_BAYER &&
             (code == ORV_TRANSFER_TBYR || code == ORV_TRANSFER_OJPG || code == ORV_TRANSFER_LBYR)) {
    const LONG compression = m_pPropertySets->Compression();
    m_pPropertySets->SetCompression(compression == 0 ? -1 : compression);
  } else if (captureFormat == VIDEO_FORMAT_YUV422) {
    m_pPropertySets->SetCompression(0);
  }
}

void VideoOutStream::CentrePanAndTilt() {
  int maxWidth = 0, maxHeight = 0;
  m_pCamera->GetMaxResolution(maxWidth, maxHeight);
  m_pPropertySets->CentrePanAndTilt(m_pVideoInfo, maxWidth, maxHeight);
}

NTSTATUS VideoOutStream::OpenCamera() {
  if (!m_pVideoInfo) return STATUS_SUCCESS;
  const LONG width = m_pVideoInfo->bmiHeader.biWidth;
  const LONG height = m_pVideoInfo->bmiHeader.biHeight;
  const bool sizeChanged = width != m_nLastWidth || height != m_nLastHeight;
  m_nLastWidth = width;
  m_nLastHeight = height;

  const LONG code = m_pPropertySets->TransferFormat();
  const LONG captureFormat = LookupMember(aOrvVideoFormats, code);
  m_pCamera->VideoFormat(captureFormat);
  if (m_pCamera->DeviceContext()) m_pCamera->DeviceContext()->ulRawFrameSize = m_pCamera->GetFrameSize(0, 0);

  ApplyCompressionForFormat(captureFormat, code);

  NTSTATUS status = m_pCamera->SetImageSize(width, height, -1);
  if (status != STATUS_SUCCESS) {
    ORV_TRACE_ERROR(kStream, "open: image size %dx%d refused: %s", width, height, NtStatusName(status));
    return status;
  }

  // A new size starts from the default zoom; the same size keeps the current one.
  m_pPropertySets->SetZoom(sizeChanged ? -1 : m_pPropertySets->Zoom(m_pVideoInfo), m_pVideoInfo);

  CentrePanAndTilt();
  return STATUS_SUCCESS;
}

NTSTATUS VideoOutStream::SetupOrvCamera(OrvCamState state, _ORVCAM_DEVICE_CONTEXT* deviceContext) {
  if (!deviceContext) return STATUS_INVALID_PARAMETER;
  switch (state) {
    case OrvCamInitialize: {
      {
        IspTurn turn(m_pCamera->ImageProcessing());
        SetBayerBoolParam(BAYER_BOOL_AE_ENABLE, 1);
        SetBayerBoolParam(BAYER_BOOL_RESERVED_35, 1);
      }
      USHORT one = 1;
      m_pCamera->SetParameter(VREQ_INITIALIZE, one, 0, 0, 0);
      m_pPropertySets->SetSensorDefaults();
      return STATUS_SUCCESS;
    }
    case OrvCamOpen:
      return OpenCamera();
    case OrvCamStart:
      CentrePanAndTilt();
      return STATUS_SUCCESS;
  }
  return STATUS_SUCCESS;
}
