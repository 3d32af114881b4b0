// The vendor command channel: every request to the bridge chip goes through HandleVendorCommand, which drops
// unforced requests while a still or zoom reconfigures the camera, answers the 64-byte block from memory, and
// brackets the pass-through request. The thin senders and the device-descriptor read sit on top.
#include "camdevice/device_context.h"
#include "camdevice/usbvc_camdevice.h"
#include "platform/usbcamd/usbcamd.h"

namespace {

// Reads a capture or image information record; word 0, the record length, is set in the caller's record
// first.
template <typename Record>
NTSTATUS ReadRecord(OrvCameraDevice& camera, UCHAR request, int force, Record* record) {
  constexpr USHORT kBytes = sizeof(Record);
  record->wWords[0] = kBytes;
  tdDevReq devReq{VREQ_TYPE_IN, request, 0, 0, kBytes};
  int inLength = 0;
  int outLength = kBytes;
  return camera.HandleVendorCommand(&devReq, nullptr, inLength, record, outLength, force);
}

// Reads a record, replaces every word from word 1 on whose argument is not -1 by the argument's low 16 bits,
// and writes it back with the length the record's word 0 gives, but never more bytes than the record holds.
// A failed read is returned and nothing is written.
template <typename Record, size_t N>
NTSTATUS UpdateRecord(OrvCameraDevice& camera, UCHAR request, int force, const int (&words)[N]) {
  static_assert(N + 1 == sizeof(Record) / sizeof(USHORT), "one argument per word after the length");
  Record record{};
  NTSTATUS status = ReadRecord(camera, request, force, &record);
  if (!NT_SUCCESS(status)) return status;
  for (size_t i = 0; i < N; ++i)
    if (words[i] != -1) record.wWords[i + 1] = static_cast<USHORT>(words[i]);
  const USHORT length = record.wWords[0] < sizeof(Record) ? record.wWords[0] : sizeof(Record);
  tdDevReq devReq{VREQ_TYPE_OUT, request, 0, 0, length};
  int inLength = length;
  int outLength = 0;
  return camera.HandleVendorCommand(&devReq, &record, inLength, nullptr, outLength, force);
}

}  // namespace

USBCAMD_INTERFACE* OrvCameraDevice::LibraryInterface() const {
  if (!m_pDeviceContext) return nullptr;
  USBCAMD_INTERFACE* library = m_pDeviceContext->pUsbcamdInterface;
  if (!library || library->Interface.Version == 0) return nullptr;
  return library;
}

NTSTATUS OrvCameraDevice::SendVendorCommand(tdDevReq* request, void* buffer, int& length, BOOLEAN in) {
  LONG token = -1;
  USBCAMD_INTERFACE* library = LibraryInterface();
  bool bracketed = !in && request->bRequest == VREQ_EXTENDED && request->wValue == VREQ_EXTENDED_PASS_THROUGH;
  if (bracketed && library && library->USBCAMD_RequestBracket) token = library->USBCAMD_RequestBracket(0);

  ULONG transferLength = static_cast<ULONG>(length);
  NTSTATUS status =
      USBCAMD_ControlVendorCommand(m_pDeviceContext, request->bRequest, request->wValue, request->wIndex,
                                   buffer, &transferLength, in, nullptr, nullptr);
  length = static_cast<int>(transferLength);

  if (token != -1 && library->USBCAMD_RequestBracket) library->USBCAMD_RequestBracket(token);
  return status;
}

NTSTATUS OrvCameraDevice::HandleVendorCommand(tdDevReq* request, void* inBuffer, int& inLength,
                                              void* outBuffer, int& outLength, int force) {
  const BOOLEAN in = (request->bmRequestType & 0x80) != 0;
  if (!force && (m_eZoomState.load() != eZoomIdle || m_eSnapshotState.load() != eSnapshotIdle))
    return STATUS_SUCCESS;
  if (in && request->bRequest == VREQ_CACHED_BLOCK &&
      static_cast<unsigned>(outLength) <= sizeof m_abCachedBlock && inLength != -1) {
    if (outLength > 0) RtlCopyMemory(outBuffer, m_abCachedBlock, static_cast<SIZE_T>(outLength));
    return STATUS_SUCCESS;
  }
  return in ? SendVendorCommand(request, outBuffer, outLength, in)
            : SendVendorCommand(request, inBuffer, inLength, in);
}

// The data stage of a parameter request comes from or lands in `value`: at most its two bytes, low byte
// first. The sensor-register request carries the register number as its value and always two bytes.
NTSTATUS OrvCameraDevice::TransferParameter(int request, USHORT& value, int index, int force, int length,
                                            BOOLEAN in) {
  if (request == VREQ_SENSOR_REGISTER) length = 2;
  if (length < 0) length = 0;
  if (length > 2) length = 2;
  UCHAR data[2] = {static_cast<UCHAR>(value), static_cast<UCHAR>(value >> 8)};
  USHORT wValue = request == VREQ_SENSOR_REGISTER ? static_cast<USHORT>(index) : value;
  tdDevReq devReq{in ? VREQ_TYPE_IN : VREQ_TYPE_OUT, static_cast<UCHAR>(request), wValue, 0,
                  static_cast<USHORT>(length)};
  int none = 0;
  NTSTATUS status = in ? HandleVendorCommand(&devReq, nullptr, none, data, length, force)
                       : HandleVendorCommand(&devReq, data, length, nullptr, none, force);
  if (in) value = static_cast<USHORT>(data[0] | data[1] << 8);
  return status;
}

