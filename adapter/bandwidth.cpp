// Interface configuration and bandwidth: which alternate setting carries the stream, the walk down the
// isochronous settings when one cannot be had, the raw frame length, and capture start and stop.
#include "adapter/usbvc_adapter.h"
#include "platform/usb/usb.h"

// ADAPTER_ConfigureEx copies these entries to the library's list by position, so index 0 must stay
// the data pipe: AllocateBandwidth takes the packet size from pipe 0.
const USBCAMD_Pipe_Config_Descriptor ORVCAM_PipeConfigArray[2] = {
    {USBCAMD_VIDEO_STREAM, USBCAMD_DATA_PIPE},  // the isochronous (or bulk) data pipe
    {0x08, 0x00},                               // the interrupt pipe of the button
};

namespace {

_ORVCAM_DEVICE_CONTEXT* ContextOf(PVOID deviceContext) {
  return static_cast<_ORVCAM_DEVICE_CONTEXT*>(deviceContext);
}

// Clearing the pointer after the free keeps a repeated configuration from freeing the copy twice,
// and lets the bandwidth calls see that no copy exists.
void FreeInterfaceCopy(_ORVCAM_DEVICE_CONTEXT* context) {
  if (context->pInterfaceInformation) ExFreePool(context->pInterfaceInformation);
  context->pInterfaceInformation = nullptr;
}

// Bytes of a raw frame buffer: whole packets, rounded up to 64 bytes, and 4 more.
ULONG RawFrameLength(ULONG frameSize, ULONG packetSize) {
  // The sums are 64-bit so that a large frame cannot wrap before the clamp below. packetSize must
  // not be 0; AllocateBandwidth checks that. For a 1000-byte frame and 300-byte packets: 4
  // packets, 1200 bytes, rounded up to 1216, plus 4 gives 1220.
  ULONGLONG packets = (static_cast<ULONGLONG>(frameSize) + packetSize - 1) / packetSize;
  ULONGLONG bytes = (packets * packetSize + 63) / 64 * 64 + 4;
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(bytes);
}

// Reads (value ignored) or writes the transfer-interface item.
LONG ReadTransferInterface(CameraAdapter* adapter) {
  InternalPropertyRequest request(adapter, PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_TRANSFER_INTERFACE, 0);
  adapter->GetOrvCamControl().GetProperty(&request.srb);
  return request.record.Value;
}

// ADAPTER_Configure passes value -1 with a default setting; AllocateBandwidth passes the setting
// it reached with a default of -1.
void WriteTransferInterface(CameraAdapter* adapter, LONG value, LONG defaultInterface) {
  InternalPropertyRequest request(adapter, PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_TRANSFER_INTERFACE,
                                  value);
  request.record.DefaultInterface = defaultInterface;
  adapter->GetOrvCamControl().SetProperty(&request.srb);
}

}  // namespace

