// The snapshot button and device events: the button's KS event set, the handling of each interrupt report,
// and the still: requested on the request or interrupt path, carried out on the worker thread, which stops
// the stream, switches the chip to the full sensor without compression, waits for the still's frames and
// restores the window and compression.
#include "camdevice/device_context.h"
#include "camdevice/usbvc_camdevice.h"
#include "platform/kernel/trace.h"
#include "platform/streamclass/streamclass.h"
#include "platform/usbcamd/usbcamd.h"

// Module data, read-only: the button's event set, handed to the stream class with the stream information.
// The set's GUID, also named when the event is signalled.
const GUID EVENTSETID_VIDCAP_QX_CAMERA = {
    0x1f5b7a77, 0xafee, 0x4882, {0xaf, 0x82, 0x2c, 0xfb, 0x2b, 0x29, 0x54, 0x1c}};

// The button event: id 0, a plain KSEVENTDATA, no handlers of its own.
const KSEVENT_ITEM QX_CAMERA_EventItems[1] = {
    {0, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr},
};

// The device's only event set.
const KSEVENT_SET QX_CAMERA_EventSet[1] = {
    {&EVENTSETID_VIDCAP_QX_CAMERA, 1, QX_CAMERA_EventItems},
};

namespace {
// A still asks for at most this many frames.
constexpr LONG kMaxSnapshotFrames = 2;
// The button asks for two frames.
constexpr int kButtonSnapshotFrames = 2;
constexpr LONG kDefaultSnapshotWaitMs = 5000;
}  // namespace

// Written by tests before a still is queued, read by the worker thread in AcquireSnapshot.
LONG OrvCameraDevice::s_nSnapshotWaitMs = kDefaultSnapshotWaitMs;

void OrvCameraDevice::ResetSnapshotWaitBound() { s_nSnapshotWaitMs = kDefaultSnapshotWaitMs; }

// The event is the camera's whose device the descriptor names; without a device named, the camera last
// configured. With two cameras, enabling one's button event leaves the other's as it was.
NTSTATUS CAMDEVICE_KsDeviceEventProc(HW_EVENT_DESCRIPTOR* descriptor) {
  _ORVCAM_DEVICE_CONTEXT* context = g_pDeviceContext;
  if (descriptor && descriptor->DeviceExtension) {
    HW_STREAM_REQUEST_BLOCK request{};
    request.HwDeviceExtension = descriptor->DeviceExtension;
    if (auto* named = static_cast<_ORVCAM_DEVICE_CONTEXT*>(
            USBCAMD_AdapterReceivePacket(&request, nullptr, nullptr, FALSE)))
      context = named;
  }
  if (context && context->pCamera) context->pCamera->KsDeviceEnableDisable(descriptor);
  return STATUS_SUCCESS;
}

void OrvCameraDevice::KsDeviceEnableDisable(HW_EVENT_DESCRIPTOR* descriptor) {
  if (descriptor) m_bEventEnabled = descriptor->Enable;
}

// The library calls this after every interrupt report it has written into the event buffer, and with
// STATUS_CANCELLED when the wait ends. Only a report that arrived is looked at: a failed read leaves the
// buffer as it was.
NTSTATUS OrvCameraDevice::DeviceEvent(PVOID, PVOID context, NTSTATUS status) {
  if (context && NT_SUCCESS(status)) static_cast<OrvCameraDevice*>(context)->OnDeviceEvent();
  return status;
}

void OrvCameraDevice::OnDeviceEvent() {
  if (!m_pEventBuffer) return;
  m_bButtonPressed = m_pEventBuffer[0] & 1;
  if (m_nSnapshotMode) {
    if (m_bButtonPressed) {
      m_bButtonPressed = 0;
      InitiateSnapshot(kButtonSnapshotFrames);
    } else if (m_eSnapshotState.load() == eSnapshotIdle) {
      m_bSnapshotArmed = 1;
    }
    return;
  }
  if (m_bButtonPressed && m_bEventEnabled && m_pDeviceContext)
    StreamClassDeviceNotification(SignalMultipleDeviceEvents, m_pDeviceContext->HwDeviceExtension,
                                  &EVENTSETID_VIDCAP_QX_CAMERA, 0);
}

