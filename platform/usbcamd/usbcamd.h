// The camera class library interface the driver calls: the interface record returned by the interface
// query, and the library's exported helpers.
#pragma once

#include "platform/kernel/kernel.h"
#include "platform/ks/ks.h"
#include "platform/usb/usb.h"

using PCOMMAND_COMPLETE_FUNCTION = void (*)(PVOID deviceContext, PVOID commandContext, NTSTATUS status);
// The completion of a device-event wait: the driver's routine returns the status it was given; the library
// does not look at it.
using PDEVICE_EVENT_COMPLETE_FUNCTION = NTSTATUS (*)(PVOID deviceContext, PVOID eventContext,
                                                     NTSTATUS status);

using PFNUSBCAMD_WaitOnDeviceEvent = NTSTATUS (*)(PVOID deviceContext, ULONG pipeIndex, PVOID buffer,
                                                  ULONG bufferLength,
                                                  PDEVICE_EVENT_COMPLETE_FUNCTION eventComplete,
                                                  PVOID eventContext, BOOLEAN loopBack);
using PFNUSBCAMD_BulkReadWrite = NTSTATUS (*)(PVOID deviceContext, USHORT pipeIndex, PVOID buffer,
                                              ULONG bufferLength, PCOMMAND_COMPLETE_FUNCTION commandComplete,
                                              PVOID commandContext);
using PFNUSBCAMD_SetVideoFormat = NTSTATUS (*)(PVOID deviceContext, PHW_STREAM_REQUEST_BLOCK srb);
using PFNUSBCAMD_SetIsoPipeState = NTSTATUS (*)(PVOID deviceContext, ULONG pipeStateFlags);
using PFNUSBCAMD_CancelBulkReadWrite = NTSTATUS (*)(PVOID deviceContext, ULONG pipeIndex);
using PFNUSBCAMD_Reserved = NTSTATUS (*)(PVOID deviceContext);
// The request bracket: takes one 32-bit value and returns one.
using PFNUSBCAMD_RequestBracket = LONG (*)(LONG value);

struct INTERFACE {
  USHORT Size;
  USHORT Version;
  PVOID Context;
  void (*InterfaceReference)(PVOID context);
  void (*InterfaceDereference)(PVOID context);
};

// Version 0x201 of the interface: the published entries and two more. The query names a version by its
// published 32-bit size (44 for 0x201; 36, or 40 with the reserved entry, for 0x200); on this 64-bit build
// the record is larger, so whoever queries must give a buffer of sizeof(USBCAMD_INTERFACE). Entries that the
// version asked for does not carry come back null.
struct USBCAMD_INTERFACE {
  INTERFACE Interface;
  PFNUSBCAMD_WaitOnDeviceEvent USBCAMD_WaitOnDeviceEvent;
  PFNUSBCAMD_BulkReadWrite USBCAMD_BulkReadWrite;
  PFNUSBCAMD_SetVideoFormat USBCAMD_SetVideoFormat;
  PFNUSBCAMD_SetIsoPipeState USBCAMD_SetIsoPipeState;
  PFNUSBCAMD_CancelBulkReadWrite USBCAMD_CancelBulkReadWrite;
  PFNUSBCAMD_Reserved USBCAMD_Reserved;
  PFNUSBCAMD_RequestBracket USBCAMD_RequestBracket;
};

// Sizes of the interface versions as the query names them (their size on the 32-bit platform).
constexpr USHORT USBCAMD_INTERFACE_SIZE_V201 = 44;
constexpr USHORT USBCAMD_INTERFACE_SIZE_V200 = 36;
constexpr USHORT USBCAMD_INTERFACE_SIZE_V200_LONG = 40;

constexpr ULONG USBCAMD_STOP_STREAM = 0x00000001;
constexpr ULONG USBCAMD_START_STREAM = 0x00000000;

constexpr USHORT USBCAMD_VERSION_200 = 0x200;
constexpr USHORT USBCAMD_VERSION_201 = 0x201;

// The interface type of the library's interface query.
extern const GUID GUID_USBCAMD_INTERFACE;

// ---- Callback tables the driver registers ----

// How the library uses a pipe of the interface (USBCAMD_Pipe_Config_Descriptor).
struct USBCAMD_Pipe_Config_Descriptor {
  UCHAR StreamAssociation;
  UCHAR PipeConfigFlags;
};
static_assert(sizeof(USBCAMD_Pipe_Config_Descriptor) == 2, "a pipe configuration entry is two bytes");
constexpr ULONG USBCAMD_VIDEO_STREAM = 0x1;
constexpr ULONG USBCAMD_STILL_STREAM = 0x2;
constexpr ULONG USBCAMD_VIDEO_STILL_STREAM = USBCAMD_VIDEO_STREAM | USBCAMD_STILL_STREAM;
constexpr UCHAR USBCAMD_DATA_PIPE = 0x0001;
constexpr UCHAR USBCAMD_MULTIPLEX_PIPE = 0x0002;
constexpr UCHAR USBCAMD_SYNC_PIPE = 0x0004;
constexpr UCHAR USBCAMD_DONT_CARE_PIPE = 0x0008;

