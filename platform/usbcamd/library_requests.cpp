// The library's side of the stream class's requests: the driver's registration, the device requests the
// driver hands over (initialisation with the configuration of the device, stream information, open, close,
// un-initialisation) and the stream requests that reach the library after the driver's stream routines.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/kernel/trace.h"
#include "platform/kernel/work_queue.h"
#include "platform/ks/srb_names.h"
#include "platform/streamclass/streamclass.h"
#include "platform/usbcamd/library_stream.h"

namespace usbcamd {

namespace {

// Carries the stream class's requests between the driver and the library. USBCAMD_DriverEntry
// records the driver's receive routine, ReceiveDevicePacket passes device requests to it, and the
// driver hands them back through USBCAMD_AdapterReceivePacket to be carried out and completed.
// Stream requests go first to the routine the driver set on the stream object, and the library
// handles those it did not complete. The registration is one per process and is read and replaced
// under a single lock.
std::mutex& RegistrationLock() {
  static std::mutex lock;
  return lock;
}

// Returns a reference to the shared record, so callers hold RegistrationLock() for as long as they
// use it.
Registration& TheRegistration() {
  static Registration registration;
  return registration;
}

void CompleteDeviceRequest(PHW_STREAM_REQUEST_BLOCK srb, NTSTATUS status) {
  // The status has to be in place before the notification, which gives the request back to the
  // stream class.
  srb->Status = status;
  StreamClassDeviceNotification(DeviceRequestComplete, srb->HwDeviceExtension, srb);
}

// The first interface of a configuration descriptor and the most endpoints any of its settings has. A
// descriptor too short for its length, or one running past the end, ends the walk.
struct InterfaceShape {
  bool found = false;
  UCHAR number = 0;
  // The largest count over the alternate settings, so that one record can hold whichever setting
  // is chosen later.
  ULONG maxPipes = 0;
};

// Endpoints are counted per setting and the highest count is kept. If interface 0 has settings
// with 0, 1 and 2 endpoints and interface 1 has 4, the result is number 0 with maxPipes 2.
InterfaceShape FindFirstInterface(const std::vector<UCHAR>& bytes) {
  InterfaceShape shape;
  ULONG pipes = 0;
  bool inFirst = false;
  for (size_t offset = 0; offset + 2 <= bytes.size();) {
    const UCHAR length = bytes[offset];
    const UCHAR type = bytes[offset + 1];
    // A length of 0 would keep the walk on the same offset for ever, and one past the end would
    // read outside the buffer.
    if (length < 2 || offset + length > bytes.size()) break;
    // An interface descriptor shorter than its structure is stepped over without being read, and
    // the current interface stays as it was.
    if (type == USB_INTERFACE_DESCRIPTOR_TYPE && length >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
      const auto* interface = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(bytes.data() + offset);
      if (!shape.found) {
        shape.found = true;
        shape.number = interface->bInterfaceNumber;
      }
      // Alternate settings repeat the interface number, so each setting of the first interface
      // counts again from zero, while endpoints of other interfaces are ignored.
      inFirst = interface->bInterfaceNumber == shape.number;
      pipes = 0;
    } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && inFirst) {
      ++pipes;
      if (pipes > shape.maxPipes) shape.maxPipes = pipes;
    }
    offset += length;
  }
  return shape;
}

}  // namespace

// Returns a copy, so the caller can run the driver's routine without holding the lock.
Registration DriverRegistration() {
  std::lock_guard<std::mutex> guard(RegistrationLock());
  return TheRegistration();
}

void ResetDriverRegistration() {
  std::lock_guard<std::mutex> guard(RegistrationLock());
  TheRegistration() = Registration{};
}

void ReceiveDevicePacket(PHW_STREAM_REQUEST_BLOCK srb) {
  PADAPTER_RECEIVE_PACKET_ROUTINE routine = DriverRegistration().receivePacket;
  if (!srb) return;
  // With no driver registered nobody else would complete the request, so it is ended here.
  if (!routine) {
    CompleteDeviceRequest(srb, STATUS_INVALID_DEVICE_REQUEST);
    return;
  }
  routine(srb);
}

