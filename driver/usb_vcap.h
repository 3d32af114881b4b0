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