// Packet flags of the version-2 packet callback.
constexpr ULONG USBCAMD_PROCESSPACKETEX_DropFrame = 0x0002;
constexpr ULONG USBCAMD_PROCESSPACKETEX_NextFrameIsStill = 0x0004;
constexpr ULONG USBCAMD_PROCESSPACKETEX_CurrentFrameIsStill = 0x0008;

using PCAM_INITIALIZE_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
using PCAM_CONFIGURE_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                                            USBD_INTERFACE_INFORMATION* interface,
                                            USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor,
                                            PLONG dataPipeIndex, PLONG syncPipeIndex);
using PCAM_CONFIGURE_ROUTINE_EX = NTSTATUS (*)(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                                               USBD_INTERFACE_INFORMATION* interface,
                                               USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor,
                                               ULONG pipeConfigListSize,
                                               USBCAMD_Pipe_Config_Descriptor* pipeConfig,
                                               USB_DEVICE_DESCRIPTOR* deviceDescriptor);
using PCAM_START_CAPTURE_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
using PCAM_START_CAPTURE_ROUTINE_EX = NTSTATUS (*)(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                                                   ULONG streamNumber);
using PCAM_STOP_CAPTURE_ROUTINE = PCAM_START_CAPTURE_ROUTINE;
using PCAM_STOP_CAPTURE_ROUTINE_EX = PCAM_START_CAPTURE_ROUTINE_EX;
using PCAM_ALLOCATE_BW_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                                              PULONG rawFrameLength, PVOID format);
using PCAM_ALLOCATE_BW_ROUTINE_EX = NTSTATUS (*)(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                                                 PULONG rawFrameLength, PVOID format, ULONG streamNumber);
using PCAM_FREE_BW_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
using PCAM_FREE_BW_ROUTINE_EX = NTSTATUS (*)(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                                             ULONG streamNumber);
using PCAM_PROCESS_PACKET_ROUTINE = ULONG (*)(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                                              PVOID currentFrameContext,
                                              USBD_ISO_PACKET_DESCRIPTOR* syncPacket, PVOID syncBuffer,
                                              USBD_ISO_PACKET_DESCRIPTOR* dataPacket, PVOID dataBuffer,
                                              BOOLEAN* frameComplete, BOOLEAN* nextFrameIsStill);
using PCAM_PROCESS_PACKET_ROUTINE_EX = ULONG (*)(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                                                 PVOID currentFrameContext,
                                                 USBD_ISO_PACKET_DESCRIPTOR* syncPacket, PVOID syncBuffer,
                                                 USBD_ISO_PACKET_DESCRIPTOR* dataPacket, PVOID dataBuffer,
                                                 BOOLEAN* frameComplete, PULONG packetFlag,
                                                 PULONG validDataOffset);
using PCAM_NEW_FRAME_ROUTINE = void (*)(PVOID deviceContext, PVOID frameContext);
using PCAM_NEW_FRAME_ROUTINE_EX = void (*)(PVOID deviceContext, PVOID frameContext, ULONG streamNumber,
                                           PULONG frameLength);
using PCAM_PROCESS_RAW_FRAME_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                                                    PVOID frameContext, PVOID frameBuffer, ULONG frameLength,
                                                    PVOID rawFrameBuffer, ULONG rawFrameLength,
                                                    ULONG numberOfPackets, PULONG bytesReturned);
using PCAM_PROCESS_RAW_FRAME_ROUTINE_EX = NTSTATUS (*)(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                                                       PVOID frameContext, PVOID frameBuffer,
                                                       ULONG frameLength, PVOID rawFrameBuffer,
                                                       ULONG rawFrameLength, ULONG numberOfPackets,
                                                       PULONG bytesReturned, ULONG actualRawFrameLength,
                                                       ULONG streamNumber);
using PCAM_STATE_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);

