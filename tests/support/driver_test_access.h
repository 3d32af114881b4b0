// The tests' one way to look at the driver objects' private fields: each class names this struct its
// friend, and the accessors here are named as the fields are, so a test reads
// `DriverTestAccess::m_nWidth(camera)` where the driver reads `m_nWidth`. They only read: a field comes back
// as a const reference, and a pointer field as a pointer to const, so neither the field nor what it points at
// can be written through them. Tests arrange state through the driver's entries and the simulated camera.
// Nothing outside tests/ includes it.
#pragma once

#include <type_traits>

#include "adapter/usbvc_adapter.h"
#include "camdevice/usbvc_camdevice.h"
#include "controls/hy_ctrl.h"
#include "platform/kernel/kernel.h"
#include "stream/usbvc_stream.h"

namespace driver_test_access {

// What a reader of a field of type T gets: a pointer to const for a pointer, else a const reference.
template <class T>
using ReadOnly = std::conditional_t<std::is_pointer_v<T>,
                                    std::add_pointer_t<std::add_const_t<std::remove_pointer_t<T>>>, const T&>;

}  // namespace driver_test_access

// One accessor per field: overloads by class where two classes share a field name.
#define ORVCAM_TEST_FIELD(Class, field)                                                    \
  static driver_test_access::ReadOnly<decltype(Class::field)> field(const Class& object) { \
    return object.field;                                                                   \
  }

struct DriverTestAccess {
  // ---- The camera device ----
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_abCachedBlock)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_pDeviceContext)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_ulFormatFlags)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_pVideoFormats)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_pDataRanges)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nMaxIsochInterface)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nZeroBandwidthInterface)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nBulkInterface)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nMaxWidth)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nMaxHeight)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nWidth)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nHeight)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nCompression)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nDefaultCompression)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nCompressionRatio)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_bButtonPressed)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_pSnapshotEvent)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_eSnapshotState)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_eZoomState)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nZoomFactor)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nZoomWidth)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nZoomHeight)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_bSnapshotArmed)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_bEventEnabled)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nSnapshotMode)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_bQuarterSize)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nSnapshotFrames)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nSnapshotCount)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nVideoFormat)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nSensorModel)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_wFirmwareRev)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_ulHardwareRev)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_ulHardwareID)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nLEDState)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nStartRow)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nStartColumn)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_pEventBuffer)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_bReading)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_bMMX)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nSensorManufacturer)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nMemoryInfo1)
  ORVCAM_TEST_FIELD(OrvCameraDevice, m_nMemoryInfo2)

  // ---- The adapter (its stream and vendor and camera-control sets have getters) ----
  ORVCAM_TEST_FIELD(CameraAdapter, m_VideoProcAmp)
  ORVCAM_TEST_FIELD(CameraAdapter, m_HyundaiCamControl)
  ORVCAM_TEST_FIELD(CameraAdapter, m_VideoCompression)
  ORVCAM_TEST_FIELD(CameraAdapter, m_VideoControl)
  ORVCAM_TEST_FIELD(CameraAdapter, m_nLastPacketLength)
  ORVCAM_TEST_FIELD(CameraAdapter, m_bEmptyRunSignalled)

  // ---- The video stream ----
  ORVCAM_TEST_FIELD(VideoOutStream, m_pAdapter)
  ORVCAM_TEST_FIELD(VideoOutStream, m_pVideoInfo)
  ORVCAM_TEST_FIELD(VideoOutStream, m_nLastWidth)
  ORVCAM_TEST_FIELD(VideoOutStream, m_nLastHeight)
  ORVCAM_TEST_FIELD(VideoOutStream, m_nHeaderSize)
  ORVCAM_TEST_FIELD(VideoOutStream, m_eState)
  ORVCAM_TEST_FIELD(VideoOutStream, m_bStreamFlag)

  // ---- The property sets ----
  ORVCAM_TEST_FIELD(OrvCamControl, m_lVideoFormat)
  ORVCAM_TEST_FIELD(OrvCamControl, m_lFormatFlags)
  ORVCAM_TEST_FIELD(OrvCamControl, m_lTransferInterface)
  ORVCAM_TEST_FIELD(OrvCamControl, m_lMaxIsochInterface)
  ORVCAM_TEST_FIELD(OrvCamControl, m_lIntegration)
  ORVCAM_TEST_FIELD(OrvCamControl, m_lResetLevel)
  ORVCAM_TEST_FIELD(OrvCamControl, m_lRedGain)
  ORVCAM_TEST_FIELD(OrvCamControl, m_lGreenGain)
  ORVCAM_TEST_FIELD(OrvCamControl, m_lBlueGain)
  ORVCAM_TEST_FIELD(OrvCamControl, m_lReadRegister)
  ORVCAM_TEST_FIELD(OrvCamControl, m_lAuxSelect)
  ORVCAM_TEST_FIELD(OrvCamControl, m_lInfoSelect)
  ORVCAM_TEST_FIELD(OrvCamControl, m_bBusy)
  ORVCAM_TEST_FIELD(OrvCamControl, m_pVendorReply)
  ORVCAM_TEST_FIELD(VideoProcAmp, m_lBrightness)
  ORVCAM_TEST_FIELD(VideoProcAmp, m_bBusy)
  ORVCAM_TEST_FIELD(CameraControl, m_lZoom)
  ORVCAM_TEST_FIELD(CameraControl, m_lPan)
  ORVCAM_TEST_FIELD(CameraControl, m_lTilt)
  ORVCAM_TEST_FIELD(CameraControl, m_lExposure)
  ORVCAM_TEST_FIELD(VideoControl, m_lMode)

  // Whether the camera's still event is signalled: a wait that does not block (STATUS_SUCCESS when it was
  // signalled, STATUS_TIMEOUT when not). Waiting takes the signal, as the still's own wait does.
  static NTSTATUS PollSnapshotEvent(const OrvCameraDevice& camera) {
    LARGE_INTEGER poll{};
    return KeWaitForSingleObject(camera.m_pSnapshotEvent, Executive, KernelMode, FALSE, &poll);
  }
};

#undef ORVCAM_TEST_FIELD
