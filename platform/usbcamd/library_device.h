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

class VideoStream;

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
  // The device context is allocated zero-filled with `deviceContextSize` bytes; each frame buffer gets a
  // zero-filled frame context of `frameContextSize` bytes.
  Device(usb::Backend* backend, ULONG deviceContextSize, ULONG frameContextSize = 0);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // The library's device for a device context handed to the driver; null for any other pointer.
  static Device* FromContext(PVOID deviceContext);
  // The library's device for the stream class's device extension of a request; null for any other pointer.
  static Device* FromExtension(PVOID hwDeviceExtension);

  // What the stream class knows the device by: requests carry it in HwDeviceExtension.
  PVOID Extension() { return this; }
  ULONG FrameContextSize() const { return m_frameContextSize; }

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

  // ---- The driver's callbacks (the version-2 table when registered) ----
  // Called for every packet: defined below, so that the pump's loop takes it in.
  ULONG CallProcessPacket(PVOID frameContext, USBD_ISO_PACKET_DESCRIPTOR* packet, PVOID buffer,
                          BOOLEAN* frameComplete, ULONG* validDataOffset);
  void CallNewFrame(PVOID frameContext);
  // The byte count the driver returned for the application's buffer.
  ULONG CallProcessFrame(PVOID frameContext, PVOID frameBuffer, ULONG frameLength, PVOID rawFrame,
                         ULONG rawFrameLength, ULONG packets, ULONG actualRawFrameLength);
  NTSTATUS AllocateBandwidth(ULONG* rawFrameLength, PVOID format);
  NTSTATUS FreeBandwidth();

  // ---- Requests of the stream class that the library handles ----
  // A device request the driver handed over with completion by the library: handled and completed.
  void HandleDeviceRequest(PHW_STREAM_REQUEST_BLOCK srb, const USBCAMD_DEVICE_DATA* deviceData);
  // A stream request: the driver's stream routine first, then the library unless the driver completed it.
  void ReceiveStreamRequest(PHW_STREAM_REQUEST_BLOCK srb);
  VideoStream& Stream() { return *m_stream; }

  // The device went away (the data pipe said so): streaming has ended.
  void MarkGone() { m_gone = true; }
  bool Gone() const { return m_gone; }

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
  NTSTATUS Configure();
  NTSTATUS CallConfigure(USBD_INTERFACE_INFORMATION* interface, USB_CONFIGURATION_DESCRIPTOR* configuration,
                         USB_DEVICE_DESCRIPTOR* deviceDescriptor);
  NTSTATUS Uninitialize();
  void HandleStreamControl(PHW_STREAM_REQUEST_BLOCK srb);
  void HandleStreamData(PHW_STREAM_REQUEST_BLOCK srb);
  void StopDeviceEventWait();
  void RunDeviceEventWait(ULONG pipeIndex, PVOID buffer, ULONG bufferLength,
                          PDEVICE_EVENT_COMPLETE_FUNCTION eventComplete, PVOID eventContext,
                          BOOLEAN loopBack);

  usb::Backend* m_backend;
  // Zero-filled, aligned for any type.
  std::unique_ptr<void, void (*)(void*)> m_context;
  ULONG m_frameContextSize;
  std::vector<UCHAR> m_interfaceRecord;  // the interface information given to the driver at configuration
  std::unique_ptr<VideoStream> m_stream;
  std::atomic<bool> m_gone{false};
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

inline ULONG Device::CallProcessPacket(PVOID frameContext, USBD_ISO_PACKET_DESCRIPTOR* packet, PVOID buffer,
                                       BOOLEAN* frameComplete, ULONG* validDataOffset) {
  PVOID context = DeviceContext();
  if (m_deviceData2) {
    if (!m_deviceData2->CamProcessUSBPacketEx) return 0;
    ULONG packetFlag = 0;
    return m_deviceData2->CamProcessUSBPacketEx(&m_busDevice, context, frameContext, nullptr, nullptr, packet,
                                                buffer, frameComplete, &packetFlag, validDataOffset);
  }
  if (!m_deviceData || !m_deviceData->CamProcessUSBPacket) return 0;
  BOOLEAN nextFrameIsStill = FALSE;
  return m_deviceData->CamProcessUSBPacket(&m_busDevice, context, frameContext, nullptr, nullptr, packet,
                                           buffer, frameComplete, &nextFrameIsStill);
}

// The driver's registration with the library (USBCAMD_DriverEntry); the routine is null before it.
struct Registration {
  ULONG deviceContextSize = 0;
  ULONG frameContextSize = 0;
  PADAPTER_RECEIVE_PACKET_ROUTINE receivePacket = nullptr;
};
Registration DriverRegistration();
void ResetDriverRegistration();

// The stream class's entries into the library: a device request goes to the driver's registered routine, a
// stream request to the stream routines the driver set at open and then to the library.
void ReceiveDevicePacket(PHW_STREAM_REQUEST_BLOCK srb);
void ReceiveStreamPacket(PHW_STREAM_REQUEST_BLOCK srb);

// The NT status of a transfer's ending.
NTSTATUS StatusOfTransfer(usb::TransferStatus status);
// How a transfer ended, in words ("stalled"), for diagnostics.
const char* TransferStatusName(usb::TransferStatus status);

// ---- The request bracket (second added entry of the version-0x201 interface) ----
// Opening (value 0) returns a token; closing takes it back. Tests read the balance and may make the entry
// refuse (it then returns -1).
LONG OpenRequestBrackets();
ULONG RequestBracketCalls();
void RefuseRequestBrackets(bool refuse);
void ResetRequestBrackets();

}  // namespace usbcamd
