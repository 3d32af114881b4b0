// The test minidriver: request dispatch, stream control, configuration, bandwidth and capture callbacks in
// their plainest form, with the driver's own packet and frame callbacks behind counting wrappers.
#include "test_driver.h"

#include <cstring>
#include <mutex>
#include <thread>

#include "platform/streamclass/streamclass.h"
#include "platform/usbcamd/library_device.h"
#include "support/driver_test_access.h"

namespace testdriver {

const GUID kTestPropertySet = {0x6b1d5a3e, 0x0c2f, 0x4e51, {0x9a, 0x11, 0x52, 0x7e, 0x01, 0x33, 0x8c, 0x04}};

namespace {

Settings g_settings;        // choices of the current test
Calls g_calls;              // what the library called
std::atomic<LONG> g_value;  // item 0 of the test property set
// Packet calls now inside the driver; anything above 0 at entry means an overlap.
std::atomic<int> g_packetDepth{0};

// The columns that differ are the get support, the smallest property and data sizes, and the set
// support. Item 0 can be read and written, item 1 has no set support, and item 2 is read-only and
// asks for 100 bytes of data while a bare KSPROPERTY is enough for its property.
const KSPROPERTY_ITEM kTestItems[3] = {
    {0, KsSupported(), sizeof(TestRecord), sizeof(TestRecord), KsSupported(), nullptr, 0, nullptr, nullptr,
     0},
    {1, KsSupported(), sizeof(TestRecord), sizeof(TestRecord), nullptr, nullptr, 0, nullptr, nullptr, 0},
    {2, KsSupported(), sizeof(KSPROPERTY), 100, nullptr, nullptr, 0, nullptr, nullptr, 0},
};
// The 3 must match the length of kTestItems.
const KSPROPERTY_SET kTestPropertySets[1] = {{&kTestPropertySet, 3, kTestItems, 0, nullptr}};

_ORVCAM_DEVICE_CONTEXT* ContextOf(PVOID deviceContext) {
  return static_cast<_ORVCAM_DEVICE_CONTEXT*>(deviceContext);
}

void Complete(PHW_STREAM_REQUEST_BLOCK srb, NTSTATUS status) {
  // The status goes in before the notification, because the request belongs to the class driver
  // again once it has been reported complete and must not be touched after that.
  srb->Status = status;
  StreamClassDeviceNotification(DeviceRequestComplete, srb->HwDeviceExtension, srb);
}

// ---- Packet and frame callbacks: the driver's, counted ----

ULONG CountPacket(BOOLEAN* frameComplete) {
  // Leaves the depth raised by one; the calling wrapper has to lower it after the driver's
  // callback returns. The returned 0 carries no information and both callers ignore it.
  ++g_calls.packets;
  if (*frameComplete) ++g_calls.packetsWithFrameCompleteSet;
  if (g_packetDepth.fetch_add(1) != 0) ++g_calls.packetsOnOtherThreads;
  return 0;
}

ULONG PacketEx(PDEVICE_OBJECT bus, PVOID context, PVOID frameContext, USBD_ISO_PACKET_DESCRIPTOR* syncPacket,
               PVOID syncBuffer, USBD_ISO_PACKET_DESCRIPTOR* dataPacket, PVOID dataBuffer,
               BOOLEAN* frameComplete, ULONG* packetFlag, ULONG* validDataOffset) {
  CountPacket(frameComplete);
  // The driver's packet function is called directly and not through a table, so what it accepts is
  // its own answer while configuration and bandwidth come from this test driver.
  ULONG accepted = ADAPTER_ProcessUSBPacketEx(bus, context, frameContext, syncPacket, syncBuffer, dataPacket,
                                              dataBuffer, frameComplete, packetFlag, validDataOffset);
  --g_packetDepth;
  return accepted;
}

ULONG Packet(PDEVICE_OBJECT bus, PVOID context, PVOID frameContext, USBD_ISO_PACKET_DESCRIPTOR* syncPacket,
             PVOID syncBuffer, USBD_ISO_PACKET_DESCRIPTOR* dataPacket, PVOID dataBuffer,
             BOOLEAN* frameComplete, BOOLEAN* nextFrameIsStill) {
  CountPacket(frameComplete);
  ULONG accepted = ORVCAM_ProcessUSBPacket(bus, context, frameContext, syncPacket, syncBuffer, dataPacket,
                                           dataBuffer, frameComplete, nextFrameIsStill);
  --g_packetDepth;
  return accepted;
}

void NewFrameEx(PVOID context, PVOID frameContext, ULONG streamNumber, ULONG* frameLength) {
  ++g_calls.newFrames;
  ADAPTER_USBCamDNewFrameEx(context, frameContext, streamNumber, frameLength);
}

void NewFrame(PVOID context, PVOID frameContext) {
  ++g_calls.newFrames;
  ADAPTER_USBCamDNewFrame(context, frameContext);
}

NTSTATUS FrameEx(PDEVICE_OBJECT bus, PVOID context, PVOID frameContext, PVOID frameBuffer, ULONG frameLength,
                 PVOID raw, ULONG rawLength, ULONG packets, ULONG* bytes, ULONG actualRawLength,
                 ULONG stream) {
  ++g_calls.frames;
  return ORVCAM_ProcessRawVideoFrameEx(bus, context, frameContext, frameBuffer, frameLength, raw, rawLength,
                                       packets, bytes, actualRawLength, stream);
}

NTSTATUS Frame(PDEVICE_OBJECT bus, PVOID context, PVOID frameContext, PVOID frameBuffer, ULONG frameLength,
               PVOID raw, ULONG rawLength, ULONG packets, ULONG* bytes) {
  ++g_calls.frames;
  return ORVCAM_ProcessRawVideoFrame(bus, context, frameContext, frameBuffer, frameLength, raw, rawLength,
                                     packets, bytes);
}

// ---- Configuration, bandwidth, capture ----

NTSTATUS Initialize(PDEVICE_OBJECT, PVOID) {
  // Nothing is set up here; the camera and the adapter are made in ConfigureEx, where the
  // descriptors are at hand.
  ++g_calls.initializes;
  return STATUS_SUCCESS;
}

NTSTATUS UnInitialize(PDEVICE_OBJECT, PVOID deviceContext) {
  ++g_calls.uninitializes;
  _ORVCAM_DEVICE_CONTEXT* context = ContextOf(deviceContext);
  // The pointer is cleared after the free, so a later configuration or a second uninitialize does
  // not free the same block again. It may be null when configuration failed early.
  if (context->pInterfaceInformation) ExFreePool(context->pInterfaceInformation);
  context->pInterfaceInformation = nullptr;
  // The calls with 0 undo those ConfigureEx makes with 1, in the opposite order: the adapter goes
  // first, then the camera.
  ADAPTER_AllocateAdapter(context, 0);
  CAMDEVICE_AllocateCamera(context, 0, nullptr);
  return STATUS_SUCCESS;
}

NTSTATUS ConfigureEx(PDEVICE_OBJECT bus, PVOID deviceContext, USBD_INTERFACE_INFORMATION* interface,
                     USB_CONFIGURATION_DESCRIPTOR* configuration, ULONG pipeConfigListSize,
                     USBCAMD_Pipe_Config_Descriptor* pipeConfig, USB_DEVICE_DESCRIPTOR*) {
  ++g_calls.configures;
  g_calls.pipeConfigListSize = pipeConfigListSize;
  _ORVCAM_DEVICE_CONTEXT* context = ContextOf(deviceContext);
  // One global holds the current context, so with several devices the one configured last is in
  // it.
  g_pDeviceContext = context;
  context->BusDeviceObject = bus;
  // A device can be configured again with the same context, so the former copy is released before
  // a new one is made.
  if (context->pInterfaceInformation) ExFreePool(context->pInterfaceInformation);
  // The structure ends in a list of pipes of varying length, so its own Length gives the size to
  // copy, not sizeof. The copy is needed because SelectSetting uses it long after this call has
  // returned.
  context->pInterfaceInformation = static_cast<USBD_INTERFACE_INFORMATION*>(
      ExAllocatePoolWithTag(NonPagedPool, interface->Length, POOL_TAG_WDM));
  if (!context->pInterfaceInformation) return STATUS_INSUFFICIENT_RESOURCES;
  std::memcpy(context->pInterfaceInformation, interface, interface->Length);
  // A camera left from an earlier configuration is kept; only the adapter call is repeated.
  NTSTATUS status = context->pCamera ? STATUS_SUCCESS : CAMDEVICE_AllocateCamera(context, 1, configuration);
  if (NT_SUCCESS(status)) status = ADAPTER_AllocateAdapter(context, 1);
  // Nothing is released on this way out. The interface copy and a camera already made stay in the
  // context, where UnInitialize finds them.
  if (!NT_SUCCESS(status)) return status;
  OrvCameraDevice* camera = context->pCamera;
  // Written to the library's structure, not to the copy, since this is how the library learns
  // which setting to select. Bulk mode starts on the bulk setting at once; otherwise no bandwidth
  // is taken until the stream runs.
  interface->AlternateSetting =
      static_cast<UCHAR>(g_settings.bulk ? camera->GetBulkInterface() : camera->GetZeroBandwidthInterface());
  // Pipe 0 carries the video data and the others are marked as not of interest. For a list size of
  // 2 that gives one data pipe and one ignored pipe; for 0 the list is not touched and may be
  // null.
  for (ULONG i = 0; i < pipeConfigListSize; ++i)
    pipeConfig[i] = USBCAMD_Pipe_Config_Descriptor{
        static_cast<UCHAR>(i == 0 ? USBCAMD_VIDEO_STREAM : USBCAMD_DONT_CARE_PIPE),
        static_cast<UCHAR>(i == 0 ? USBCAMD_DATA_PIPE : 0)};
  return STATUS_SUCCESS;
}

NTSTATUS Configure(PDEVICE_OBJECT bus, PVOID deviceContext, USBD_INTERFACE_INFORMATION* interface,
                   USB_CONFIGURATION_DESCRIPTOR* configuration, LONG* dataPipe, LONG* syncPipe) {
  *dataPipe = 0;
  *syncPipe = -1;
  // The version-1 call has no pipe list, so 0 and null are passed and the two pipe numbers above
  // take its place. The count is raised inside ConfigureEx, once for either version.
  return ConfigureEx(bus, deviceContext, interface, configuration, 0, nullptr, nullptr);
}

NTSTATUS SelectSetting(_ORVCAM_DEVICE_CONTEXT* context, LONG setting) {
  // The number is changed in the context's own copy, so that copy must exist, which means that
  // configuration has succeeded before any bandwidth call.
  context->pInterfaceInformation->AlternateSetting = static_cast<UCHAR>(setting);
  return USBCAMD_SelectAlternateInterface(context, context->pInterfaceInformation);
}

NTSTATUS AllocateBandwidthEx(PDEVICE_OBJECT, PVOID deviceContext, ULONG* rawFrameLength, PVOID, ULONG) {
  ++g_calls.allocations;
  _ORVCAM_DEVICE_CONTEXT* context = ContextOf(deviceContext);
  *rawFrameLength = 0;
  OrvCameraDevice* camera = context->pCamera;
  NTSTATUS status =
      SelectSetting(context, g_settings.bulk ? camera->GetBulkInterface() : camera->GetMaxIsochInterface());
  // Read after the selection, because the packet size belongs to the setting just chosen.
  const ULONG packet = context->pInterfaceInformation->Pipes[0].MaximumPacketSize;
  // A refused selection or a pipe without a packet size leaves the length at 0, and the second
  // test also keeps the division below from dividing by zero.
  if (NT_SUCCESS(status) && packet != 0) {
    // The size is rounded up to whole packets, then to a multiple of 64, and 4 is added. With
    // 19200 bytes and packets of 1023: 19 packets make 19437, the next multiple of 64 is 19456,
    // and the result is 19460. The size comes from OpenStream, so a stream must be open first.
    const ULONG size = context->ulRawFrameSize;
    *rawFrameLength = ((size + packet - 1) / packet * packet + 63) / 64 * 64 + 4;
  }
  g_calls.lastRawFrameLength = *rawFrameLength;
  return status;
}

NTSTATUS AllocateBandwidth(PDEVICE_OBJECT bus, PVOID deviceContext, ULONG* rawFrameLength, PVOID format) {
  // Only the Ex form counts, so a version-1 call is counted once and not twice. The other plain
  // forms below do the same, with stream 0.
  return AllocateBandwidthEx(bus, deviceContext, rawFrameLength, format, 0);
}

NTSTATUS FreeBandwidthEx(PDEVICE_OBJECT, PVOID deviceContext, ULONG) {
  ++g_calls.frees;
  _ORVCAM_DEVICE_CONTEXT* context = ContextOf(deviceContext);
  return SelectSetting(context, context->pCamera->GetZeroBandwidthInterface());
}

NTSTATUS FreeBandwidth(PDEVICE_OBJECT bus, PVOID deviceContext) {
  return FreeBandwidthEx(bus, deviceContext, 0);
}

NTSTATUS StartCaptureEx(PDEVICE_OBJECT, PVOID deviceContext, ULONG) {
  ++g_calls.starts;
  // The start has been counted by now, so a refusal asked for by the test still shows in the
  // counts, but the camera is not told to read.
  if (g_settings.failStart) return STATUS_UNSUCCESSFUL;
  _ORVCAM_DEVICE_CONTEXT* context = ContextOf(deviceContext);
  // The parser is reset before the camera starts, so the first packet of this run is not joined to
  // what an earlier run left behind.
  context->pAdapter->ResetPacketParser();
  return context->pCamera->HandleStartDeviceReading();
}

NTSTATUS StartCapture(PDEVICE_OBJECT bus, PVOID deviceContext) {
  return StartCaptureEx(bus, deviceContext, 0);
}

NTSTATUS StopCaptureEx(PDEVICE_OBJECT, PVOID deviceContext, ULONG) {
  ++g_calls.stops;
  return ContextOf(deviceContext)->pCamera->HandleStopDeviceReading();
}

NTSTATUS StopCapture(PDEVICE_OBJECT bus, PVOID deviceContext) { return StopCaptureEx(bus, deviceContext, 0); }

// Fills both the save and the restore entry of the tables, as this driver has no state to keep.
NTSTATUS RestoreState(PDEVICE_OBJECT, PVOID) { return STATUS_SUCCESS; }

// The entries are positional. ReceivePacket hands this table to the library with the requests it
// passes on, even when the version-2 table is registered as well.
USBCAMD_DEVICE_DATA g_deviceData = {
    0,           Initialize, UnInitialize, Packet,       NewFrame,          Frame,        StartCapture,
    StopCapture, Configure,  RestoreState, RestoreState, AllocateBandwidth, FreeBandwidth};
USBCAMD_DEVICE_DATA2 g_deviceData2 = {0,
                                      Initialize,
                                      UnInitialize,
                                      PacketEx,
                                      NewFrameEx,
                                      FrameEx,
                                      StartCaptureEx,
                                      StopCaptureEx,
                                      ConfigureEx,
                                      RestoreState,
                                      RestoreState,
                                      AllocateBandwidthEx,
                                      FreeBandwidthEx};

// ---- The stream: open with a format, control requests ----

void ReceiveDataPacket(PHW_STREAM_REQUEST_BLOCK, PVOID, BOOLEAN*) {}

// Entering RUN from PAUSE starts the interrupt read and leaving PAUSE for STOP cancels it, as a stream does.
void SetStreamState(PHW_STREAM_REQUEST_BLOCK srb, _ORVCAM_DEVICE_CONTEXT* context) {
  USBCAMD_INTERFACE* library = context->pUsbcamdInterface;
  OrvCameraDevice* camera = context->pCamera;
  VideoOutStream& stream = context->pAdapter->GetVideoOutStream();
  // The old state is read before it is overwritten, as both decisions below depend on the change
  // and not on the new state alone.
  const KSSTATE previous = DriverTestAccess::m_eState(stream);
  const KSSTATE next = srb->CommandData.StreamState;
  DriverTestAccess::m_eState(stream) = next;
  // Without the library's interface the state is still recorded, but there is no interrupt read to
  // start or cancel.
  if (!library) return;
  // Index 1 is the pipe after the data pipe. The buffer and the camera passed as callback context
  // are in use until the read is cancelled, so the camera must stay alive until then. The final
  // TRUE asks the library to issue the read again after each completion.
  if (next == KSSTATE_RUN && previous == KSSTATE_PAUSE)
    library->USBCAMD_WaitOnDeviceEvent(context, 1, DriverTestAccess::m_pEventBuffer(*camera),
                                       ORV_EVENT_BUFFER_BYTES, OrvCameraDevice::DeviceEvent, camera, TRUE);
  // Any state other than STOP counts as running down, so going from RUN straight to STOP cancels
  // too, while a repeated STOP does nothing.
  if (next == KSSTATE_STOP && previous != KSSTATE_STOP) library->USBCAMD_CancelBulkReadWrite(context, 1);
}

void ReceiveControlPacket(PHW_STREAM_REQUEST_BLOCK srb, PVOID deviceContext, BOOLEAN* completed) {
  *completed = TRUE;
  // Success is the preset answer; the cases below only replace it when they refuse.
  srb->Status = STATUS_SUCCESS;
  _ORVCAM_DEVICE_CONTEXT* context = ContextOf(deviceContext);
  switch (srb->Command) {
    // The driver records the state first and then leaves the request to the library by clearing
    // the flag, since the library does the actual starting and stopping of the stream.
    case SRB_SET_STREAM_STATE:
      SetStreamState(srb, context);
      *completed = FALSE;
      break;
    case SRB_PROPOSE_DATA_FORMAT:
      // A proposal is only checked; neither the stream nor the library is changed by it.
      if (!AdapterVerifyFormat(srb->CommandData.OpenFormat, 0)) srb->Status = STATUS_NO_MATCH;
      break;
    case SRB_SET_DATA_FORMAT:
      // The library hears of the new format only after it has been verified, so a refused format
      // leaves the current one in force.
      if (!AdapterVerifyFormat(srb->CommandData.OpenFormat, 0))
        srb->Status = STATUS_NO_MATCH;
      else if (context->pUsbcamdInterface)
        context->pUsbcamdInterface->USBCAMD_SetVideoFormat(context, srb);
      break;
    case SRB_GET_DATA_FORMAT:
      srb->Status = STATUS_NOT_IMPLEMENTED;
      break;
    default:
      *completed = FALSE;
      break;
  }
  // Reported here only when this function has finished the request. With the flag FALSE the
  // library still has to complete it, and a notification from here would complete it twice.
  if (*completed) StreamClassStreamNotification(StreamRequestComplete, srb->StreamObject, srb);
}

// The open format's video info is stored on the stream and the camera is set to its size, uncompressed.
NTSTATUS OpenStream(_ORVCAM_DEVICE_CONTEXT* context, const KSDATAFORMAT* format) {
  // Refused before anything is allocated, so there is nothing to undo.
  if (g_settings.failOpen) return STATUS_UNSUCCESSFUL;
  const auto* video = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format);
  const KS_BITMAPINFOHEADER& bitmap = video->VideoInfoHeader.bmiHeader;
  VideoOutStream& stream = context->pAdapter->GetVideoOutStream();
  // The fields ahead of the bitmap header take 48 bytes: two rectangles of 16, two 4-byte rates
  // and an 8-byte frame time. A plain bitmap header of 40 bytes gives 88, and a larger biSize
  // takes the data that follows it along.
  const ULONG bytes = bitmap.biSize + 48;
  auto* info = static_cast<KS_VIDEOINFOHEADER*>(ExAllocatePoolWithTag(NonPagedPool, bytes, POOL_TAG_WDM));
  if (!info) return STATUS_INSUFFICIENT_RESOURCES;
  std::memcpy(info, &video->VideoInfoHeader, bytes);
  // The stream holds this block from now on, and CloseStream frees it.
  DriverTestAccess::m_pVideoInfo(stream) = info;
  const bool yuv = IsEqualGUID(format->SubFormat, OrvCameraDevice::GUID_MEDIASUBTYPE_YUY2) ||
                   bitmap.biCompression == MakeFourCC('Y', 'V', 'Y', 'U');
  // Only a format with a compression code that is not YUV gets the frame header. RGB has code 0
  // and gets none, YUY2 and YVYU get none, and a raw Bayer code gets ORV_FRAME_HEADER_SIZE.
  DriverTestAccess::m_nHeaderSize(stream) = bitmap.biCompression != 0 && !yuv ? ORV_FRAME_HEADER_SIZE : 0;
  OrvCameraDevice* camera = context->pCamera;
  camera->VideoFormat(1);
  camera->SetCompressionRatio(0, 1);
  // AllocateBandwidthEx works out the raw frame length from this value, so it has to be set before
  // the stream runs.
  context->ulRawFrameSize = camera->GetFrameSize(0, 0);
  return camera->SetImageSize(bitmap.biWidth, bitmap.biHeight, -1);
}

void CloseStream(_ORVCAM_DEVICE_CONTEXT* context) {
  // A close can find no adapter, for instance when configuration never got that far, and then
  // there is no video info to free.
  if (!context || !context->pAdapter) return;
  VideoOutStream& stream = context->pAdapter->GetVideoOutStream();
  if (DriverTestAccess::m_pVideoInfo(stream)) ExFreePool(DriverTestAccess::m_pVideoInfo(stream));
  DriverTestAccess::m_pVideoInfo(stream) = nullptr;
}

NTSTATUS QueryInterface(_ORVCAM_DEVICE_CONTEXT* context) {
  usbcamd::Device* device = usbcamd::Device::FromContext(context);
  NTSTATUS status =
      device->QueryInterface(&GUID_USBCAMD_INTERFACE, USBCAMD_INTERFACE_SIZE_V201, USBCAMD_VERSION_201,
                             reinterpret_cast<INTERFACE*>(&context->UsbcamdInterface));
  // The pointer is set only when the table has really been filled. A null pointer therefore means
  // that the library's services are not available, and the stream code tests for that before using
  // them.
  if (NT_SUCCESS(status)) context->pUsbcamdInterface = &context->UsbcamdInterface;
  return status;
}

void PropertyRequest(PHW_STREAM_REQUEST_BLOCK srb) {
  ++g_calls.propertyRequests;
  STREAM_PROPERTY_DESCRIPTOR* descriptor = srb->CommandData.PropertyInfo;
  // Items 0 and 1 ask for at least a TestRecord of data, so the size needs no second check here.
  // The item number is not looked at: all items share one value.
  auto* record = static_cast<TestRecord*>(descriptor->PropertyInfo);
  if (srb->Command == SRB_SET_DEVICE_PROPERTY) {
    g_value = record->Value;
  } else {
    record->Value = g_value;
  }
  // The byte count is stored before completion, after which the request may no longer be written
  // to.
  srb->ActualBytesTransferred = sizeof(TestRecord);
  Complete(srb, STATUS_SUCCESS);
}

void StreamInfo(PHW_STREAM_REQUEST_BLOCK srb, _ORVCAM_DEVICE_CONTEXT* context) {
  HW_STREAM_DESCRIPTOR* descriptor = srb->CommandData.StreamBuffer;
  // If the video structures cannot be built, the device reports 0 streams and the request does not
  // fail for it.
  const ULONG streams = NT_SUCCESS(CAMDEVICE_BuildVideoStructures(context, _Streams)) ? 1 : 0;
  descriptor->StreamHeader.NumberOfStreams = streams;
  if (streams) descriptor->StreamInfo = _Streams[0];
  descriptor->StreamHeader.NumDevPropArrayEntries = 1;
  descriptor->StreamHeader.DevicePropertiesArray = kTestPropertySets;
  USBCAMD_AdapterReceivePacket(srb, &g_deviceData, nullptr, TRUE);
  descriptor->StreamHeader.NumDevEventArrayEntries = 1;
  descriptor->StreamHeader.DeviceEventsArray = QX_CAMERA_EventSet;
  descriptor->StreamHeader.DeviceEventRoutine = CAMDEVICE_KsDeviceEventProc;
}

void ReceivePacket(PHW_STREAM_REQUEST_BLOCK srb) {
  // Without a table and with FALSE the call serves only to get the device context that belongs to
  // the request; the request itself is not completed by it.
  auto* context =
      static_cast<_ORVCAM_DEVICE_CONTEXT*>(USBCAMD_AdapterReceivePacket(srb, nullptr, nullptr, FALSE));
  switch (srb->Command) {
    case SRB_INITIALIZE_DEVICE: {
      PORT_CONFIGURATION_INFORMATION* config = srb->CommandData.ConfigInfo;
      context->ClassDeviceObject = config->ClassDeviceObject;
      // The real physical device object is preferred, and the plain one is used when that is null.
      // It must be stored before the registry is read through it.
      context->PhysicalDeviceObject =
          config->RealPhysicalDeviceObject ? config->RealPhysicalDeviceObject : config->PhysicalDeviceObject;
      ORVCAM_ReadRegistry(context->PhysicalDeviceObject, context);
      // The version-2 table has to be registered before the request goes on to the library, which
      // configures the device with the tables it knows by then. Without it the library works from
      // the version-1 table passed below.
      if (g_settings.versionTwo)
        USBCAMD_InitializeNewInterface(context, &g_deviceData2, USBCAMD_VERSION_200, 0);
      USBCAMD_AdapterReceivePacket(srb, &g_deviceData, nullptr, TRUE);
      context->HwDeviceExtension = srb->HwDeviceExtension;
      return;
    }
    case SRB_INITIALIZATION_COMPLETE:
      // The interface is asked for only once initialization is complete, and the outcome of the
      // query becomes the status of this request.
      Complete(srb, QueryInterface(context));
      return;
    case SRB_GET_STREAM_INFO:
      StreamInfo(srb, context);
      return;
    case SRB_OPEN_STREAM:
      srb->StreamObject->ReceiveDataPacket = ReceiveDataPacket;
      srb->StreamObject->ReceiveControlPacket = ReceiveControlPacket;
      // The format is verified before anything is stored. A refused one is completed right here,
      // and the library does not see the open at all.
      if (!AdapterVerifyFormat(srb->CommandData.OpenFormat,
                               static_cast<int>(srb->StreamObject->StreamNumber))) {
        Complete(srb, STATUS_INVALID_PARAMETER);
        return;
      }
      // The result travels to the library in the request's status, which is how a failed open
      // reaches it; the request is passed on in either case.
      srb->Status = OpenStream(context, srb->CommandData.OpenFormat);
      USBCAMD_AdapterReceivePacket(srb, &g_deviceData, nullptr, TRUE);
      return;
    case SRB_CLOSE_STREAM:
      // The library closes its side first, while the video info still exists; only then is that
      // block freed.
      USBCAMD_AdapterReceivePacket(srb, &g_deviceData, nullptr, TRUE);
      CloseStream(context);
      return;
    case SRB_GET_DEVICE_PROPERTY:
    case SRB_SET_DEVICE_PROPERTY:
      PropertyRequest(srb);
      return;
    case SRB_GET_DATA_INTERSECTION:
      // The intersection is worked out by the driver's own function, and its status becomes the
      // answer without involving the library.
      Complete(srb, AdapterFormatFromRange(srb));
      return;
    default:
      // Whatever is not handled above goes to the library with the version-1 table, and the
      // library completes it.
      USBCAMD_AdapterReceivePacket(srb, &g_deviceData, nullptr, TRUE);
      return;
  }
}

}  // namespace

Settings& TheSettings() { return g_settings; }
Calls& TheCalls() { return g_calls; }
LONG TestValue() { return g_value; }

void Load() {
  // Settings return to their defaults here, so a test has to make its choices after Load and
  // before the arrival that is to use them.
  g_settings = Settings{};
  // Rebuilt in place because atomics cannot be assigned as a group; references from TheCalls stay
  // usable.
  g_calls.~Calls();
  new (&g_calls) Calls();
  g_value = 0;
  // The two sizes tell the library how much room to provide for each device context and each frame
  // context, and ReceivePacket becomes the entry for every request.
  USBCAMD_DriverEntry(nullptr, nullptr, sizeof(_ORVCAM_DEVICE_CONTEXT), sizeof(_ORVCAM_FRAME_CONTEXT),
                      ReceivePacket);
}

}  // namespace testdriver
