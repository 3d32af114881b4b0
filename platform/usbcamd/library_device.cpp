// The library's device record: creation, the registry that finds it from a device context, the dispatch of
// the two device objects, and the capture session with the isochronous pipe state.
#include "platform/usbcamd/library_device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/trace.h"
#include "platform/usbcamd/library_stream.h"

namespace usbcamd {

namespace {

// Keeps a process-wide list of device records, so that a bare pointer from the driver or the
// stream class can be matched to its record. Each record publishes two device objects: URBs sent
// to the bus object run through HandleUrb to the backend under the control lock, while interface
// queries sent to the class object go to QueryInterface. Capture start, capture stop and pipe
// state changes share two flags under m_pipeLock and reach the driver through one callback helper.
std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

// Never destroyed: a process may end while its cameras' threads still look devices up.
std::vector<Device*>& Registry() {
  static auto* devices = new std::vector<Device*>;
  return *devices;
}

// Steps by two because a device takes two ids: the first gets 1 for its bus object and 2 for its
// class object, the next 3 and 4.
ULONG NextDeviceId() {
  static std::atomic<ULONG> next{1};
  return next.fetch_add(2);
}

}  // namespace

// A stall and a general failure share STATUS_UNSUCCESSFUL, as does a value outside the
// enumeration.
NTSTATUS StatusOfTransfer(usb::TransferStatus status) {
  switch (status) {
    case usb::TransferStatus::kOk:
      return STATUS_SUCCESS;
    case usb::TransferStatus::kTimeout:
      return STATUS_IO_TIMEOUT;
    case usb::TransferStatus::kCancelled:
      return STATUS_CANCELLED;
    case usb::TransferStatus::kNoDevice:
      return STATUS_DEVICE_NOT_CONNECTED;
    case usb::TransferStatus::kStall:
    case usb::TransferStatus::kFailed:
      break;
  }
  return STATUS_UNSUCCESSFUL;
}

const char* TransferStatusName(usb::TransferStatus status) {
  switch (status) {
    case usb::TransferStatus::kOk:
      return "completed";
    case usb::TransferStatus::kStall:
      return "stalled";
    case usb::TransferStatus::kFailed:
      return "failed";
    case usb::TransferStatus::kTimeout:
      return "timed out";
    case usb::TransferStatus::kCancelled:
      return "cancelled";
    case usb::TransferStatus::kNoDevice:
      return "device gone";
  }
  return "unknown transfer status";
}

// A context size of zero still allocates one byte, because calloc may return null for zero bytes
// and FromContext needs a distinct, non-null address. The stream is built before the members
// declared after it, the locks among them, so its constructor must not reach them through the
// pointer it receives.
Device::Device(usb::Backend* backend, ULONG deviceContextSize, ULONG frameContextSize)
    : m_backend(backend),
      m_context(std::calloc(1, deviceContextSize ? deviceContextSize : 1), std::free),
      m_frameContextSize(frameContextSize),
      m_stream(std::make_unique<VideoStream>(this)) {
  ULONG id = NextDeviceId();
  m_busDevice = DEVICE_OBJECT{id, this, &Device::DispatchBus};
  m_classDevice = DEVICE_OBJECT{id + 1, this, &Device::DispatchClass};
  std::lock_guard<std::mutex> guard(RegistryLock());
  // Registered last, so a lookup cannot find a device whose two device objects are still unfilled.
  Registry().push_back(this);
}

// The stream, the event wait and the URB threads end while the locks and callback tables still
// exist. The registry entry goes last, so lookups by those threads still succeed until they
// finish.
Device::~Device() {
  m_stream.reset();
  StopDeviceEventWait();
  std::vector<std::thread> urbThreads;
  {
    std::lock_guard<std::mutex> guard(m_urbLock);
    // The threads are moved out so that m_urbLock is not held while waiting for them. The joins
    // are required: destroying a joinable std::thread terminates the process.
    urbThreads.swap(m_urbThreads);
  }
  for (std::thread& thread : urbThreads) thread.join();
  std::lock_guard<std::mutex> guard(RegistryLock());
  auto& devices = Registry();
  devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
}

// Compares addresses without reading through the argument, so an unknown pointer simply yields
// null. The lock covers only the search; the caller must know that the device outlives its use of
// the result.
Device* Device::FromContext(PVOID deviceContext) {
  if (!deviceContext) return nullptr;
  std::lock_guard<std::mutex> guard(RegistryLock());
  for (Device* device : Registry())
    if (device->m_context.get() == deviceContext) return device;
  return nullptr;
}

Device* Device::FromExtension(PVOID hwDeviceExtension) {
  if (!hwDeviceExtension) return nullptr;
  std::lock_guard<std::mutex> guard(RegistryLock());
  for (Device* device : Registry())
    if (device->Extension() == hwDeviceExtension) return device;
  return nullptr;
}

usb::TransferResult Device::ControlTransfer(const USB_SETUP_PACKET& setup, UCHAR* data) {
  // Held for the whole transfer and shared with HandleUrb. The mutex is not recursive, so code
  // already holding it must not call this method.
  std::lock_guard<std::mutex> guard(m_controlLock);
  return m_backend->ControlTransfer(setup, data);
}

// ---- Requests sent to the device objects ----

NTSTATUS Device::HandleUrb(URB* urb) {
  if (!urb || urb->UrbHeader.Function != URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE) return STATUS_NOT_SUPPORTED;
  URB_CONTROL_DESCRIPTOR_REQUEST& request = urb->UrbControlDescriptorRequest;
  if (!request.TransferBuffer && request.TransferBufferLength != 0) return STATUS_INVALID_PARAMETER;
  // wLength has 16 bits: without this cap a request for 0x10000 bytes would be cast to a length of
  // 0.
  if (request.TransferBufferLength > 0xFFFF) request.TransferBufferLength = 0xFFFF;
  USB_SETUP_PACKET setup{USB_DIR_IN | USB_TYPE_STANDARD | USB_RECIPIENT_DEVICE, USB_REQUEST_GET_DESCRIPTOR,
                         static_cast<USHORT>(request.DescriptorType << 8 | request.Index), request.LanguageId,
                         static_cast<USHORT>(request.TransferBufferLength)};
  usb::TransferResult result{usb::TransferStatus::kFailed, 0};
  if (request.DescriptorType == USB_DEVICE_DESCRIPTOR_TYPE) {
    USB_DEVICE_DESCRIPTOR descriptor{};
    std::lock_guard<std::mutex> guard(m_controlLock);
    result.status = m_backend->GetDeviceDescriptor(&descriptor);
    // A short request gets the front of the descriptor: asking for 8 bytes copies 8, asking for 64
    // copies the 18 that exist.
    result.length = std::min<ULONG>(setup.wLength, sizeof descriptor);
    if (result.status == usb::TransferStatus::kOk)
      std::memcpy(request.TransferBuffer, &descriptor, result.length);
  } else if (request.DescriptorType == USB_CONFIGURATION_DESCRIPTOR_TYPE) {
    std::lock_guard<std::mutex> guard(m_controlLock);
    result =
        m_backend->GetConfigurationDescriptor(static_cast<UCHAR*>(request.TransferBuffer), setup.wLength);
  } else {
    return STATUS_NOT_SUPPORTED;
  }
  // On return the length field holds the bytes delivered, or 0 after a failure.
  request.TransferBufferLength = result.status == usb::TransferStatus::kOk ? result.length : 0;
  // The URB header reports every failed transfer as a stall; only the returned NT status tells
  // them apart. A timeout gives USBD_STATUS_STALL_PID here and STATUS_IO_TIMEOUT as the result.
  request.Hdr.Status =
      result.status == usb::TransferStatus::kOk ? USBD_STATUS_SUCCESS : USBD_STATUS_STALL_PID;
  if (result.status != usb::TransferStatus::kOk)
    ORV_TRACE_WARNING(kUsbcamd, "get descriptor type %u (%u bytes): %s; %s", request.DescriptorType,
                      setup.wLength, TransferStatusName(result.status),
                      NtStatusName(StatusOfTransfer(result.status)));
  return StatusOfTransfer(result.status);
}

NTSTATUS Device::DispatchBus(PDEVICE_OBJECT deviceObject, PIRP irp) {
  auto* device = static_cast<Device*>(deviceObject->Context);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MajorFunction != IRP_MJ_INTERNAL_DEVICE_CONTROL ||
      stack->Parameters.DeviceIoControl.IoControlCode != IOCTL_INTERNAL_USB_SUBMIT_URB) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  auto* urb = static_cast<URB*>(stack->Parameters.Others.Argument1);
  if (device->m_urbsLater) {
    std::lock_guard<std::mutex> guard(device->m_urbLock);
    // The IRP may complete before this dispatch returns, so the sender must keep the URB and IRP
    // valid until completion. Finished threads stay in the list until the destructor joins them.
    device->m_urbThreads.emplace_back([device, urb, irp] {
      irp->IoStatus.Status = device->HandleUrb(urb);
      IoCompleteRequest(irp, IO_NO_INCREMENT);
    });
    return STATUS_PENDING;
  }
  NTSTATUS status = device->HandleUrb(urb);
  // The result is kept in a local because the IRP may no longer be valid once it has been
  // completed.
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS Device::DispatchClass(PDEVICE_OBJECT deviceObject, PIRP irp) {
  auto* device = static_cast<Device*>(deviceObject->Context);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MajorFunction == IRP_MJ_PNP && stack->MinorFunction == IRP_MN_QUERY_INTERFACE) {
    irp->IoStatus.Status = device->QueryInterface(
        stack->Parameters.QueryInterface.InterfaceType, stack->Parameters.QueryInterface.Size,
        stack->Parameters.QueryInterface.Version, stack->Parameters.QueryInterface.Interface);
  } else if (stack->MajorFunction != IRP_MJ_PNP) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  }
  // Other plug-and-play requests keep the status their sender preset.
  NTSTATUS status = irp->IoStatus.Status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// ---- Capture session and isochronous pipe ----

