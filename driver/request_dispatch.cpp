// The stream class's device and stream-control requests: validate once, then one switch of small handlers.
#include "driver/usb_vcap.h"
#include "platform/kernel/trace.h"
#include "platform/streamclass/streamclass.h"

namespace {

// Sorts the stream class's requests and sees that each is either completed here or handed to the
// camera library. Device requests enter at ORVCAM_AdapterReceivePacket; opening a stream installs
// the two stream routines, through which its later control requests arrive. Initialisation and
// stream information fill the device context, and the format checks at open, propose and set read
// the formats from it.
_ORVCAM_DEVICE_CONTEXT* ContextOf(PHW_STREAM_REQUEST_BLOCK srb) {
  return static_cast<_ORVCAM_DEVICE_CONTEXT*>(USBCAMD_AdapterReceivePacket(srb, nullptr, nullptr, FALSE));
}

// TRUE makes the library process and complete the request, so a handler that comes here must not
// call CompleteDeviceRequest as well. The lookups pass FALSE and only fetch the context.
void HandToLibrary(PHW_STREAM_REQUEST_BLOCK srb) {
  USBCAMD_AdapterReceivePacket(srb, &ORVCAM_DeviceData, nullptr, TRUE);
}

void CompleteDeviceRequest(PHW_STREAM_REQUEST_BLOCK srb) {
  StreamClassDeviceNotification(DeviceRequestComplete, srb->HwDeviceExtension, srb);
}

void InitializeDevice(PHW_STREAM_REQUEST_BLOCK srb) {
  _ORVCAM_DEVICE_CONTEXT* context = ContextOf(srb);
  PORT_CONFIGURATION_INFORMATION* config = srb->CommandData.ConfigInfo;
  if (context && config) {
    // The real physical device is preferred when the configuration names one. The choice is stored
    // in the context because the registry settings are read through it again later.
    PDEVICE_OBJECT physical =
        config->RealPhysicalDeviceObject ? config->RealPhysicalDeviceObject : config->PhysicalDeviceObject;
    ORVCAM_ReadRegistry(physical, context);  // a failed read leaves the settings at 0
    context->ClassDeviceObject = config->ClassDeviceObject;
    context->PhysicalDeviceObject = physical;
    // The library gets both tables: the stream-numbered one here, the plain one with the hand-over
    // below.
    USBCAMD_InitializeNewInterface(context, &ORVCAM_DeviceData2, USBCAMD_VERSION_200, 0);
  }
  HandToLibrary(srb);
  if (context) context->HwDeviceExtension = srb->HwDeviceExtension;
}

// The stream's description with the formats of the camera the request is for. Each camera keeps its own
// formats in its device context: the static description is not repointed at one camera's formats, which
// another camera would then read after the first one had gone.
void GetStreamInfo(PHW_STREAM_REQUEST_BLOCK srb) {
  HW_STREAM_DESCRIPTOR* descriptor = srb->CommandData.StreamBuffer;
  _ORVCAM_DEVICE_CONTEXT* context = ContextOf(srb);
  // The build works on a copy, so the shared static description keeps its empty format list.
  HW_STREAM_INFORMATION info = _Streams[0];
  const ULONG streams = NT_SUCCESS(CAMDEVICE_BuildVideoStructures(context, &info)) ? 1 : 0;
  // From here on, format negotiation for this camera uses its own formats. After a failed build
  // the context keeps what it had and no stream is reported.
  if (context && streams) {
    context->StreamFormatsArray = info.StreamFormatsArray;
    context->NumberOfFormatArrayEntries = info.NumberOfFormatArrayEntries;
  }
  if (descriptor) {
    descriptor->StreamHeader.NumberOfStreams = streams;
    descriptor->StreamHeader.SizeOfHwStreamInformation = sizeof(HW_STREAM_INFORMATION);
    if (streams) descriptor->StreamInfo = info;
    ULONG sets = 0;
    descriptor->StreamHeader.DevicePropertiesArray = ORVCAM_GetDevicePropertySets(&sets);
    if (!descriptor->StreamHeader.DevicePropertiesArray && sets != 0) {
      // The table could not be built: no property set is reported rather than a count without a table.
      ORV_TRACE_ERROR(kDriver,
                      "stream information: no memory for the table of %lu property sets; none offered",
                      static_cast<unsigned long>(sets));
      sets = 0;
    }
    descriptor->StreamHeader.NumDevPropArrayEntries = sets;
  }
  HandToLibrary(srb);
  if (descriptor) {
    descriptor->StreamHeader.NumDevEventArrayEntries = 1;
    descriptor->StreamHeader.DeviceEventsArray = QX_CAMERA_EventSet;
    descriptor->StreamHeader.DeviceEventRoutine = CAMDEVICE_KsDeviceEventProc;
  }
}

void OpenStream(PHW_STREAM_REQUEST_BLOCK srb) {
  HW_STREAM_OBJECT* stream = srb->StreamObject;
  if (stream) {
    stream->ReceiveDataPacket = ORVCAM_ReceiveDataPacket;
    stream->ReceiveControlPacket = ORVCAM_ReceiveCtrlPacket;
  }
  const int streamNumber = stream ? static_cast<int>(stream->StreamNumber) : 0;
  // A refused format is completed here, and the return keeps the request from also reaching the
  // library, which would complete it a second time.
  if (!AdapterVerifyFormat(srb->CommandData.OpenFormat, streamNumber, ContextOf(srb))) {
    ORV_TRACE_ERROR(kDriver,
                    "stream %d open: the format is not one the stream offers; STATUS_INVALID_PARAMETER",
                    streamNumber);
    srb->Status = STATUS_INVALID_PARAMETER;
    CompleteDeviceRequest(srb);
    return;
  }
  ADAPTER_OpenStream(ContextOf(srb), srb);
  HandToLibrary(srb);
}

// The reverse of opening: there the adapter goes first and the library second, here the library
// first and the adapter last.
void CloseStream(PHW_STREAM_REQUEST_BLOCK srb) {
  _ORVCAM_DEVICE_CONTEXT* context = ContextOf(srb);
  HandToLibrary(srb);
  ADAPTER_CloseStream(context, srb);
}

// Serves both get and set. The adapter's result becomes the request's status, and the request is
// completed whether it succeeded or not.
void DeviceProperty(PHW_STREAM_REQUEST_BLOCK srb) {
  PDEVICE_OBJECT device = nullptr;
  auto* context = static_cast<_ORVCAM_DEVICE_CONTEXT*>(
      USBCAMD_AdapterReceivePacket(srb, &ORVCAM_DeviceData, &device, FALSE));
  srb->Status = ADAPTER_PropertyRequest(srb, context);
  CompleteDeviceRequest(srb);
}

}  // namespace

