// The adapter object and the device and frame contexts through which every callback reaches the driver's
// objects; the adapter's flat entries for the camera class library.
#pragma once

#include <atomic>

#include "camdevice/usbvc_camdevice.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pool_object.h"
#include "platform/usbcamd/usbcamd.h"
#include "stream/usbvc_stream.h"

struct USBD_INTERFACE_INFORMATION;

// One per camera; the library allocates it zero-filled with the size the driver gives at its entry.
struct _ORVCAM_DEVICE_CONTEXT {
  USBD_INTERFACE_INFORMATION* pInterfaceInformation;
  PDEVICE_OBJECT BusDeviceObject;
  PDEVICE_OBJECT ClassDeviceObject;
  PDEVICE_OBJECT PhysicalDeviceObject;
  ULONG ulRawFrameSize;
  ULONG ulUseBulkMode;
  ULONG ulPropertySetsID;
  ULONG ulDisableRGBSupport;
  ULONG ulDisableZoom;
  CameraAdapter* pAdapter;
  OrvCameraDevice* pCamera;
  PVOID HwDeviceExtension;
  USBCAMD_INTERFACE UsbcamdInterface;
  USBCAMD_INTERFACE* pUsbcamdInterface;
};

// One per frame buffer of the library: three 32-bit words.
struct _ORVCAM_FRAME_CONTEXT {
  ULONG ulReserved;
  ULONG ulFrameBytes;
  ULONG ulReserved2;
};
static_assert(sizeof(_ORVCAM_FRAME_CONTEXT) == 12, "frame context is three 32-bit words");

// The device context of the last configuration; the driver serves one camera at a time.
extern _ORVCAM_DEVICE_CONTEXT* g_pDeviceContext;

class CameraAdapter {
 public:
  DECLARE_POOL_ALLOCATION()

  explicit CameraAdapter(OrvCameraDevice* camera);
  virtual ~CameraAdapter();
  CameraAdapter(const CameraAdapter&) = delete;
  CameraAdapter& operator=(const CameraAdapter&) = delete;

  // Destroys the object and returns its block to the pool.
  virtual void _self_delete();

  // Decides how many bytes of an isochronous data packet join the frame and whether it begins a frame.
  void ProcessUSBPacket(_ORVCAM_DEVICE_CONTEXT* deviceContext, _ORVCAM_FRAME_CONTEXT* frameContext,
                        ULONG& length, UCHAR* frameComplete, ULONG* packetFlag);
  // Puts the packet parser back to its state before any packet (capture start).
  void ResetPacketParser();

  VideoOutStream m_VideoOutStream;
  // Packet parser state: the length of the previous packet (-1 before any) and whether the current run
  // of empty packets has already signalled a frame start.
  std::atomic<LONG> m_nLastPacketLength;
  std::atomic<LONG> m_bEmptyRunSignalled;
  OrvCameraDevice* m_pCamera;
};

// Creates (allocate non-zero) or releases (allocate 0) the device context's adapter.
NTSTATUS ADAPTER_AllocateAdapter(_ORVCAM_DEVICE_CONTEXT* context, int allocate);

// Most bytes one frame accepts.
constexpr ULONG ORV_MAX_FRAME_BYTES = 480000;

// Frame starts seen while a dynamic zoom is pending; shared by all cameras (one is served at a time).
extern std::atomic<LONG> s_nZoomFrameStarts;

struct USBD_ISO_PACKET_DESCRIPTOR;

// Packet callbacks of the camera class library: the result is the number of the packet's bytes that join
// the frame.
ULONG ORVCAM_ProcessUSBPacket(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, PVOID currentFrameContext,
                              USBD_ISO_PACKET_DESCRIPTOR* syncPacket, PVOID syncBuffer,
                              USBD_ISO_PACKET_DESCRIPTOR* dataPacket, PVOID dataBuffer,
                              BOOLEAN* frameComplete, BOOLEAN* nextFrameIsStill);
ULONG ADAPTER_ProcessUSBPacketEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                                 PVOID currentFrameContext, USBD_ISO_PACKET_DESCRIPTOR* syncPacket,
                                 PVOID syncBuffer, USBD_ISO_PACKET_DESCRIPTOR* dataPacket, PVOID dataBuffer,
                                 BOOLEAN* frameComplete, ULONG* packetFlag, ULONG* validDataOffset);

// Frame callbacks of the camera class library.
ULONG ADAPTER_USBCamDProcessFrame(PVOID deviceContext, PVOID frameContext, PVOID frameBuffer,
                                  ULONG frameLength, PVOID rawFrameBuffer, ULONG rawFrameLength,
                                  ULONG streamNumber);
void ADAPTER_USBCamDNewFrame(PVOID deviceContext, PVOID frameContext);
void ADAPTER_USBCamDNewFrameEx(PVOID deviceContext, PVOID frameContext, ULONG streamNumber,
                               ULONG* frameLength);