void ReceiveStreamPacket(PHW_STREAM_REQUEST_BLOCK srb) {
  if (!srb) return;
  Device* device = Device::FromExtension(srb->HwDeviceExtension);
  if (!device) {
    CompleteStreamRequest(srb, STATUS_INVALID_DEVICE_REQUEST);
    return;
  }
  device->ReceiveStreamRequest(srb);
}

// ---- Initialisation: the configuration of the device through the driver ----

NTSTATUS Device::Configure() {
  USB_DEVICE_DESCRIPTOR deviceDescriptor{};
  // The descriptor's total length is a 16-bit field, so this buffer holds the longest one
  // possible.
  std::vector<UCHAR> configuration(0xFFFF);
  usb::TransferResult read{usb::TransferStatus::kOk, 0};
  {
    // The lock covers just the two descriptor reads and is given up before any driver callback
    // runs.
    std::lock_guard<std::mutex> guard(m_controlLock);
    usb::TransferStatus status = m_backend->GetDeviceDescriptor(&deviceDescriptor);
    if (status != usb::TransferStatus::kOk) {
      ORV_TRACE_ERROR(kUsbcamd, "device initialisation: device descriptor read %s; %s",
                      TransferStatusName(status), NtStatusName(StatusOfTransfer(status)));
      return StatusOfTransfer(status);
    }
    read = m_backend->GetConfigurationDescriptor(configuration.data(), 0xFFFF);
  }
  if (read.status != usb::TransferStatus::kOk) {
    ORV_TRACE_ERROR(kUsbcamd, "device initialisation: configuration descriptor read %s; %s",
                    TransferStatusName(read.status), NtStatusName(StatusOfTransfer(read.status)));
    return StatusOfTransfer(read.status);
  }
  // Exactly the bytes that arrived, in a block of their size: nothing past them can be read unnoticed.
  configuration = std::vector<UCHAR>(
      configuration.begin(), configuration.begin() + std::min<size_t>(read.length, configuration.size()));
  // Must come before wTotalLength is read, since that field lies inside this header.
  if (configuration.size() < sizeof(USB_CONFIGURATION_DESCRIPTOR)) {
    ORV_TRACE_ERROR(kUsbcamd,
                    "device initialisation: configuration descriptor of %zu bytes is too short; "
                    "STATUS_UNSUCCESSFUL",
                    configuration.size());
    return STATUS_UNSUCCESSFUL;
  }
  // The driver walks the descriptor up to the total length it announces, and is never told how many bytes
  // came: like the USB stack, the library hands over only a whole descriptor.
  const USHORT totalLength =
      reinterpret_cast<const USB_CONFIGURATION_DESCRIPTOR*>(configuration.data())->wTotalLength;
  // If 200 bytes are announced and 150 came, initialisation fails; bytes beyond the announced
  // total are accepted.
  if (configuration.size() < totalLength) {
    ORV_TRACE_ERROR(
        kUsbcamd,
        "device initialisation: configuration descriptor announces %u bytes but the device sent %zu; "
        "STATUS_UNSUCCESSFUL",
        totalLength, configuration.size());
    return STATUS_UNSUCCESSFUL;
  }

  InterfaceShape shape = FindFirstInterface(configuration);
  if (!shape.found) {
    ORV_TRACE_ERROR(kUsbcamd,
                    "device initialisation: no interface in the %zu-byte configuration descriptor; "
                    "STATUS_UNSUCCESSFUL",
                    configuration.size());
    return STATUS_UNSUCCESSFUL;
  }
  // Sized for the setting with the most endpoints, so the driver can switch settings within the
  // same record. The interface pointer below points into this vector, which must not be resized
  // while the pointer is in use.
  m_interfaceRecord.assign(GET_USBD_INTERFACE_SIZE(shape.maxPipes), 0);
  auto* interface = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(m_interfaceRecord.data());
  interface->Length = static_cast<USHORT>(m_interfaceRecord.size());
  interface->InterfaceNumber = shape.number;
  interface->AlternateSetting = 0;
  NTSTATUS status = USBCAMD_SelectAlternateInterface(DeviceContext(), interface);
  if (!NT_SUCCESS(status)) {
    ORV_TRACE_ERROR(kUsbcamd, "device initialisation: select setting 0: %s", NtStatusName(status));
    return status;
  }

  // The descriptors are local to this function: a driver that needs them after its callback
  // returns has to copy them.
  status = CallConfigure(interface, reinterpret_cast<USB_CONFIGURATION_DESCRIPTOR*>(configuration.data()),
                         &deviceDescriptor);
  if (!NT_SUCCESS(status)) {
    ORV_TRACE_ERROR(kUsbcamd, "device initialisation: the driver's configure callback failed: %s",
                    NtStatusName(status));
    return status;
  }
  // The driver leaves the setting to configure with in the record.
  status = USBCAMD_SelectAlternateInterface(DeviceContext(), interface);
  if (!NT_SUCCESS(status)) {
    ORV_TRACE_ERROR(kUsbcamd, "device initialisation: select setting %u the driver chose: %s",
                    interface->AlternateSetting, NtStatusName(status));
    return status;
  }

  // The second form of the device data wins whenever it is set, even if its routine is null; the
  // first form is consulted only without it. With no routine to call, initialisation succeeds.
  PCAM_INITIALIZE_ROUTINE initialize = m_deviceData2  ? m_deviceData2->CamInitialize
                                       : m_deviceData ? m_deviceData->CamInitialize
                                                      : nullptr;
  return initialize ? initialize(&m_busDevice, DeviceContext()) : STATUS_SUCCESS;
}