// The driver's start or stop callback of its registered table (version 2 when registered), for stream 0.
NTSTATUS Device::CallCaptureCallback(bool start) {
  PVOID context = DeviceContext();
  // A registered version-2 table decides alone: if its routine is null, the version-1 table is not
  // tried. A missing routine counts as success, so a driver need not supply one. Callers hold
  // m_pipeLock, so a callback that re-enters the capture or pipe methods on the same thread would
  // deadlock.
  if (m_deviceData2) {
    PCAM_START_CAPTURE_ROUTINE_EX routine =
        start ? m_deviceData2->CamStartCaptureEx : m_deviceData2->CamStopCaptureEx;
    return routine ? routine(&m_busDevice, context, 0) : STATUS_SUCCESS;
  }
  if (m_deviceData) {
    PCAM_START_CAPTURE_ROUTINE routine = start ? m_deviceData->CamStartCapture : m_deviceData->CamStopCapture;
    return routine ? routine(&m_busDevice, context) : STATUS_SUCCESS;
  }
  return STATUS_SUCCESS;
}

NTSTATUS Device::StartCapture() {
  std::lock_guard<std::mutex> guard(m_pipeLock);
  // Also returns here when the session runs with its pipe stopped; only SetIsoPipeState restarts
  // that pipe.
  if (m_captureRunning) return STATUS_SUCCESS;
  NTSTATUS status = CallCaptureCallback(true);
  if (!NT_SUCCESS(status)) {
    ORV_TRACE_ERROR(kUsbcamd, "capture start: the driver's start callback failed: %s", NtStatusName(status));
    return status;
  }
  // Set only after the callback succeeded, so a failed start leaves the session idle and can be
  // tried again. The pipe flag is never true without the capture flag.
  m_captureRunning = true;
  m_pipeRunning = true;
  // Resumed after the start callback, so the driver is prepared before packets flow. A session may
  // also run with no pipe attached.
  if (m_dataPipe) m_dataPipe->Resume();
  return status;
}

