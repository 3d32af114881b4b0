// Obtaining the camera class library's interface at initialisation complete: the three versions in order.
#include "driver/usb_vcap.h"
#include "platform/kernel/irp.h"
#include "platform/kernel/trace.h"

namespace {

// Asks the class device for the camera library's interface with a synchronous PnP request and
// keeps a copy in the device context. ORVCAM_CompleteInitialization tries the table's entries in
// turn through QueryInterface until one succeeds or memory runs out. The outcome is left in the
// context's interface version and pointer, which the control routine tests before it calls the
// library.
struct InterfaceVersion {
  USHORT version;
  USHORT size;
};
constexpr InterfaceVersion kInterfaceVersions[] = {
    {USBCAMD_VERSION_201, USBCAMD_INTERFACE_SIZE_V201},
    {USBCAMD_VERSION_200, USBCAMD_INTERFACE_SIZE_V200},
    {USBCAMD_VERSION_200, USBCAMD_INTERFACE_SIZE_V200_LONG},
};

// One synchronous query of the class device object; STATUS_INSUFFICIENT_RESOURCES when it cannot be built.
NTSTATUS QueryInterface(PDEVICE_OBJECT classDevice, const InterfaceVersion& which,
                        USBCAMD_INTERFACE* buffer) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK ioStatus{};
  PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, classDevice, nullptr, 0, nullptr, &done, &ioStatus);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  // A PnP request has to start as not supported: a driver that does not know it passes the status
  // on unchanged, and the query then fails as it should.
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_PNP;
  next->MinorFunction = IRP_MN_QUERY_INTERFACE;
  next->Parameters.QueryInterface.InterfaceType = &GUID_USBCAMD_INTERFACE;
  next->Parameters.QueryInterface.Size = which.size;
  next->Parameters.QueryInterface.Version = which.version;
  next->Parameters.QueryInterface.Interface = &buffer->Interface;
  next->Parameters.QueryInterface.InterfaceSpecificData = nullptr;
  NTSTATUS status = IoCallDriver(classDevice, irp);
  // The event and the status block are on this stack, so a pending request must finish before the
  // return. The final status is then in ioStatus, not in what IoCallDriver returned.
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = ioStatus.Status;
  }
  return status;
}

}  // namespace

NTSTATUS ORVCAM_CompleteInitialization(PHW_STREAM_REQUEST_BLOCK srb) {
  auto* context =
      static_cast<_ORVCAM_DEVICE_CONTEXT*>(USBCAMD_AdapterReceivePacket(srb, nullptr, nullptr, FALSE));
  if (!context) return STATUS_UNSUCCESSFUL;
  // The record of this build is larger than the 44 bytes its version token names.
  auto* buffer = static_cast<USBCAMD_INTERFACE*>(
      ExAllocatePoolWithTag(NonPagedPool, sizeof(USBCAMD_INTERFACE), POOL_TAG_WDM));
  if (!buffer) return STATUS_INSUFFICIENT_RESOURCES;

  NTSTATUS status = STATUS_NOT_SUPPORTED;
  for (const InterfaceVersion& which : kInterfaceVersions) {
    // Cleared for each attempt, so that nothing a refused query wrote is taken for part of the
    // next answer.
    RtlZeroMemory(buffer, sizeof(USBCAMD_INTERFACE));
    status = QueryInterface(context->ClassDeviceObject, which, buffer);
    if (NT_SUCCESS(status) || status == STATUS_INSUFFICIENT_RESOURCES) break;
    ORV_TRACE_INFO(kDriver, "library interface version 0x%X (%u bytes) not offered: %s", which.version,
                   which.size, NtStatusName(status));
  }
  if (!NT_SUCCESS(status))
    ORV_TRACE_ERROR(kDriver, "initialisation complete: no library interface: %s", NtStatusName(status));
  else if (!buffer->USBCAMD_SetIsoPipeState)
    ORV_TRACE_WARNING(kDriver,
                      "initialisation complete: the library interface has no pipe-state entry; unused");
  // The context gets its own copy, which lets the pool buffer be freed below. An interface without
  // the pipe-state entry is marked by version 0 like a failed query, yet the returned status
  // remains a success.
  if (NT_SUCCESS(status) && buffer->USBCAMD_SetIsoPipeState) {
    RtlCopyMemory(&context->UsbcamdInterface, buffer, sizeof(USBCAMD_INTERFACE));
    context->pUsbcamdInterface = &context->UsbcamdInterface;
  } else {
    context->UsbcamdInterface.Interface.Version = 0;
  }
  ExFreePool(buffer);
  return status;
}
