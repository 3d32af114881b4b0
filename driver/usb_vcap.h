// The driver frame: entry, request dispatch and the minidriver callbacks of the camera class library.
#pragma once

#include "adapter/usbvc_adapter.h"
#include "platform/kernel/kernel.h"

// Reads the four one-byte registry settings of the device's driver key into the context.
NTSTATUS ORVCAM_ReadRegistry(PDEVICE_OBJECT physicalDeviceObject, _ORVCAM_DEVICE_CONTEXT* context);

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
NTSTATUS AdapterFormatFromRange(PHW_STREAM_REQUEST_BLOCK srb);
bool AdapterVerifyFormat(const KSDATAFORMAT* format, int streamNumber);