// Streaming ends and the driver's work items have run before the driver releases the camera.
NTSTATUS Device::Uninitialize() {
  // The stream closes first, so its reads are ended before the waits below and before the driver's
  // release routine.
  m_stream->Close();
  StopDeviceEventWait();
  // On a worker thread, waiting for the queue to go idle would mean waiting for this very work
  // item.
  if (!workqueue::OnWorkerThread()) workqueue::WaitIdle();
  PCAM_INITIALIZE_ROUTINE release = m_deviceData2  ? m_deviceData2->CamUnInitialize
                                    : m_deviceData ? m_deviceData->CamUnInitialize
                                                   : nullptr;
  return release ? release(&m_busDevice, DeviceContext()) : STATUS_SUCCESS;
}

// Every command, known or not, ends in the single completion at the bottom, so a case only sets
// the status and must not complete the request itself.
void Device::HandleDeviceRequest(PHW_STREAM_REQUEST_BLOCK srb, const USBCAMD_DEVICE_DATA* deviceData) {
  NTSTATUS status = STATUS_SUCCESS;
  switch (srb->Command) {
    case SRB_INITIALIZE_DEVICE:
      // Stored before Configure(), which looks up the driver's initialise routine there.
      if (deviceData) SetDeviceData(deviceData);
      status = Configure();
      break;
    case SRB_GET_STREAM_INFO:
      if (srb->CommandData.StreamBuffer)
        srb->CommandData.StreamBuffer->StreamHeader.SizeOfHwStreamInformation = sizeof(HW_STREAM_INFORMATION);
      break;
    case SRB_OPEN_STREAM:
      // A failure the driver reported while opening stands; the stream is not opened.
      status = NT_SUCCESS(srb->Status) ? m_stream->Open(srb->StreamObject, srb->CommandData.OpenFormat)
                                       : srb->Status;
      break;
    case SRB_CLOSE_STREAM:
      m_stream->Close();
      break;
    case SRB_UNINITIALIZE_DEVICE:
      status = Uninitialize();
      break;
    case SRB_SURPRISE_REMOVAL:
      // Only the state changes: the stream object stays known until the close request arrives.
      m_stream->SetState(KSSTATE_STOP);
      break;
    // These need no work from the library and complete with success.
    case SRB_CHANGE_POWER_STATE:
    case SRB_OPEN_DEVICE_INSTANCE:
    case SRB_CLOSE_DEVICE_INSTANCE:
    case SRB_PAGING_OUT_DRIVER:
      break;
    default:
      status = STATUS_NOT_IMPLEMENTED;
      break;
  }
  if (!NT_SUCCESS(status))
    ORV_TRACE_ERROR(kUsbcamd, "device request %s: %s", SrbCommandName(srb->Command), NtStatusName(status));
  CompleteDeviceRequest(srb, status);
}

