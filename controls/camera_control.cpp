// The camera-control set: zoom, pan and tilt move and size the capture window on the sensor for the stream's
// current format; the exposure is the integration time (set list 0) or the camera's exposure (set list 1).
#include <cstdlib>

#include "controls/hy_ctrl.h"

namespace {
// A set request carrying -1 stores these defaults, and the constructor starts from them, so a get
// before any set reports the same numbers.
constexpr LONG kZoomDefault = 0;
constexpr LONG kPanTiltDefault = 50;
constexpr LONG kExposureDefault = 1024;
// The record is a 24-byte KSPROPERTY plus three 32-bit fields, 36 bytes, rounded up to 40 by the
// 8-byte alignment of KSPROPERTY.
constexpr ULONG kRecordBytes = 40;
constexpr ULONG kSerializedBytes = 4;
// Must equal the bound of CameraControlProperties declared in hy_ctrl.h.
constexpr ULONG kItemCount = 6;
// Zoom capability without a camera: the largest zoom step.
constexpr ULONG kZoomCapabilityWithoutCamera = 2;

// Stepping delta, a reserved word, then minimum and maximum: zoom goes from 0 to 2 in steps of 1.
const KSPROPERTY_STEPPING_LONG ZoomRangeAndStep = {1, 0, {0, 2}};
// 99 is the divisor the camera uses for positions. With 640 columns of room, position 50 gives 640
// * 50 / 99 = 323, made even as 322, before the sensor's offset is added.
const KSPROPERTY_STEPPING_LONG PanRangeAndStep = {1, 0, {0, 99}};
const KSPROPERTY_STEPPING_LONG TiltRangeAndStep = {1, 0, {0, 99}};
const KSPROPERTY_STEPPING_LONG ExposureRangeAndStep = {1, 0, {0, 2047}};
// The defaults need objects of their own because RangedLongValues takes their addresses, which the
// item table then reaches.
const LONG ZoomDefault = kZoomDefault;
const LONG PanDefault = kPanTiltDefault;
const LONG TiltDefault = kPanTiltDefault;
const LONG ExposureDefault = kExposureDefault;
const RangedLongValues ZoomValues(&ZoomRangeAndStep, &ZoomDefault);
const RangedLongValues PanValues(&PanRangeAndStep, &PanDefault);
const RangedLongValues TiltValues(&TiltRangeAndStep, &TiltDefault);
const RangedLongValues ExposureValues(&ExposureRangeAndStep, &ExposureDefault);

// Both minimum sizes are the full record, since the data buffer repeats the KSPROPERTY header
// ahead of the value. Null `values` publishes an item without range or default.
KSPROPERTY_ITEM CameraItem(ULONG id, const RangedLongValues* values) {
  return PropertyItem(id, true, true, kRecordBytes, kRecordBytes, values ? &values->Values : nullptr,
                      kSerializedBytes);
}

// Formats whose window the zoom changes: the compressed camera formats and RGB output.
bool ZoomableFormat(ULONG compression) {
  return compression == MakeFourCC('T', 'B', 'Y', 'R') || compression == MakeFourCC('O', 'J', 'P', 'G') ||
         compression == MakeFourCC('L', 'B', 'Y', 'R') || compression == KS_BI_RGB;
}
}  // namespace

const KSPROPERTY_ITEM CameraControlProperties[kItemCount] = {
    CameraItem(KSPROPERTY_CAMERACONTROL_ZOOM, &ZoomValues),
    CameraItem(KSPROPERTY_CAMERACONTROL_PAN, &PanValues),
    CameraItem(KSPROPERTY_CAMERACONTROL_TILT, &TiltValues),
    CameraItem(KSPROPERTY_CAMERACONTROL_EXPOSURE, &ExposureValues),
    CameraItem(CAMERACONTROL_EXPOSURE_SEL1, nullptr),
    CameraItem(CAMERACONTROL_EXPOSURE_SEL2, nullptr),
};

ULONG CameraControl::NumProperties() { return kItemCount; }
const KSPROPERTY_ITEM* CameraControl::PropertyList() { return CameraControlProperties; }

