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

  VideoOutStream m_VideoOutStream;
  // Packet parser state: the length of the previous packet (-1 before any) and whether the current run
  // of empty packets has already signalled a frame start.
  std::atomic<LONG> m_nLastPacketLength;
  std::atomic<LONG> m_bEmptyRunSignalled;
  OrvCameraDevice* m_pCamera;
};

// Creates (allocate non-zero) or releases (allocate 0) the device context's adapter.
NTSTATUS ADAPTER_AllocateAdapter(_ORVCAM_DEVICE_CONTEXT* context, int allocate);

// Frame callbacks of the camera class library.
ULONG ADAPTER_USBCamDProcessFrame(PVOID deviceContext, PVOID frameContext, PVOID frameBuffer,
                                  ULONG frameLength, PVOID rawFrameBuffer, ULONG rawFrameLength,
                                  ULONG streamNumber);
void ADAPTER_USBCamDNewFrame(PVOID deviceContext, PVOID frameContext);
void ADAPTER_USBCamDNewFrameEx(PVOID deviceContext, PVOID frameContext, ULONG streamNumber,
                               ULONG* frameLength);