// ---- Stream requests ----

void Device::ReceiveStreamRequest(PHW_STREAM_REQUEST_BLOCK srb) {
  HW_STREAM_OBJECT* object = srb->StreamObject;
  // The null test is needed on its own: with no stream open, the library's stream object is null
  // too and would compare equal.
  if (!object || object != m_stream->StreamObject()) {
    CompleteStreamRequest(srb, STATUS_INVALID_DEVICE_REQUEST);
    return;
  }
  const bool data = srb->Command == SRB_READ_DATA || srb->Command == SRB_WRITE_DATA;
  PHW_RECEIVE_STREAM_PACKET routine = data ? object->ReceiveDataPacket : object->ReceiveControlPacket;
  BOOLEAN completed = FALSE;
  // The routine may complete the request or leave it with a status. Once it reports completion,
  // the request must not be touched again.
  if (routine) routine(srb, DeviceContext(), &completed);
  if (completed) return;  // the driver completes the request itself
  if (data)
    HandleStreamData(srb);
  else
    HandleStreamControl(srb);
}

void Device::HandleStreamControl(PHW_STREAM_REQUEST_BLOCK srb) {
  switch (srb->Command) {
    case SRB_SET_STREAM_STATE:
      // A failure the driver reported stands; the library then changes nothing.
      CompleteStreamRequest(
          srb, NT_SUCCESS(srb->Status) ? m_stream->SetState(srb->CommandData.StreamState) : srb->Status);
      return;
    case SRB_GET_STREAM_STATE:
      // Reports the library's own state, whatever status the driver left in the request.
      srb->CommandData.StreamState = m_stream->State();
      CompleteStreamRequest(srb, STATUS_SUCCESS);
      return;
    case SRB_GET_STREAM_PROPERTY:
      // Completing the request is left to GetProperty, as it is to Read for data requests.
      m_stream->GetProperty(srb);
      return;
    default:
      CompleteStreamRequest(srb, STATUS_NOT_IMPLEMENTED);
      return;
  }
}

void Device::HandleStreamData(PHW_STREAM_REQUEST_BLOCK srb) {
  // Data flows only from the camera to the application, so write requests end here.
  if (srb->Command != SRB_READ_DATA) {
    CompleteStreamRequest(srb, STATUS_NOT_IMPLEMENTED);
    return;
  }
  m_stream->Read(srb);
}

}  // namespace usbcamd

NTSTATUS USBCAMD_DriverEntry(PDRIVER_OBJECT, PUNICODE_STRING, ULONG deviceContextSize, ULONG frameContextSize,
                             PADAPTER_RECEIVE_PACKET_ROUTINE receivePacket) {
  // A refused call leaves an earlier registration in place; an accepted one replaces it whole.
  if (!receivePacket) return STATUS_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(usbcamd::RegistrationLock());
  usbcamd::TheRegistration() = usbcamd::Registration{deviceContextSize, frameContextSize, receivePacket};
  return STATUS_SUCCESS;
}

// Returns the driver's context for the request's device, or null when there is none. Without
// deviceData or needsCompletion it is a pure lookup, and the request stays the caller's to
// complete.
PVOID USBCAMD_AdapterReceivePacket(PHW_STREAM_REQUEST_BLOCK srb, USBCAMD_DEVICE_DATA* deviceData,
                                   PDEVICE_OBJECT* deviceObject, BOOLEAN needsCompletion) {
  usbcamd::Device* device = srb ? usbcamd::Device::FromExtension(srb->HwDeviceExtension) : nullptr;
  if (!device) return nullptr;
  if (deviceObject) *deviceObject = device->BusDeviceObject();
  // Fetched before the request is handled, because handling completes it and neither it nor the
  // device is consulted afterwards.
  PVOID context = device->DeviceContext();
  if (deviceData && needsCompletion) device->HandleDeviceRequest(srb, deviceData);
  return context;
}