CameraControl::CameraControl()
    : m_lZoom(kZoomDefault),
      m_lPan(kPanTiltDefault),
      m_lTilt(kPanTiltDefault),
      m_lExposure(kExposureDefault),
      m_pCamera(nullptr) {}

void CameraControl::SetProperty(PHW_STREAM_REQUEST_BLOCK srb, const KS_VIDEOINFOHEADER* format, int, int,
                                UCHAR hei) {
  // An id outside the table ends here with Status untouched; CheckedPropertyRecord alone would let
  // it through on the 40-byte minimum.
  if (!FindPropertyItem(CameraControlProperties, kItemCount, PropertyItemId(srb))) return;
  auto* record = CheckedPropertyRecord<KSPROPERTY_CAMERACONTROL_S>(srb, CameraControlProperties, kItemCount,
                                                                   kRecordBytes);
  if (!record) return;
  // Heights can be negative for top-down images, hence the absolute values. Without a format both
  // are 0, which keeps pan, tilt and zoom from reaching the camera while their values are still
  // stored.
  const LONG width = format ? std::abs(format->bmiHeader.biWidth) : 0;
  const LONG height = format ? std::abs(format->bmiHeader.biHeight) : 0;
  switch (PropertyItemId(srb)) {
    case KSPROPERTY_CAMERACONTROL_PAN:
      // Stored before the camera is asked, so a later get returns the requested position even if
      // SetPan refuses, as it does when the window already fills the sensor's width.
      m_lPan = ValueOrDefault(record->Value, kPanTiltDefault);
      if (width && m_pCamera) srb->Status = m_pCamera->SetPan(m_lPan);
      break;
    case KSPROPERTY_CAMERACONTROL_TILT:
      m_lTilt = ValueOrDefault(record->Value, kPanTiltDefault);
      if (height && m_pCamera) srb->Status = m_pCamera->SetTilt(m_lTilt);
      break;
    case KSPROPERTY_CAMERACONTROL_ZOOM:
      m_lZoom = ValueOrDefault(record->Value, kZoomDefault);
      // A nonzero width implies a non-null format, so the size tests must stay ahead of the
      // dereference.
      if (width && height && m_pCamera && ZoomableFormat(format->bmiHeader.biCompression))
        SetZoom(format, m_lZoom);
      break;
    case KSPROPERTY_CAMERACONTROL_EXPOSURE:
      // The integration form replaces -1 with 1024 and remembers the value; the other form hands
      // value and flags to the camera as they came and leaves m_lExposure alone.
      if (hei) {
        m_lExposure = ValueOrDefault(record->Value, kExposureDefault);
        if (m_pCamera) m_pCamera->SetIntegration(m_lExposure, 0);
      } else if (m_pCamera) {
        m_pCamera->SetExposure(record->Value, static_cast<int>(record->Flags), 0, 0);
      }
      break;
    case CAMERACONTROL_EXPOSURE_SEL1:
      // The last two arguments pick the selector, 1, 0 here and 0, 1 for the second item;
      // GetProperty queries with the same pairs.
      if (m_pCamera) m_pCamera->SetExposure(record->Value, static_cast<int>(record->Flags), 1, 0);
      break;
    case CAMERACONTROL_EXPOSURE_SEL2:
      if (m_pCamera) m_pCamera->SetExposure(record->Value, 0, 0, 1);
      break;
    default:
      break;
  }
}

// While the stream runs the new window waits for a frame start and is applied by the zoom work item;
// otherwise it is applied at once.
void CameraControl::SetZoom(const KS_VIDEOINFOHEADER* format, LONG value) {
  // Relies on SetProperty having checked both the format and m_pCamera. A -1 has already become 0
  // there; SetImageSize would read it as factor 2.
  const LONG width = std::abs(format->bmiHeader.biWidth);
  const LONG height = std::abs(format->bmiHeader.biHeight);
  // InitiateDynamicZoom only records the request, and drops it if the factor exceeds the steps the
  // width allows. SetImageSize changes the window immediately and puts its start back to the
  // sensor's first active row and column.
  if (StreamStateOf(m_pStream) == KSSTATE_RUN)
    m_pCamera->InitiateDynamicZoom(width, height, value);
  else
    m_pCamera->SetImageSize(width, height, value);
}

