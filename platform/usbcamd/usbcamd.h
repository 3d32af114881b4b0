// The camera class library interface the driver calls: the interface record returned by the interface
// query, and the library's exported helpers.
#pragma once

#include "platform/kernel/kernel.h"
#include "platform/ks/ks.h"

using PCOMMAND_COMPLETE_FUNCTION = void (*)(PVOID deviceContext, PVOID commandContext, NTSTATUS status);

using PFNUSBCAMD_WaitOnDeviceEvent = NTSTATUS (*)(PVOID deviceContext, ULONG pipeIndex, PVOID buffer,
                                                  ULONG bufferLength,
                                                  PCOMMAND_COMPLETE_FUNCTION eventComplete,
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

// Version 0x201 of the interface: the published entries and two more.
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

// Reads the first `dataLength` bytes of a registry value of the key. `nameLength` counts the name's bytes
// including the terminating zero. STATUS_SUCCESS when the data were stored.
NTSTATUS USBCAMD_GetRegistryKeyValue(HANDLE handle, const WCHAR* keyNameString, ULONG keyNameStringLength,
                                     PVOID data, ULONG dataLength);
