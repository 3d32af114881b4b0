// The adapter's flat entries: the ones the camera class library calls (configuration, bandwidth, capture
// start and stop, packets and frames) and the ones the driver's dispatch calls (property sets, stream
// requests, the adapter's creation). The adapter object itself is in adapter/usbvc_adapter.h.
#pragma once

#include "camdevice/device_context.h"
#include "platform/kernel/kernel.h"
#include "platform/ks/ks.h"
#include "platform/usbcamd/usbcamd.h"

// The adapter module's static initialiser: fills AdapterPropertyTable from the property-set classes.
void InitAdapterPropertyTable();
// Stores the number of offered sets in *pCount and returns their table. The first call chooses the set list
// from the "PropertySetsID" setting in g_pDeviceContext; the choice holds for the driver's lifetime.
const KSPROPERTY_SET* ADAPTER_GetAdapterPropertyTable(ULONG* pCount);
// Whether the set list is chosen yet.
bool ADAPTER_PropertySetListChosen();
// SRB_GET_DEVICE_PROPERTY and SRB_SET_DEVICE_PROPERTY; returns the request's final Status.
NTSTATUS ADAPTER_PropertyRequest(PHW_STREAM_REQUEST_BLOCK srb, _ORVCAM_DEVICE_CONTEXT* deviceContext);

// Creates (allocate non-zero) or releases (allocate 0) the device context's adapter.
NTSTATUS ADAPTER_AllocateAdapter(_ORVCAM_DEVICE_CONTEXT* context, int allocate);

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

// ---- Interface configuration and bandwidth ----
// How the library uses the interface's pipes: the data pipe of the video stream, and the interrupt pipe.
extern const USBCAMD_Pipe_Config_Descriptor ORVCAM_PipeConfigArray[2];
// Pipe 0's transfer size and the data pipe's index.
constexpr ULONG ORV_MAX_TRANSFER_SIZE = 0x8000;

NTSTATUS ADAPTER_Configure(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                           USBD_INTERFACE_INFORMATION* interface,
                           USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor, PLONG dataPipeIndex,
                           PLONG syncPipeIndex);
NTSTATUS ADAPTER_ConfigureEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                             USBD_INTERFACE_INFORMATION* interface,
                             USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor, ULONG pipeConfigListSize,
                             USBCAMD_Pipe_Config_Descriptor* pipeConfig,
                             USB_DEVICE_DESCRIPTOR* deviceDescriptor);
NTSTATUS ADAPTER_AllocateBandwidth(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, PULONG rawFrameLength,
                                   PVOID format);
NTSTATUS ADAPTER_AllocateBandwidthEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                                     PULONG rawFrameLength, PVOID format, ULONG streamNumber);
NTSTATUS ADAPTER_FreeBandwidth(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
NTSTATUS ADAPTER_FreeBandwidthEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, ULONG streamNumber);
NTSTATUS ORVCAM_StartVideoCapture(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
NTSTATUS ADAPTER_StartVideoCaptureEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, ULONG streamNumber);
NTSTATUS ORVCAM_StopVideoCapture(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
NTSTATUS ADAPTER_StopVideoCaptureEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, ULONG streamNumber);

// Frame callbacks of the camera class library.
ULONG ADAPTER_USBCamDProcessFrame(PVOID deviceContext, PVOID frameContext, PVOID frameBuffer,
                                  ULONG frameLength, PVOID rawFrameBuffer, ULONG rawFrameLength,
                                  ULONG streamNumber);
void ADAPTER_USBCamDNewFrame(PVOID deviceContext, PVOID frameContext);
void ADAPTER_USBCamDNewFrameEx(PVOID deviceContext, PVOID frameContext, ULONG streamNumber,
                               ULONG* frameLength);

// Stream requests from the dispatch; each reports through the request's Status.
void ADAPTER_OpenStream(_ORVCAM_DEVICE_CONTEXT* deviceContext, PHW_STREAM_REQUEST_BLOCK srb);
void ADAPTER_SetStreamState(_ORVCAM_DEVICE_CONTEXT* deviceContext, PHW_STREAM_REQUEST_BLOCK srb);
void ADAPTER_CloseStream(_ORVCAM_DEVICE_CONTEXT* deviceContext, PHW_STREAM_REQUEST_BLOCK srb);