// The camera's exposure query; without a camera it fails as the camera's does.
NTSTATUS CameraControl::CameraExposure(int& value, int& flags, int& capabilities, UCHAR extra1,
                                       UCHAR extra2) {
  // Cleared ahead of the camera test so that GetProperty copies zeros into the record when there
  // is no camera.
  value = flags = capabilities = 0;
  if (!m_pCamera) return STATUS_NOT_SUPPORTED;
  return m_pCamera->GetExposure(value, flags, capabilities, extra1, extra2);
}

// Pan, tilt, zoom and the integration time are answered from the stored values; the camera is
// asked only for capabilities and for the other exposure forms.
void CameraControl::GetProperty(PHW_STREAM_REQUEST_BLOCK srb, const KS_VIDEOINFOHEADER* format, UCHAR hei) {
  auto* record = CheckedPropertyRecord<KSPROPERTY_CAMERACONTROL_S>(srb, CameraControlProperties, kItemCount,
                                                                   kRecordBytes);
  if (!record) return;
  // Here a missing format gives -1, not 0 as in SetProperty, because DetermineMaxZoomFactor takes
  // -1 to mean the current window size.
  const LONG width = format ? std::abs(format->bmiHeader.biWidth) : -1;
  const LONG height = format ? std::abs(format->bmiHeader.biHeight) : -1;
  int value = 0, flags = 0, capabilities = 0;
  const ULONG id = PropertyItemId(srb);
  switch (id) {
    case KSPROPERTY_CAMERACONTROL_PAN:
    case KSPROPERTY_CAMERACONTROL_TILT:
      record->Value = id == KSPROPERTY_CAMERACONTROL_PAN ? m_lPan : m_lTilt;
      // Only the status matters, so no maximum is requested. The tilt query answers for pan too,
      // and succeeds only when m_nSensorManufacturer is 0.
      record->Capabilities = m_pCamera && NT_SUCCESS(m_pCamera->DetermineMaxTiltPos(nullptr))
                                 ? KSPROPERTY_CAMERACONTROL_FLAGS_MANUAL
                                 : 0;
      break;
    case KSPROPERTY_CAMERACONTROL_ZOOM:
      record->Value = m_lZoom;
      // For zoom this field carries the largest step instead of flag bits: if the width allows 2
      // steps and the height 1, it is 1.
      record->Capabilities = m_pCamera ? static_cast<ULONG>(m_pCamera->DetermineMaxZoomFactor(width, height))
                                       : kZoomCapabilityWithoutCamera;
      break;
    case KSPROPERTY_CAMERACONTROL_EXPOSURE:
      if (hei) {
        record->Value = m_lExposure;
        record->Capabilities = KSPROPERTY_CAMERACONTROL_FLAGS_MANUAL;
        break;
      }
      // A failed query puts its status in the request, yet the record is still filled.
      srb->Status = CameraExposure(value, flags, capabilities, 0, 0);
      record->Value = value;
      record->Flags = static_cast<ULONG>(flags);
      record->Capabilities = static_cast<ULONG>(capabilities);
      break;
    case CAMERACONTROL_EXPOSURE_SEL1:
    case CAMERACONTROL_EXPOSURE_SEL2:
      srb->Status = id == CAMERACONTROL_EXPOSURE_SEL1 ? CameraExposure(value, flags, capabilities, 1, 0)
                                                      : CameraExposure(value, flags, capabilities, 0, 1);
      record->Value = value;
      record->Flags = 0;
      record->Capabilities = 0;
      break;
    default:
      break;
  }
  // Reached by every request whose buffers passed the size check, including a failed exposure
  // query.
  srb->ActualBytesTransferred = kRecordBytes;
}
