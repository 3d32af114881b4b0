// Synchronous requests to a device stack: just enough of an I/O request packet for a driver to build a
// request, send it to a device object and wait for it. The device's dispatch routine completes every request.
#pragma once

#include "platform/kernel/event.h"
#include "platform/kernel/types.h"

struct INTERFACE;

struct IO_STATUS_BLOCK {
  NTSTATUS Status;
  ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0e;
constexpr UCHAR IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0f;
constexpr UCHAR IRP_MJ_PNP = 0x1b;
constexpr UCHAR IRP_MN_QUERY_INTERFACE = 0x08;

constexpr CCHAR IO_NO_INCREMENT = 0;

struct IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  // As in the published layout, the first argument of Others overlays the output length of a device control,
  // so that a driver may place a URB there without touching the control code.
  union {
    struct {
      ULONG OutputBufferLength;
      alignas(sizeof(void*)) ULONG InputBufferLength;
      alignas(sizeof(void*)) ULONG IoControlCode;
      PVOID Type3InputBuffer;
    } DeviceIoControl;
    struct {
      const GUID* InterfaceType;
      USHORT Size;
      USHORT Version;
      INTERFACE* Interface;
      PVOID InterfaceSpecificData;
    } QueryInterface;
    struct {
      PVOID Argument1;
      PVOID Argument2;
      PVOID Argument3;
      PVOID Argument4;
    } Others;
  } Parameters;
  PDEVICE_OBJECT DeviceObject;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

constexpr CCHAR IRP_STACK_SIZE = 4;

struct IRP {
  IO_STATUS_BLOCK IoStatus;
  PIO_STATUS_BLOCK UserIosb;
  PKEVENT UserEvent;
  PVOID UserBuffer;
  LONG CurrentLocation;  // index of the stack location of the device now handling the request
  IO_STACK_LOCATION Stack[IRP_STACK_SIZE];
};
using PIRP = IRP*;

// A device control (internal when `internalDeviceIoControl` is TRUE) for `device`. The request is taken from
// the non-paged pool (tag "Irp "); null when it cannot be built. It is freed when it completes.
PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT device, PVOID inputBuffer,
                                   ULONG inputBufferLength, PVOID outputBuffer, ULONG outputBufferLength,
                                   BOOLEAN internalDeviceIoControl, PKEVENT event,
                                   PIO_STATUS_BLOCK ioStatusBlock);
// A request with major function `majorFunction` (IRP_MJ_PNP and the like) for `device`; the buffer, length
// and offset are kept for read and write requests and otherwise unused.
PIRP IoBuildSynchronousFsdRequest(ULONG majorFunction, PDEVICE_OBJECT device, PVOID buffer, ULONG length,
                                  PLARGE_INTEGER startingOffset, PKEVENT event,
                                  PIO_STATUS_BLOCK ioStatusBlock);

inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) {
  return &irp->Stack[irp->CurrentLocation + 1];
}
inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) { return &irp->Stack[irp->CurrentLocation]; }

// Hands the request to the device's dispatch routine and returns what it returns (STATUS_PENDING when the
// request completes later). A device without a dispatch routine completes it at once with
// STATUS_INVALID_DEVICE_REQUEST.
NTSTATUS IofCallDriver(PDEVICE_OBJECT device, PIRP irp);
inline NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp) { return IofCallDriver(device, irp); }

// Ends a request: its status block reaches the caller's, its event is set, and the request is freed.
void IoCompleteRequest(PIRP irp, CCHAR priorityBoost);

// Pool tag of requests: "Irp ".
constexpr ULONG POOL_TAG_IRP = 0x20707249u;