NTSTATUS ADAPTER_Configure(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                           USBD_INTERFACE_INFORMATION* interface,
                           USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor, PLONG dataPipeIndex,
                           PLONG syncPipeIndex) {
  _ORVCAM_DEVICE_CONTEXT* context = ContextOf(deviceContext);
  if (!context) return STATUS_INVALID_PARAMETER;
  // Set before the later steps can fail; CameraAdapter::NumProperties reads the property set
  // choice through this pointer.
  g_pDeviceContext = context;
  context->BusDeviceObject = busDeviceObject;

  // The old copy goes before the null check, so a call without an interface drops it and still
  // succeeds.
  FreeInterfaceCopy(context);
  if (!interface) return STATUS_SUCCESS;
  // The record must hold at least its header and one pipe before anything in it is read.
  if (interface->Length < sizeof(USBD_INTERFACE_INFORMATION)) return STATUS_INVALID_PARAMETER;

  context->pInterfaceInformation = static_cast<USBD_INTERFACE_INFORMATION*>(
      ExAllocatePoolWithTag(NonPagedPool, interface->Length, POOL_TAG_WDM));
  // The data pipe is index 0 and -1 reports that there is no sync pipe. Both are filled even when
  // the allocation above failed.
  if (dataPipeIndex) *dataPipeIndex = 0;
  if (syncPipeIndex) *syncPipeIndex = -1;
  if (!context->pInterfaceInformation) return STATUS_INSUFFICIENT_RESOURCES;
  // Written before the copy is taken, so that the library's record and the driver's copy carry the
  // same transfer size.
  interface->Pipes[0].MaximumTransferSize = ORV_MAX_TRANSFER_SIZE;
  RtlCopyMemory(context->pInterfaceInformation, interface, interface->Length);
  // An early return below leaves the library's record at setting 0, while the copy keeps the
  // setting that came in.
  interface->AlternateSetting = 0;

  NTSTATUS status = STATUS_SUCCESS;
  // The camera comes first because the adapter's constructor takes it from the context. Objects
  // left from an earlier configuration are kept.
  if (!context->pCamera) {
    status = CAMDEVICE_AllocateCamera(context, 1, configurationDescriptor);
    if (!NT_SUCCESS(status)) return status;
  }
  if (!context->pAdapter) {
    status = ADAPTER_AllocateAdapter(context, 1);
    if (!NT_SUCCESS(status)) return status;
  }

  OrvCameraDevice* camera = context->pCamera;
  const LONG bulk = camera->GetBulkInterface();
  const LONG chosen = context->ulUseBulkMode ? bulk : camera->GetMaxIsochInterface();
  // Final for bulk mode only. An isochronous interface is put on its zero-bandwidth setting below,
  // and the streaming setting is selected later by AllocateBandwidth.
  interface->AlternateSetting = static_cast<UCHAR>(chosen);
  // Bulk is recorded as 0, the value AllocateBandwidth takes to mean bulk; an isochronous choice
  // is recorded as its own setting number.
  WriteTransferInterface(context->pAdapter, -1, chosen == bulk ? 0 : chosen);
  if (!context->ulUseBulkMode)
    interface->AlternateSetting = static_cast<UCHAR>(camera->GetZeroBandwidthInterface());
  return status;
}

NTSTATUS ADAPTER_ConfigureEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                             USBD_INTERFACE_INFORMATION* interface,
                             USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor, ULONG pipeConfigListSize,
                             USBCAMD_Pipe_Config_Descriptor* pipeConfig, USB_DEVICE_DESCRIPTOR*) {
  LONG dataPipe = 0, syncPipe = 0;
  NTSTATUS status = ADAPTER_Configure(busDeviceObject, deviceContext, interface, configurationDescriptor,
                                      &dataPipe, &syncPipe);
  // The pipe list is filled whatever status the configuration returned, and that status is passed
  // on unchanged.
  if (interface && pipeConfig) {
    // Entries beyond the driver's two pipes are left as the library gave them.
    const ULONG entries = pipeConfigListSize < 2 ? pipeConfigListSize : 2;
    for (ULONG i = 0; i < entries; ++i) pipeConfig[i] = ORVCAM_PipeConfigArray[i];
  }
  return status;
}

// Works on the context's interface copy. The raw frame length is zeroed first, so every failure
// reports 0, as does a selected setting without pipes or with a zero packet size.
LONG CameraAdapter::AllocateBandwidth(_ORVCAM_DEVICE_CONTEXT* deviceContext, ULONG* rawFrameLength, PVOID) {
  if (rawFrameLength) *rawFrameLength = 0;
  USBD_INTERFACE_INFORMATION* copy = deviceContext->pInterfaceInformation;
  if (!copy || !m_pCamera) return STATUS_UNSUCCESSFUL;

  const LONG transfer = ReadTransferInterface(this);
  const bool bulk = transfer == 0;
  const LONG wanted = bulk ? m_pCamera->GetBulkInterface() : transfer;
  copy->AlternateSetting = static_cast<UCHAR>(wanted);

  NTSTATUS status;
  // Bulk gets a single attempt. An isochronous setting is lowered by one after each failure: if 5
  // and 4 are refused and 3 is accepted, the loop ends with 3 in the copy.
  for (;;) {
    status = USBCAMD_SelectAlternateInterface(deviceContext, copy);
    if (NT_SUCCESS(status)) break;
    if (bulk) {
      copy->AlternateSetting = 0;
      return status;
    }
    // An isochronous walk down ends at setting 0 with its failure.
    if (copy->AlternateSetting == 0) return status;
    --copy->AlternateSetting;
  }

  // Only a walk down gets here, so the item then names the setting really in use, such as 3 when 5
  // was wanted.
  if (copy->AlternateSetting != static_cast<UCHAR>(wanted))
    WriteTransferInterface(this, copy->AlternateSetting, -1);
  // Read after the loop because the frame length must fit the packets of the setting reached, not
  // of the one first wanted.
  const ULONG packetSize = copy->NumberOfPipes ? copy->Pipes[0].MaximumPacketSize : 0;
  if (packetSize != 0 && rawFrameLength)
    *rawFrameLength = RawFrameLength(deviceContext->ulRawFrameSize, packetSize);
  return status;
}