NTSTATUS Device::StopCapture() {
  std::lock_guard<std::mutex> guard(m_pipeLock);
  if (!m_captureRunning) return STATUS_SUCCESS;
  bool wasRunning = m_pipeRunning;
  m_captureRunning = false;
  m_pipeRunning = false;
  if (!wasRunning) return STATUS_SUCCESS;  // the stop callback already ran when the pipe stopped
  // Pause returns once no packet is with the driver, so the stop callback does not overlap packet
  // processing.
  if (m_dataPipe) m_dataPipe->Pause();
  NTSTATUS status = CallCaptureCallback(false);
  // The session has ended even when the callback fails; its status is only logged and returned.
  if (!NT_SUCCESS(status))
    ORV_TRACE_WARNING(kUsbcamd, "capture stop: the driver's stop callback failed: %s", NtStatusName(status));
  return status;
}

bool Device::CaptureRunning() {
  std::lock_guard<std::mutex> guard(m_pipeLock);
  // Stays true while SetIsoPipeState has the pipe stopped, since the session itself goes on.
  return m_captureRunning;
}

NTSTATUS Device::SetIsoPipeState(ULONG pipeStateFlags) {
  std::lock_guard<std::mutex> guard(m_pipeLock);
  // The stop bit is tested first and wins over a start bit; any value without it is taken as a
  // start.
  if (pipeStateFlags & USBCAMD_STOP_STREAM) {
    if (!m_captureRunning || !m_pipeRunning) return STATUS_SUCCESS;
    m_pipeRunning = false;
    if (m_dataPipe) m_dataPipe->Pause();
    // The pipe has stopped whatever the driver's callback reports.
    CallCaptureCallback(false);
    return STATUS_SUCCESS;
  }
  if (!m_captureRunning) {
    ORV_TRACE_WARNING(kUsbcamd, "pipe start refused: no capture is running; STATUS_UNSUCCESSFUL");
    return STATUS_UNSUCCESSFUL;
  }
  if (m_pipeRunning) return STATUS_SUCCESS;
  NTSTATUS status = CallCaptureCallback(true);
  // A failed restart leaves the session running with its pipe stopped. The restart can be
  // repeated, and a StopCapture at that point returns without calling the stop callback again.
  if (!NT_SUCCESS(status)) {
    ORV_TRACE_ERROR(kUsbcamd, "pipe restart: the driver's start callback failed: %s", NtStatusName(status));
    return status;
  }
  m_pipeRunning = true;
  if (m_dataPipe) m_dataPipe->Resume();
  return status;
}

void Device::AttachDataPipe(DataPipe* pipe) {
  std::lock_guard<std::mutex> guard(m_pipeLock);
  // The pointer is not owned, and null detaches the pipe. The lock keeps it from changing during a
  // Pause or Resume. Attaching does not resume the pipe, even when a capture is already running.
  m_dataPipe = pipe;
}

}  // namespace usbcamd