void ORVCAM_AdapterReceivePacket(PHW_STREAM_REQUEST_BLOCK srb) {
  switch (srb->Command) {
    case SRB_INITIALIZE_DEVICE:
      InitializeDevice(srb);
      break;
    case SRB_GET_STREAM_INFO:
      GetStreamInfo(srb);
      break;
    case SRB_OPEN_STREAM:
      OpenStream(srb);
      break;
    case SRB_CLOSE_STREAM:
      CloseStream(srb);
      break;
    case SRB_GET_DEVICE_PROPERTY:
    case SRB_SET_DEVICE_PROPERTY:
      DeviceProperty(srb);
      break;
    case SRB_GET_DATA_INTERSECTION:
      // AdapterFormatFromRange has already stored this same value in the request; it does not
      // complete the request, so that is done here.
      srb->Status = AdapterFormatFromRange(srb);
      CompleteDeviceRequest(srb);
      break;
    case SRB_INITIALIZATION_COMPLETE:
      srb->Status = ORVCAM_CompleteInitialization(srb);
      CompleteDeviceRequest(srb);
      break;
    default:
      HandToLibrary(srb);
      break;
  }
}

// Neither completes the request nor writes the completed flag, which stays as the caller set it.
void ORVCAM_ReceiveDataPacket(PHW_STREAM_REQUEST_BLOCK, PVOID, BOOLEAN*) {}

// `done` decides who completes the request: TRUE means this routine does, FALSE leaves it to the
// library. The status starts as success, so a case changes it only to refuse; a proposed format
// that passes the check needs no further step.
void ORVCAM_ReceiveCtrlPacket(PHW_STREAM_REQUEST_BLOCK srb, PVOID deviceContext, BOOLEAN* completed) {
  auto* context = static_cast<_ORVCAM_DEVICE_CONTEXT*>(deviceContext);
  BOOLEAN done = TRUE;
  srb->Status = STATUS_SUCCESS;
  const int streamNumber = srb->StreamObject ? static_cast<int>(srb->StreamObject->StreamNumber) : 0;
  switch (srb->Command) {
    case SRB_SET_STREAM_STATE:
      // The adapter acts on the state change first; the request then goes on to the library for
      // completion.
      ADAPTER_SetStreamState(context, srb);
      done = FALSE;
      break;
    case SRB_PROPOSE_DATA_FORMAT:
      if (!AdapterVerifyFormat(srb->CommandData.OpenFormat, streamNumber, context)) {
        ORV_TRACE_INFO(kDriver, "proposed format not offered by stream %d; STATUS_NO_MATCH", streamNumber);
        srb->Status = STATUS_NO_MATCH;
      }
      break;
    // The library is told of the new format only if its interface was obtained: version 0 marks
    // one that was not. Without it, an offered format is still accepted and the request completes
    // with success.
    case SRB_SET_DATA_FORMAT:
      if (!AdapterVerifyFormat(srb->CommandData.OpenFormat, streamNumber, context)) {
        ORV_TRACE_WARNING(kDriver, "set format: not offered by stream %d; STATUS_NO_MATCH", streamNumber);
        srb->Status = STATUS_NO_MATCH;
      } else if (context && context->pUsbcamdInterface &&
                 context->pUsbcamdInterface->Interface.Version != 0 &&
                 context->pUsbcamdInterface->USBCAMD_SetVideoFormat) {
        context->pUsbcamdInterface->USBCAMD_SetVideoFormat(context, srb);
      }
      break;
    case SRB_GET_DATA_FORMAT:
      srb->Status = STATUS_NOT_IMPLEMENTED;
      break;
    default:
      done = FALSE;  // the library handles and completes it
      break;
  }
  // The flag is written before the notification, after which the request belongs to the stream
  // class again.
  if (completed) *completed = done;
  if (done) StreamClassStreamNotification(StreamRequestComplete, srb->StreamObject, srb);
}