NTSTATUS OrvCameraDevice::InitiateSnapshot(int frames) {
  if (frames < 1) return STATUS_INVALID_PARAMETER;
  if (m_eSnapshotState.load() != eSnapshotIdle || !m_bSnapshotArmed) {
    ORV_TRACE_INFO(
        kCamDevice, "still refused: %s; STATUS_UNSUCCESSFUL",
        m_eSnapshotState.load() != eSnapshotIdle ? "a still is in progress" : "not armed again yet");
    return STATUS_UNSUCCESSFUL;
  }
  m_bSnapshotArmed = 0;
  m_nSnapshotFrames = frames < kMaxSnapshotFrames ? frames : kMaxSnapshotFrames;
  m_eSnapshotState = eSnapshotInitiated;
  return STATUS_SUCCESS;
}

void OrvCameraDevice::EndSnapshotWait() {
  if (m_eSnapshotState.load() == eSnapshotAcquiring && m_pSnapshotEvent)
    KeSetEvent(m_pSnapshotEvent, 0, FALSE);
}

// Waits for the still's frames; the wait also ends when the stream stops (EndSnapshotWait) or after the
// bound. Either way the still is over: idle, and armed for the next.
void OrvCameraDevice::AcquireSnapshot() {
  m_nSnapshotCount = 0;
  LARGE_INTEGER bound;
  bound.QuadPart = -static_cast<LONGLONG>(s_nSnapshotWaitMs) * 10000;
  KeWaitForSingleObject(m_pSnapshotEvent, Executive, KernelMode, FALSE, &bound);
  m_eSnapshotState = eSnapshotIdle;
  m_bSnapshotArmed = 1;
}

void OrvCameraDevice::PerformSnapshotOperation() {
  USBCAMD_INTERFACE* library = LibraryInterface();
  if (!library || !library->USBCAMD_SetIsoPipeState || !m_pSnapshotEvent) {
    ORV_TRACE_WARNING(kCamDevice, "still abandoned: %s",
                      !m_pSnapshotEvent ? "no still event" : "the library interface cannot stop the pipe");
    m_eSnapshotState = eSnapshotIdle;
    return;
  }

  bool failed = false;
  OrvCameraCaptureInfo saved{};
  if (!NT_SUCCESS(GetCaptureInformation(1, &saved)) || !NT_SUCCESS(SetIsoPipeState(USBCAMD_STOP_STREAM)) ||
      !NT_SUCCESS(HandleStopDeviceReading())) {
    failed = true;
  } else {
    SetLED(LEDOff, 1);
    const int savedRatio = m_nCompressionRatio;
    const int savedWidth = m_nWidth & 0xFFFF;
    const int savedHeight = m_nHeight & 0xFFFF;

    SetCompressionRatio(0, 1);
    SetCaptureInformation(1, -1, 0, 0, m_nMaxWidth, m_nMaxHeight, -1, 0);
    m_nWidth = m_nMaxWidth;
    m_nHeight = m_nMaxHeight;
    // Frames counted or a wait ended before this still must not end its wait.
    m_nSnapshotCount = 0;
    KeClearEvent(m_pSnapshotEvent);
    m_eSnapshotState = eSnapshotAcquiring;

    if (!NT_SUCCESS(SetIsoPipeState(USBCAMD_START_STREAM))) {
      failed = true;
    } else {
      AcquireSnapshot();
      if (!NT_SUCCESS(SetIsoPipeState(USBCAMD_STOP_STREAM)) || !NT_SUCCESS(HandleStopDeviceReading())) {
        failed = true;
      } else {
        m_nWidth = savedWidth;
        m_nHeight = savedHeight;
        SetCaptureInformation(1, saved.wWords[1], saved.wWords[2], saved.wWords[3], savedWidth, savedHeight,
                              -1, saved.wWords[7]);
        SetCompressionRatio(savedRatio, 0);
      }
    }
  }
  if (failed) {
    ORV_TRACE_WARNING(kCamDevice,
                      "still failed: a step of stopping, reconfiguring or restarting the camera failed");
    m_eSnapshotState = eSnapshotIdle;
  }
  SetIsoPipeState(USBCAMD_START_STREAM);
  SetLED(LEDOn, 0);
}
