// The device and frame contexts through which every callback of the camera class library reaches the
// driver's objects. Every module of the driver reads them, so this header includes only platform headers and
// names the objects it points to without their definitions.
#pragma once

#include "platform/kernel/kernel.h"
#include "platform/usbcamd/usbcamd.h"

class CameraAdapter;
class OrvCameraDevice;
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
  // This camera's own stream formats, built when its stream information is asked for; they live in the
  // camera's data-range block, so each camera negotiates against its own (null: not built yet).
  PKSDATAFORMAT* StreamFormatsArray;
  ULONG NumberOfFormatArrayEntries;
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