NTSTATUS OrvCameraDevice::SetParameter(int request, USHORT& value, int index, int force, int length) {
  return TransferParameter(request, value, index, force, length, FALSE);
}

NTSTATUS OrvCameraDevice::GetParameter(int request, USHORT& value, int index, int force, int length) {
  return TransferParameter(request, value, index, force, length, TRUE);
}

NTSTATUS OrvCameraDevice::GetCaptureInformation(int force, OrvCameraCaptureInfo* info) {
  return ReadRecord(*this, VREQ_CAPTURE_INFO, force, info);
}

NTSTATUS OrvCameraDevice::SetCaptureInformation(int force, int word1, int word2, int word3, int word4,
                                                int word5, int word6, int word7) {
  const int words[] = {word1, word2, word3, word4, word5, word6, word7};
  return UpdateRecord<OrvCameraCaptureInfo>(*this, VREQ_CAPTURE_INFO, force, words);
}

NTSTATUS OrvCameraDevice::GetImageInformation(int force, OrvCameraImageInfo* info) {
  return ReadRecord(*this, VREQ_IMAGE_INFO, force, info);
}

NTSTATUS OrvCameraDevice::SetImageInformation(int force, int word1, int word2, int word3, int word4,
                                              int word5, int word6, int word7, int word8, int word9) {
  const int words[] = {word1, word2, word3, word4, word5, word6, word7, word8, word9};
  return UpdateRecord<OrvCameraImageInfo>(*this, VREQ_IMAGE_INFO, force, words);
}

void OrvCameraDevice::VideoFormat(int format) {
  if (format == m_nVideoFormat) return;
  if (NT_SUCCESS(SetCaptureInformation(0, format & 0xFFFF, -1, -1, -1, -1, -1, -1))) m_nVideoFormat = format;
}

// Reading requests go out forced while a still or zoom is being carried out: the library's stop and start
// callbacks around the pipe-state changes send them.
static int ReadingForce(eSnapshotState snapshot, eDynamicZoomState zoom) {
  return snapshot == eSnapshotPending || snapshot == eSnapshotAcquiring || zoom == eZoomPending;
}

NTSTATUS OrvCameraDevice::HandleStartDeviceReading() {
  if (m_bReading) return STATUS_SUCCESS;
  USHORT start = 1;
  NTSTATUS status =
      SetParameter(VREQ_READING, start, 0, ReadingForce(m_eSnapshotState.load(), m_eZoomState.load()), 0);
  m_bReading = status == STATUS_SUCCESS;
  return status;
}

NTSTATUS OrvCameraDevice::HandleStopDeviceReading() {
  // A still waiting for frames while the stream stops under it gets none: end its wait.
  EndSnapshotWait();
  if (!m_bReading) return STATUS_SUCCESS;
  USHORT stop = 0;
  NTSTATUS status =
      SetParameter(VREQ_READING, stop, 0, ReadingForce(m_eSnapshotState.load(), m_eZoomState.load()), 0);
  if (status == STATUS_SUCCESS) m_bReading = 0;
  return status;
}

void OrvCameraDevice::SetLED(LEDPosition position, int force) {
  if (position == LEDOff)
    m_nLEDState = 0;
  else if (position == LEDOn)
    m_nLEDState = 1;
  else if (position == LEDToggle)
    m_nLEDState = m_nLEDState ? 0 : 1;
  USHORT state = static_cast<USHORT>(m_nLEDState.load());
  SetParameter(VREQ_LED, state, 0, force, 0);
}

NTSTATUS OrvCameraDevice::GetDeviceDescriptor(USB_DEVICE_DESCRIPTOR* descriptor) {
  if (!descriptor) return STATUS_INVALID_PARAMETER;
  URB urb{};
  UsbBuildGetDescriptorRequest(&urb, sizeof(URB_CONTROL_DESCRIPTOR_REQUEST), USB_DEVICE_DESCRIPTOR_TYPE, 0, 0,
                               descriptor, nullptr, sizeof(USB_DEVICE_DESCRIPTOR), nullptr);
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  IO_STATUS_BLOCK ioStatus{};
  PDEVICE_OBJECT busDevice = m_pDeviceContext ? m_pDeviceContext->BusDeviceObject : nullptr;
  PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, busDevice, nullptr, 0, nullptr, 0,
                                           TRUE, &event, &ioStatus);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &urb;
  NTSTATUS status = IofCallDriver(busDevice, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    status = ioStatus.Status;
  }
  return status;
}

int OrvCameraDevice::GetConfigDescriptor(UCHAR*, ULONG& length) { return static_cast<int>(length); }
