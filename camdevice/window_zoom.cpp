// The capture window on the sensor: its size for an image size and zoom factor, its position (pan and tilt),
// and the dynamic zoom that changes it between two frames while the camera streams.
#include "camdevice/device_context.h"
#include "camdevice/usbvc_camdevice.h"
#include "platform/usbcamd/usbcamd.h"

namespace {
// Pan and tilt positions run from 0 to this.
constexpr int kMaxPanTiltPosition = 99;
constexpr int kCentrePosition = 50;

// The window's first row or column for a position: in proportion to the room the sensor leaves, truncated
// toward zero, kept to 16 bits and made even.
LONG WindowStartFor(LONG room, int position) {
  LONGLONG start = static_cast<LONGLONG>(room) * position / kMaxPanTiltPosition;
  return static_cast<USHORT>(start) & 0xFFFE;
}
}  // namespace

int OrvCameraDevice::DetermineMaxZoomFactor(int width, int height) {
  if (m_nSensorManufacturer == 1 || (m_pDeviceContext && m_pDeviceContext->ulDisableZoom != 0)) return 0;
  if (width == -1) width = m_nWidth;
  if (height == -1) height = m_nHeight;
  int widthSteps = ZoomSteps(width, m_nMaxWidth);
  int heightSteps = ZoomSteps(height, m_nMaxHeight);
  return widthSteps < heightSteps ? widthSteps : heightSteps;
}

NTSTATUS OrvCameraDevice::DetermineMaxTiltPos(int* max) {
  if (m_nSensorManufacturer != 0) return STATUS_UNSUCCESSFUL;
  if (max) *max = kMaxPanTiltPosition;
  return STATUS_SUCCESS;
}

NTSTATUS OrvCameraDevice::SetImageSize(int width, int height, int factor) {
  if (factor == -1) factor = 2;
  m_nWidth = GetEffectiveWidth(width, factor);
  m_nHeight = GetEffectiveHeight(height, factor);
  m_bQuarterSize = static_cast<LONGLONG>(m_nWidth) >= 4LL * width ? 1 : 0;
  m_nStartRow = 0;
  m_nStartColumn = 0;
  NTSTATUS status = SetCaptureInformation(1, -1, 0, 0, m_nWidth, m_nHeight, 0, 0);
  AdjustStartingRowColumn(1, 1);
  if (NT_SUCCESS(status)) SetCompressionRatio(-1, m_eZoomState.load() == eZoomPending ? 1 : 0);
  return status;
}

void OrvCameraDevice::AdjustStartingRowColumn(UCHAR row, UCHAR column) {
  if (m_nSensorManufacturer != 0) return;
  const LONG offset = m_nSensorModel == 2 ? 8 : 2;
  if (row) m_nStartRow += offset;
  if (column) m_nStartColumn += offset;
}

// The window's first row or column: an even position in proportion to the room the sensor leaves, plus the
// sensor's first active row or column.
NTSTATUS OrvCameraDevice::MoveWindowStart(int position, bool row) {
  if (m_nSensorManufacturer == 1) return STATUS_UNSUCCESSFUL;
  const LONG window = row ? m_nHeight : m_nWidth;
  const LONG sensor = row ? m_nMaxHeight : m_nMaxWidth;
  if (window >= sensor) return STATUS_UNSUCCESSFUL;
  std::atomic<LONG>& start = row ? m_nStartRow : m_nStartColumn;
  start = WindowStartFor(sensor - window, position);
  AdjustStartingRowColumn(row ? 1 : 0, row ? 0 : 1);
  USHORT value = static_cast<USHORT>(start.load());
  SetParameter(VREQ_SENSOR_REGISTER, value, row ? SENSOR_REG_ROW_LOW : SENSOR_REG_COLUMN_LOW, 1, 2);
  USHORT high = static_cast<USHORT>(value >> 8);
  return SetParameter(VREQ_SENSOR_REGISTER, high, row ? SENSOR_REG_ROW_HIGH : SENSOR_REG_COLUMN_HIGH, 1, 2);
}

NTSTATUS OrvCameraDevice::SetPan(int position) { return MoveWindowStart(position, false); }

NTSTATUS OrvCameraDevice::SetTilt(int position) { return MoveWindowStart(position, true); }

void OrvCameraDevice::InitiateDynamicZoom(int width, int height, int factor) {
  if (factor > ZoomSteps(width, m_nMaxWidth)) return;
  m_nZoomFactor = factor;
  m_nZoomWidth = width;
  m_nZoomHeight = height;
  m_eZoomState = eZoomInitiated;
}

NTSTATUS OrvCameraDevice::SetIsoPipeState(ULONG pipeStateFlags) {
  USBCAMD_INTERFACE* library = LibraryInterface();
  if (!library || !library->USBCAMD_SetIsoPipeState) return STATUS_NOT_SUPPORTED;
  return library->USBCAMD_SetIsoPipeState(m_pDeviceContext, pipeStateFlags);
}

// Runs on the worker thread: the stream stops, the window changes and is centred, the stream starts again.
// The library's stop and start callbacks send their reading requests because the zoom is pending.
void OrvCameraDevice::PerformDynamicZoom() {
  USBCAMD_INTERFACE* library = LibraryInterface();
  if (library && library->USBCAMD_SetIsoPipeState && NT_SUCCESS(SetIsoPipeState(USBCAMD_STOP_STREAM))) {
    if (NT_SUCCESS(SetImageSize(m_nZoomWidth, m_nZoomHeight, m_nZoomFactor))) {
      SetPan(kCentrePosition);
      SetTilt(kCentrePosition);
    }
    SetIsoPipeState(USBCAMD_START_STREAM);
  }
  m_eZoomState = eZoomIdle;
}