NTSTATUS ADAPTER_AllocateBandwidth(PDEVICE_OBJECT, PVOID deviceContext, PULONG rawFrameLength, PVOID format) {
  _ORVCAM_DEVICE_CONTEXT* context = ContextOf(deviceContext);
  if (!context || !context->pAdapter) return STATUS_UNSUCCESSFUL;
  return context->pAdapter->AllocateBandwidth(context, rawFrameLength, format);
}

// Only stream 0 uses the interface; another stream succeeds with a length of 0 and selects
// nothing.
NTSTATUS ADAPTER_AllocateBandwidthEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                                     PULONG rawFrameLength, PVOID format, ULONG streamNumber) {
  if (streamNumber != 0) {
    if (rawFrameLength) *rawFrameLength = 0;
    return STATUS_SUCCESS;
  }
  return ADAPTER_AllocateBandwidth(busDeviceObject, deviceContext, rawFrameLength, format);
}

// Selects the zero-bandwidth setting through the same copy. Overwriting its setting is harmless to
// a later AllocateBandwidth, which stores the wanted one again before selecting.
NTSTATUS ADAPTER_FreeBandwidth(PDEVICE_OBJECT, PVOID deviceContext) {
  _ORVCAM_DEVICE_CONTEXT* context = ContextOf(deviceContext);
  if (!context || !context->pCamera || !context->pInterfaceInformation) return STATUS_UNSUCCESSFUL;
  context->pInterfaceInformation->AlternateSetting =
      static_cast<UCHAR>(context->pCamera->GetZeroBandwidthInterface());
  return USBCAMD_SelectAlternateInterface(context, context->pInterfaceInformation);
}

NTSTATUS ADAPTER_FreeBandwidthEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, ULONG streamNumber) {
  if (streamNumber != 0) return STATUS_SUCCESS;
  return ADAPTER_FreeBandwidth(busDeviceObject, deviceContext);
}

// Unlike the bandwidth calls, start and stop refuse a stream number other than 0.
NTSTATUS ADAPTER_StartVideoCaptureEx(PDEVICE_OBJECT, PVOID deviceContext, ULONG streamNumber) {
  _ORVCAM_DEVICE_CONTEXT* context = ContextOf(deviceContext);
  if (!context || !context->pAdapter || !context->pCamera) return STATUS_INSUFFICIENT_RESOURCES;
  if (streamNumber != 0) return STATUS_INVALID_PARAMETER;
  // Must precede the reading, or the first packet would be judged by the last packet length of the
  // previous capture and could signal a false frame start.
  context->pAdapter->ResetPacketParser();
  NTSTATUS status = context->pCamera->HandleStartDeviceReading();
  // The stream's camera setup runs only once reading has started; its status becomes the result.
  if (!NT_SUCCESS(status)) return status;
  return context->pAdapter->GetVideoOutStream().SetupOrvCamera(OrvCamStart, context);
}

// The packet parser keeps its state here; the next start resets it.
NTSTATUS ADAPTER_StopVideoCaptureEx(PDEVICE_OBJECT, PVOID deviceContext, ULONG streamNumber) {
  _ORVCAM_DEVICE_CONTEXT* context = ContextOf(deviceContext);
  if (!context || !context->pAdapter || !context->pCamera) return STATUS_INSUFFICIENT_RESOURCES;
  if (streamNumber != 0) return STATUS_INVALID_PARAMETER;
  return context->pCamera->HandleStopDeviceReading();
}

NTSTATUS ORVCAM_StartVideoCapture(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext) {
  return ADAPTER_StartVideoCaptureEx(busDeviceObject, deviceContext, 0);
}

NTSTATUS ORVCAM_StopVideoCapture(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext) {
  return ADAPTER_StopVideoCaptureEx(busDeviceObject, deviceContext, 0);
}
