// The camera class library's record of one camera: the device objects the driver talks to, the USB backend
// underneath, the driver's device context and callback tables, the isochronous pipe state and the wait on
// the interrupt pipe. A host (the stream class stand-in, a test) creates one per backend.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/usb/backend.h"
#include "platform/usbcamd/usbcamd.h"

namespace usbcamd {

// The data pipe's pump, provided by the streaming side of the library: paused and resumed around a
// reconfiguration of the stream. Pause returns once no packet is being handed to the driver.
class DataPipe {
 public:
  virtual ~DataPipe() = default;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
};

class Device {
 public:
  // The device context is allocated zero-filled with `deviceContextSize` bytes.
  Device(usb::Backend* backend, ULONG deviceContextSize);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // The library's device for a device context handed to the driver; null for any other pointer.
  static Device* FromContext(PVOID deviceContext);

  PVOID DeviceContext() { return m_context.get(); }
  usb::Backend* Backend() const { return m_backend; }
  // The USB device below the driver: URBs sent here reach the backend.
  PDEVICE_OBJECT BusDeviceObject() { return &m_busDevice; }
  // The device the driver's interface query is sent to.
  PDEVICE_OBJECT ClassDeviceObject() { return &m_classDevice; }

  // The driver's callback tables: version 1 given with the initialisation request, version 2 through
  // USBCAMD_InitializeNewInterface. When both are registered the version-2 table is used.
  void SetDeviceData(const USBCAMD_DEVICE_DATA* data) { m_deviceData = data; }
  void SetDeviceData2(const USBCAMD_DEVICE_DATA2* data) { m_deviceData2 = data; }
  const USBCAMD_DEVICE_DATA* DeviceData() const { return m_deviceData; }
  const USBCAMD_DEVICE_DATA2* DeviceData2() const { return m_deviceData2; }

  // ---- Capture and the isochronous pipe ----
  // Begins a capture session: the driver's start callback, then the data pipe runs. Ends it: the data pipe
  // pauses, then the driver's stop callback. Each returns the callback's status.
  NTSTATUS StartCapture();
  NTSTATUS StopCapture();
  bool CaptureRunning();
  // USBCAMD_SetIsoPipeState: within a capture session, USBCAMD_STOP_STREAM pauses the data pipe and calls
  // the driver's stop callback (the pipe is stopped whatever the callback returns); USBCAMD_START_STREAM
  // calls the start callback and, when it succeeds, resumes the pipe, else returns its failure. Stopping a
  // stopped pipe does nothing; restarting with no capture session fails.
  NTSTATUS SetIsoPipeState(ULONG pipeStateFlags);
  void AttachDataPipe(DataPipe* pipe);

  // ---- The interrupt pipe ----
  NTSTATUS WaitOnDeviceEvent(ULONG pipeIndex, PVOID buffer, ULONG bufferLength,
                             PDEVICE_EVENT_COMPLETE_FUNCTION eventComplete, PVOID eventContext,
                             BOOLEAN loopBack);
  NTSTATUS CancelBulkReadWrite(ULONG pipeIndex);
  bool DeviceEventWaitActive();

  // ---- The interface query ----
  // Which (version, size) forms of the interface the query answers; all three by default.
  void OfferInterfaces(bool v201Size44, bool v200Size36, bool v200Size40);
  NTSTATUS QueryInterface(const GUID* interfaceType, USHORT size, USHORT version, INTERFACE* interface) const;

  // ---- Requests down the stack ----
  // Vendor and descriptor requests of the default pipe, one at a time.
  usb::TransferResult ControlTransfer(const USB_SETUP_PACKET& setup, UCHAR* data);
  // When set, the bus device answers URBs from another thread and its dispatch returns STATUS_PENDING.
  void CompleteUrbsLater(bool later) { m_urbsLater = later; }

 private:
  static NTSTATUS DispatchBus(PDEVICE_OBJECT device, PIRP irp);
  static NTSTATUS DispatchClass(PDEVICE_OBJECT device, PIRP irp);
  NTSTATUS HandleUrb(URB* urb);
  NTSTATUS CallCaptureCallback(bool start);
  void StopDeviceEventWait();
  void RunDeviceEventWait(ULONG pipeIndex, PVOID buffer, ULONG bufferLength,
                          PDEVICE_EVENT_COMPLETE_FUNCTION eventComplete, PVOID eventContext,
                          BOOLEAN loopBack);

  usb::Backend* m_backend;
  // Zero-filled, aligned for any type.
  std::unique_ptr<void, void (*)(void*)> m_context;
  DEVICE_OBJECT m_busDevice{};
  DEVICE_OBJECT m_classDevice{};
  const USBCAMD_DEVICE_DATA* m_deviceData = nullptr;
  const USBCAMD_DEVICE_DATA2* m_deviceData2 = nullptr;

  std::mutex m_controlLock;  // the default pipe carries one request at a time

  std::mutex m_pipeLock;  // capture session and pipe state, held across the driver's start and stop callbacks
  bool m_captureRunning = false;
  bool m_pipeRunning = false;
  DataPipe* m_dataPipe = nullptr;

  std::mutex m_eventLock;  // the device-event wait
  std::thread m_eventThread;
  bool m_eventActive = false;
  ULONG m_eventPipe = 0;
  std::atomic<bool> m_eventStop{false};

  bool m_offer201 = true, m_offer200Short = true, m_offer200Long = true;

  std::atomic<bool> m_urbsLater{false};
  std::mutex m_urbLock;
  std::vector<std::thread> m_urbThreads;
};

// The NT status of a transfer's ending.
NTSTATUS StatusOfTransfer(usb::TransferStatus status);

// ---- The request bracket (second added entry of the version-0x201 interface) ----
// Opening (value 0) returns a token; closing takes it back. Tests read the balance and may make the entry
// refuse (it then returns -1).
LONG OpenRequestBrackets();
ULONG RequestBracketCalls();
void RefuseRequestBrackets(bool refuse);
void ResetRequestBrackets();

}  // namespace usbcamd