// The first callback table (slot 0 reserved).
struct USBCAMD_DEVICE_DATA {
  ULONG Reserved1;
  PCAM_INITIALIZE_ROUTINE CamInitialize;
  PCAM_INITIALIZE_ROUTINE CamUnInitialize;
  PCAM_PROCESS_PACKET_ROUTINE CamProcessUSBPacket;
  PCAM_NEW_FRAME_ROUTINE CamNewVideoFrame;
  PCAM_PROCESS_RAW_FRAME_ROUTINE CamProcessRawVideoFrame;
  PCAM_START_CAPTURE_ROUTINE CamStartCapture;
  PCAM_STOP_CAPTURE_ROUTINE CamStopCapture;
  PCAM_CONFIGURE_ROUTINE CamConfigure;
  PCAM_STATE_ROUTINE CamSaveState;
  PCAM_STATE_ROUTINE CamRestoreState;
  PCAM_ALLOCATE_BW_ROUTINE CamAllocateBandwidth;
  PCAM_FREE_BW_ROUTINE CamFreeBandwidth;
};

// The version-2 callback table, with stream numbers (slot 0 reserved).
struct USBCAMD_DEVICE_DATA2 {
  ULONG Reserved1;
  PCAM_INITIALIZE_ROUTINE CamInitialize;
  PCAM_INITIALIZE_ROUTINE CamUnInitialize;
  PCAM_PROCESS_PACKET_ROUTINE_EX CamProcessUSBPacketEx;
  PCAM_NEW_FRAME_ROUTINE_EX CamNewVideoFrameEx;
  PCAM_PROCESS_RAW_FRAME_ROUTINE_EX CamProcessRawVideoFrameEx;
  PCAM_START_CAPTURE_ROUTINE_EX CamStartCaptureEx;
  PCAM_STOP_CAPTURE_ROUTINE_EX CamStopCaptureEx;
  PCAM_CONFIGURE_ROUTINE_EX CamConfigureEx;
  PCAM_STATE_ROUTINE CamSaveState;
  PCAM_STATE_ROUTINE CamRestoreState;
  PCAM_ALLOCATE_BW_ROUTINE_EX CamAllocateBandwidthEx;
  PCAM_FREE_BW_ROUTINE_EX CamFreeBandwidthEx;
};

// ---- Library exports ----

// Selects the version-2 callback table for the device of `deviceContext`; returns the library's interface
// version (0x200), or 0 for an unknown device or version.
ULONG USBCAMD_InitializeNewInterface(PVOID deviceContext, PVOID deviceData, ULONG version,
                                     ULONG camControlFlag);

// A vendor request on the default pipe (type vendor, recipient device; IN when `getData`). `bufferLength`
// holds the data length and receives the bytes moved. Synchronous when `commandComplete` is null; with a
// completion routine the request is still carried out at once and the routine called with its status.
NTSTATUS USBCAMD_ControlVendorCommand(PVOID deviceContext, UCHAR request, USHORT value, USHORT index,
                                      PVOID buffer, PULONG bufferLength, BOOLEAN getData,
                                      PCOMMAND_COMPLETE_FUNCTION commandComplete, PVOID commandContext);

// Selects `interface->AlternateSetting` of `interface->InterfaceNumber` on the device and fills the record's
// class codes and pipes from the device's descriptors. The record's Length must leave room for every pipe.
NTSTATUS USBCAMD_SelectAlternateInterface(PVOID deviceContext, USBD_INTERFACE_INFORMATION* interface);

// Reads the first `dataLength` bytes of a registry value of the key. `nameLength` counts the name's bytes
// including the terminating zero. STATUS_SUCCESS when the data were stored.
NTSTATUS USBCAMD_GetRegistryKeyValue(HANDLE handle, const WCHAR* keyNameString, ULONG keyNameStringLength,
                                     PVOID data, ULONG dataLength);

// ---- Registration and the library's handling of the stream class's requests ----

// The driver's device request routine: every device request of the stream class reaches it.
using PADAPTER_RECEIVE_PACKET_ROUTINE = void (*)(PHW_STREAM_REQUEST_BLOCK srb);

// The driver's load: registers the sizes of the device and frame contexts the library allocates for it and
// its device request routine. STATUS_INVALID_PARAMETER without a routine.
NTSTATUS USBCAMD_DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath,
                             ULONG deviceContextSize, ULONG frameContextSize,
                             PADAPTER_RECEIVE_PACKET_ROUTINE receivePacket);

// Returns the driver's device context of the request's device (and its bus device object through
// `deviceObject` when non-null). With a callback table and `needsCompletion` TRUE the library also handles
// the request and completes it; otherwise the request is left to the caller. Null for a request whose device
// the library does not know.
PVOID USBCAMD_AdapterReceivePacket(PHW_STREAM_REQUEST_BLOCK srb, USBCAMD_DEVICE_DATA* deviceData,
                                   PDEVICE_OBJECT* deviceObject, BOOLEAN needsCompletion);
