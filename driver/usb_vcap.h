// The driver frame: entry, request dispatch and the minidriver callbacks of the camera class library.
#pragma once

#include "adapter/adapter_entries.h"
#include "camdevice/device_context.h"
#include "camdevice/usbvc_camdevice.h"
#include "platform/kernel/kernel.h"
#include "platform/ks/ks.h"
#include "platform/usbcamd/usbcamd.h"

// ---- Load, request dispatch and the minidriver callbacks ----
NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);
// The unload routine DriverEntry installs: frees what the driver keeps across cameras.
void ORVCAM_DriverUnload(PDRIVER_OBJECT driverObject);
// Runs the static initialisers (the adapter's property-set table).
void ADAPTER_InitCPP();
// The stream class's device requests, through the camera class library.
void ORVCAM_AdapterReceivePacket(PHW_STREAM_REQUEST_BLOCK srb);
// Obtains the library's interface: versions 0x201/44, 0x200/36, 0x200/40 in this order.
NTSTATUS ORVCAM_CompleteInitialization(PHW_STREAM_REQUEST_BLOCK srb);
// The stream's data and control routines.
void ORVCAM_ReceiveDataPacket(PHW_STREAM_REQUEST_BLOCK srb, PVOID deviceContext, BOOLEAN* completed);
void ORVCAM_ReceiveCtrlPacket(PHW_STREAM_REQUEST_BLOCK srb, PVOID deviceContext, BOOLEAN* completed);
NTSTATUS ORVCAM_Initialize(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
NTSTATUS ORVCAM_UnInitialize(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
// Both the save-state and the restore-state slot: nothing to do.
NTSTATUS ORVCAM_RestoreState(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);

// The two callback tables given to the camera class library.
extern USBCAMD_DEVICE_DATA ORVCAM_DeviceData;
extern USBCAMD_DEVICE_DATA2 ORVCAM_DeviceData2;

// Reads the four one-byte registry settings of the device's driver key into the context.
NTSTATUS ORVCAM_ReadRegistry(PDEVICE_OBJECT physicalDeviceObject, _ORVCAM_DEVICE_CONTEXT* context);
// The camera's own state of the image-processing module (what its image settings and conversions take
// their turn with), for the camera of `deviceContext`; null while the device has no camera.
IspContext* ORVCAM_GetImageProcessing(PVOID deviceContext);
// The device property sets for the stream information: their number in *pCount and their table. Before the
// first choice of the set list, the registry settings of the camera last configured are read again.
const KSPROPERTY_SET* ORVCAM_GetDevicePropertySets(ULONG* pCount);

// Frame callbacks (plain and stream-numbered forms).
NTSTATUS ORVCAM_ProcessRawVideoFrame(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, PVOID frameContext,
                                     PVOID frameBuffer, ULONG frameLength, PVOID rawFrameBuffer,
                                     ULONG rawFrameLength, ULONG numberOfPackets, ULONG* bytesReturned);
NTSTATUS ORVCAM_ProcessRawVideoFrameEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                                       PVOID frameContext, PVOID frameBuffer, ULONG frameLength,
                                       PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG numberOfPackets,
                                       ULONG* bytesReturned, ULONG actualRawFrameLength, ULONG streamNumber);

// The stream's static description; its format count and array are filled when stream information is built.
extern HW_STREAM_INFORMATION _Streams[1];
extern const KSPROPERTY_SET VideoStreamProperties[2];

// Format negotiation.
bool AdapterCompareGUIDsAndFormatSize(const KSDATARANGE* first, const KSDATARANGE* second);
// Both read the formats of the camera the request is for (its device context, once its stream information
// is built), else the stream's static description.
NTSTATUS AdapterFormatFromRange(PHW_STREAM_REQUEST_BLOCK srb);
bool AdapterVerifyFormat(const KSDATAFORMAT* format, int streamNumber,
                         const _ORVCAM_DEVICE_CONTEXT* context = nullptr);
