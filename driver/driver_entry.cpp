// The driver's load, its minidriver callbacks and the two callback tables it gives the camera class library.
#include "driver/usb_vcap.h"
#include "isp/clr_conv.h"

namespace {

using StaticInitializer = void (*)();

// The static initialisers that run at load, in order: only the adapter's property-set table.
const StaticInitializer StartInitCalls[] = {InitAdapterPropertyTable};

}  // namespace

void ADAPTER_InitCPP() {
  for (StaticInitializer initializer : StartInitCalls) initializer();
}

// The driver goes: the decoders' work buffers of the module's own state (those of a camera go with its
// context), kept from frame to frame while it is loaded, are freed.
void ORVCAM_DriverUnload(PDRIVER_OBJECT) {
  IspTurn moduleState(nullptr);
  FreeTesselWorkBuffer();
  FreeJPEGWorkBuffer();
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
  ADAPTER_InitCPP();
  if (driverObject) driverObject->DriverUnload = ORVCAM_DriverUnload;
  return USBCAMD_DriverEntry(driverObject, registryPath, sizeof(_ORVCAM_DEVICE_CONTEXT),
                             sizeof(_ORVCAM_FRAME_CONTEXT), ORVCAM_AdapterReceivePacket);
}

NTSTATUS ORVCAM_Initialize(PDEVICE_OBJECT, PVOID) { return STATUS_SUCCESS; }

NTSTATUS ORVCAM_UnInitialize(PDEVICE_OBJECT, PVOID deviceContext) {
  auto* context = static_cast<_ORVCAM_DEVICE_CONTEXT*>(deviceContext);
  if (!context) return STATUS_SUCCESS;
  // A still or zoom still queued works on the camera: let it finish before the objects go.
  workqueue::WaitIdle();
  if (context->pInterfaceInformation) ExFreePool(context->pInterfaceInformation);
  context->pInterfaceInformation = nullptr;
  ADAPTER_AllocateAdapter(context, 0);
  // The formats live in the camera's block, which goes with the camera.
  context->StreamFormatsArray = nullptr;
  context->NumberOfFormatArrayEntries = 0;
  CAMDEVICE_AllocateCamera(context, 0, nullptr);
  if (g_pDeviceContext == context) g_pDeviceContext = nullptr;
  return STATUS_SUCCESS;
}

NTSTATUS ORVCAM_RestoreState(PDEVICE_OBJECT, PVOID) { return STATUS_SUCCESS; }

IspContext* ORVCAM_GetImageProcessing(PVOID deviceContext) {
  auto* context = static_cast<_ORVCAM_DEVICE_CONTEXT*>(deviceContext);
  if (!context || !context->pCamera) return nullptr;
  return context->pCamera->ImageProcessing();
}

USBCAMD_DEVICE_DATA ORVCAM_DeviceData = {
    0,
    ORVCAM_Initialize,
    ORVCAM_UnInitialize,
    ORVCAM_ProcessUSBPacket,
    ADAPTER_USBCamDNewFrame,
    ORVCAM_ProcessRawVideoFrame,
    ORVCAM_StartVideoCapture,
    ORVCAM_StopVideoCapture,
    ADAPTER_Configure,
    ORVCAM_RestoreState,
    ORVCAM_RestoreState,
    ADAPTER_AllocateBandwidth,
    ADAPTER_FreeBandwidth,
};

USBCAMD_DEVICE_DATA2 ORVCAM_DeviceData2 = {
    0,
    ORVCAM_Initialize,
    ORVCAM_UnInitialize,
    ADAPTER_ProcessUSBPacketEx,
    ADAPTER_USBCamDNewFrameEx,
    ORVCAM_ProcessRawVideoFrameEx,
    ADAPTER_StartVideoCaptureEx,
    ADAPTER_StopVideoCaptureEx,
    ADAPTER_ConfigureEx,
    ORVCAM_RestoreState,
    ORVCAM_RestoreState,
    ADAPTER_AllocateBandwidthEx,
    ADAPTER_FreeBandwidthEx,
};
