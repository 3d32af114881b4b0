// Synchronous requests: built in the pool, passed down one stack location per device, freed at completion.
#include "platform/kernel/irp.h"

#include "platform/kernel/pool.h"
#include "platform/kernel/rtl.h"
#include "platform/kernel/status.h"
#include "platform/kernel/trace.h"

namespace {

// Zeroing puts the request at stack location 0 with nothing filled in. The preset status means
// that a driver completing it without setting one reports STATUS_NOT_SUPPORTED. Event and status
// block stay the caller's and must outlive the request.
PIRP AllocateIrp(PKEVENT event, PIO_STATUS_BLOCK ioStatusBlock) {
  auto* irp = static_cast<PIRP>(ExAllocatePoolWithTag(NonPagedPool, sizeof(IRP), POOL_TAG_IRP));
  if (!irp) return nullptr;
  RtlZeroMemory(irp, sizeof(IRP));
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  irp->UserEvent = event;
  irp->UserIosb = ioStatusBlock;
  return irp;
}

}  // namespace

PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT device, PVOID inputBuffer,
                                   ULONG inputBufferLength, PVOID outputBuffer, ULONG outputBufferLength,
                                   BOOLEAN internalDeviceIoControl, PKEVENT event,
                                   PIO_STATUS_BLOCK ioStatusBlock) {
  // The device is checked but not stored; IofCallDriver enters it in the stack location when the
  // request is passed down.
  if (!device) return nullptr;
  PIRP irp = AllocateIrp(event, ioStatusBlock);
  if (!irp) return nullptr;
  irp->UserBuffer = outputBuffer;
  // The parameters go into the next location, not the current one, because IofCallDriver steps
  // forward before it dispatches and the driver reads them as its current location.
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = internalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.OutputBufferLength = outputBufferLength;
  next->Parameters.DeviceIoControl.InputBufferLength = inputBufferLength;
  next->Parameters.DeviceIoControl.IoControlCode = ioControlCode;
  next->Parameters.DeviceIoControl.Type3InputBuffer = inputBuffer;
  return irp;
}

PIRP IoBuildSynchronousFsdRequest(ULONG majorFunction, PDEVICE_OBJECT device, PVOID buffer, ULONG,
                                  PLARGE_INTEGER, PKEVENT event, PIO_STATUS_BLOCK ioStatusBlock) {
  if (!device) return nullptr;
  PIRP irp = AllocateIrp(event, ioStatusBlock);
  if (!irp) return nullptr;
  irp->UserBuffer = buffer;
  IoGetNextIrpStackLocation(irp)->MajorFunction = static_cast<UCHAR>(majorFunction);
  return irp;
}

NTSTATUS IofCallDriver(PDEVICE_OBJECT device, PIRP irp) {
  if (!irp) {
    ORV_TRACE_ERROR(kKernel, "call of a driver without a request: STATUS_INVALID_PARAMETER");
    return STATUS_INVALID_PARAMETER;
  }
  // With an IRP_STACK_SIZE of 4, a request at location 2 may still move to 3, but one at 3 is
  // refused, since 3 + 1 reaches the size.
  if (!device || !device->Dispatch || irp->CurrentLocation + 1 >= IRP_STACK_SIZE) {
    ORV_TRACE_ERROR(kKernel, "request %p not passed down: %s; STATUS_INVALID_DEVICE_REQUEST",
                    static_cast<void*>(irp),
                    !device             ? "no device"
                    : !device->Dispatch ? "device has no dispatch"
                                        : "no stack location left");
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    // A refused request is completed as well, so that a caller waiting on the event wakes. This
    // frees it, which is why the status is returned as a constant and not read back.
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  ++irp->CurrentLocation;
  IoGetCurrentIrpStackLocation(irp)->DeviceObject = device;
  // The driver may complete the request inside this call, so irp must not be touched afterwards.
  return device->Dispatch(device, irp);
}

// The order matters: the result is copied out and the event pointer saved before the request is
// freed, and the event is set last. A woken waiter may read the status block at once and let go of
// both it and the event.
void IoCompleteRequest(PIRP irp, CCHAR) {
  if (irp->UserIosb) *irp->UserIosb = irp->IoStatus;
  PKEVENT event = irp->UserEvent;
  ExFreePool(irp);
  if (event) KeSetEvent(event, 0, FALSE);
}
