// The Camera interface over the driver: arrival and departure, the device's identity, formats, controls,
// the stream and stills, each as the application calls of the stream class.
#include "driver_camera.h"

#include <cstring>

#include "driver/usb_vcap.h"
#include "image_controls.h"
#include "include/orvcam/frame_header.h"
#include "include/orvcam/properties.h"
#include "platform/kernel/registry.h"

namespace camera {
namespace {

// Each char becomes one UTF-16 unit without any decoding, so the result is right for ASCII names
// only.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The cast is unchecked: the caller must pass a range that really is a KS_DATARANGE_VIDEO, as
// those of m_device->Formats() are taken to be.
const KS_BITMAPINFOHEADER& Bitmap(const KSDATARANGE* range) {
  return reinterpret_cast<const KS_DATARANGE_VIDEO*>(range)->VideoInfoHeader.bmiHeader;
}

ControlId VendorItem(ORVCAM_PROPERTY id) { return {PROPSETID_VENDOR_CONTROL, id}; }

}  // namespace

// The backend is owned here, while the device made in Start gets only a raw pointer to it; it has
// to outlive m_device.
DriverCamera::DriverCamera(std::unique_ptr<usb::Backend> backend) : m_backend(std::move(backend)) {}

DriverCamera::~DriverCamera() { Close(); }

// Brings the camera up in steps: driver, device object, registry settings, arrival, then the
// checks for a stream and formats. A step that fails returns at once and undoes nothing itself;
// Close, which the destructor runs, takes down what was made. `status` may be null, `error` may
// not.
bool DriverCamera::Start(const std::vector<RegistrySetting>& registry, std::string* error, Status* status) {
  Status ignored = STATUS_SUCCESS;
  Status& result = status ? *status : ignored;
  result = m_driver.Acquire();
  if (!NT_SUCCESS(result)) {
    *error = "loading the driver: " + StatusText(result);
    return false;
  }
  m_device = std::make_unique<streamclass::CameraDevice>(m_backend.get());
  // The settings are keyed by the physical device object, so the device must exist already, and
  // they have to be stored before Arrive starts it.
  for (const RegistrySetting& setting : registry)
    registry::SetDword(m_device->PhysicalDeviceObject(), Wide(setting.name), setting.value);
  result = m_device->Arrive();
  if (!NT_SUCCESS(result)) {
    *error = "the device did not start: " + StatusText(result);
    return false;
  }
  // The failures below are not the driver's, so the success code of Arrive must not reach the
  // caller along with a false return.
  result = STATUS_UNSUCCESSFUL;
  if (m_device->StreamCount() == 0) {
    *error = "the camera reports no video stream";
    return false;
  }
  if (m_device->Formats().empty()) {
    *error = "the camera offers no stream format";
    return false;
  }
  result = STATUS_SUCCESS;
  // Listed once per start: Controls and the lookups by id work from this copy until Close clears
  // it.
  m_controls = ListDriverControls(*m_device);
  return true;
}

void DriverCamera::Close() {
  if (m_device) {
    // After a Start that failed on the way the device can exist without having arrived, and then
    // there is no departure to make.
    if (m_device->Arrived()) m_device->Depart();
    // Needs the physical device object, so it comes before the device is destroyed; the backend
    // goes after the device, which holds a pointer to it.
    registry::Clear(m_device->PhysicalDeviceObject());
    m_device.reset();
  }
  m_controls.clear();
  m_format.reset();
  m_backend.reset();
  m_driver.Release();  // the last camera closed unloads the driver
}

// ---- Identity ----

// The device-information item answers for the selector written to it first.
std::optional<int32_t> DriverCamera::DeviceInfo(uint32_t selector) {
  const ControlId item = VendorItem(ORVCAM_PROPERTY_DEVICE_INFO);
  int32_t value = 0;
  // The write must come first, and a failed write skips the read, which would otherwise answer for
  // an earlier selector. No other DeviceInfo call may come between the two.
  if (!NT_SUCCESS(SetControl(item, static_cast<int32_t>(selector))) || !NT_SUCCESS(GetControl(item, &value)))
    return std::nullopt;
  return value;
}

void DriverCamera::ReadTransferInterface(CameraInfo* info) {
  UCHAR record[ORVCAM_PROPERTY_RECORD_BYTES] = {};
  info->transferStatus = m_device->GetProperty(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_TRANSFER_INTERFACE,
                                               record, sizeof record);
  // On failure the status tells why, and the two numbers keep their defaults of 0.
  if (!NT_SUCCESS(info->transferStatus)) return;
  LONG inUse = 0;
  ULONG settings = 0;
  std::memcpy(&inUse, record + ORVCAM_PROPERTY_VALUE_OFFSET, sizeof inUse);
  std::memcpy(&settings, record + ORVCAM_PROPERTY_CAPABILITIES_OFFSET, sizeof settings);
  info->transferInUse = inUse;
  // Passing through LONG keeps the sign when widened to 64 bits: 0xFFFFFFFF becomes -1, not
  // 4294967295.
  info->isochronousSettings = static_cast<LONG>(settings);
}

CameraInfo DriverCamera::Info() {
  CameraInfo info;
  if (!Ready()) return info;
  const auto signedOrUnknown = [](std::optional<int32_t> value) -> int64_t { return value.value_or(-1); };
  // Unlike the other answers this one is widened as unsigned, since a vendor id from 0x8000 up
  // sets the top bit: F1E0:2201 stays 0xF1E02201 instead of turning negative.
  if (std::optional<int32_t> id = DeviceInfo(ORVCAM_DEVICE_INFO_USB_ID))
    info.usbId = static_cast<uint32_t>(*id);
  info.firmwareRevision = signedOrUnknown(DeviceInfo(ORVCAM_DEVICE_INFO_FIRMWARE_REVISION));
  info.hardwareRevision = signedOrUnknown(DeviceInfo(ORVCAM_DEVICE_INFO_HARDWARE_REVISION));
  info.sensorMaker = signedOrUnknown(DeviceInfo(ORVCAM_DEVICE_INFO_SENSOR_MAKER));
  info.sensorModel = signedOrUnknown(DeviceInfo(ORVCAM_DEVICE_INFO_SENSOR_MODEL));
  info.memoryInfo[0] = signedOrUnknown(DeviceInfo(ORVCAM_DEVICE_INFO_MEMORY_1));
  info.memoryInfo[1] = signedOrUnknown(DeviceInfo(ORVCAM_DEVICE_INFO_MEMORY_2));
  int32_t maxResolution = 0;
  if (NT_SUCCESS(GetControl(VendorItem(ORVCAM_PROPERTY_MAX_RESOLUTION), &maxResolution))) {
    // Width is in the low word and height in the high one: 0x06000800 gives 2048 by 1536. The mask
    // after the shift removes the copies of the sign bit.
    info.sensorWidth = maxResolution & 0xFFFF;
    info.sensorHeight = (maxResolution >> 16) & 0xFFFF;
  }
  ReadTransferInterface(&info);
  return info;
}

std::vector<StreamFormat> DriverCamera::Formats() const {
  std::vector<StreamFormat> formats;
  if (!Ready()) return formats;
  for (const KSDATARANGE* range : m_device->Formats()) {
    const KS_BITMAPINFOHEADER& bitmap = Bitmap(range);
    const auto* video = reinterpret_cast<const KS_DATARANGE_VIDEO*>(range);
    // The initializers follow the order of StreamFormat's members, so reordering that struct would
    // change what goes where.
    StreamFormat format{bitmap.biCompression, bitmap.biWidth, bitmap.biHeight, bitmap.biBitCount,
                        range->SampleSize};
    format.minFrameInterval = video->ConfigCaps.MinFrameInterval;
    format.maxFrameInterval = video->ConfigCaps.MaxFrameInterval;
    format.defaultFrameInterval = video->VideoInfoHeader.AvgTimePerFrame;
    formats.push_back(format);
  }
  return formats;
}

// ---- Controls ----

IspContext* DriverCamera::ImageProcessing() const {
  // Null unless the camera is ready, and the image-control calls below pass that null on.
  return Ready() ? ORVCAM_GetImageProcessing(m_device->Library().DeviceContext()) : nullptr;
}

std::vector<Control> DriverCamera::Controls() const {
  std::vector<Control> controls;
  controls.reserve(m_controls.size());
  for (const DriverControl& control : m_controls) controls.push_back(control.control);
  // Image controls come after the driver's, so FindControl, which takes the first match, prefers a
  // driver control if a name occurs twice.
  if (IspContext* imageProcessing = ImageProcessing())
    for (Control& control : ImageControls(imageProcessing)) controls.push_back(std::move(control));
  return controls;
}

Status DriverCamera::GetControl(const ControlId& id, int32_t* value) {
  // Image controls are not in m_controls, so they are sorted out before the lookup.
  if (IsImageControl(id)) return GetImageControl(ImageProcessing(), id, value);
  const DriverControl* control = FindDriverControl(m_controls, id);
  if (!control || !Ready()) return STATUS_NOT_FOUND;
  return ReadControl(*m_device, *control, value);
}

Status DriverCamera::GetControlRecord(const ControlId& id, std::vector<uint8_t>* bytes) {
  const DriverControl* control = FindDriverControl(m_controls, id);
  if (!control || !Ready()) return STATUS_NOT_FOUND;
  return ReadControl(*m_device, *control, nullptr, bytes);
}

Status DriverCamera::SetControl(const ControlId& id, int32_t value) {
  if (IsImageControl(id)) return SetImageControl(ImageProcessing(), id, value);
  const DriverControl* control = FindDriverControl(m_controls, id);
  if (!control || !Ready()) return STATUS_NOT_FOUND;
  return WriteControl(*m_device, *control, value);
}

// ---- The stream ----

const KSDATARANGE* DriverCamera::FindRange(const StreamFormat& format) const {
  // Only compression, width and height are compared; of several ranges alike in these the first is
  // taken. The caller has checked that the device is there.
  for (const KSDATARANGE* range : m_device->Formats()) {
    const KS_BITMAPINFOHEADER& bitmap = Bitmap(range);
    if (format.SameAs(bitmap.biCompression, bitmap.biWidth, bitmap.biHeight)) return range;
  }
  return nullptr;
}

// The format the driver answers for the range is the one the stream opens with.
Status DriverCamera::ConfigureStream(const StreamFormat& format) {
  if (!Ready()) return STATUS_DEVICE_NOT_CONNECTED;
  if (m_device->IsOpen()) return STATUS_DEVICE_BUSY;
  const KSDATARANGE* range = FindRange(format);
  if (!range) return STATUS_NO_MATCH;
  std::vector<UCHAR> negotiated;
  NTSTATUS status = m_device->Intersect(range, &negotiated);
  if (NT_SUCCESS(status)) status = m_device->Open(reinterpret_cast<const KSDATAFORMAT*>(negotiated.data()));
  // Set only once the stream is open: StartStream, ReadFrame and TriggerStill take a set m_format
  // as the sign of a configured stream.
  if (NT_SUCCESS(status)) m_format = format;
  return status;
}

Status DriverCamera::StartStream() {
  if (!Ready() || !m_format) return STATUS_INVALID_DEVICE_REQUEST;
  m_sequence = 0;
  {
    // The counts are shared by the reading thread and the one that triggers stills, hence the
    // lock; a still left over from an earlier run is dropped.
    std::lock_guard<std::mutex> guard(m_stillLock);
    m_headerlessStill = {};
  }
  m_started = Clock::now();
  // Two reads wait at the driver, so a frame completing while the last one is handed over has a buffer.
  // Stills of a format without a header are told by counting the frames after the trigger, which holds
  // only when no frame waits uncollected: those read one at a time.
  m_device->SetQueuedReads(m_stillsExpected && !m_format->HasFrameHeader() ? 1 : 2);
  return m_device->SetState(KSSTATE_RUN);
}

Status DriverCamera::ReadFrame(Frame* frame, uint32_t timeoutMs) {
  if (!Ready() || !m_format) return STATUS_INVALID_DEVICE_REQUEST;
  // The caller's buffer goes to the stream class and comes back with the next frame in it.
  std::swap(m_received.data, frame->data);
  NTSTATUS status = m_device->ReadFrame(&m_received, timeoutMs);
  // Swapped back before the status is looked at, so the caller keeps its buffer after a timeout
  // too.
  std::swap(m_received.data, frame->data);
  if (!NT_SUCCESS(status)) return status;
  frame->bytes = m_received.bytes;
  // Counts successful reads only: a timeout uses up no number.
  frame->sequence = ++m_sequence;
  frame->timestamp = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_started);
  frame->hasHeader = m_format->HasFrameHeader();
  // Has to follow the lines that fill `bytes` and `hasHeader`, and to run once per frame, because
  // a headerless frame uses up one of the counts.
  frame->still = IsStill(*frame);
  return status;
}

bool DriverCamera::IsStill(const Frame& frame) {
  if (frame.hasHeader) {
    ORV_FRAME_HEADER header{};
    if (frame.bytes < sizeof header) return false;
    std::memcpy(&header, frame.data.data(), sizeof header);
    return (header.bFlags & ORV_FRAME_FLAG_STILL) != 0;
  }
  std::lock_guard<std::mutex> guard(m_stillLock);
  // After TriggerStill(2) the counts are {1, 2}: the next frame is passed over, the two after it
  // are stills, and the fourth is ordinary again.
  if (m_headerlessStill.passOver > 0) {
    --m_headerlessStill.passOver;
    return false;
  }
  if (m_headerlessStill.frames == 0) return false;
  --m_headerlessStill.frames;
  return true;
}

Status DriverCamera::StopStream() {
  // Forgotten even when the device is gone or its stream is not open, which counts as success;
  // preparation for stills lasts for one stream.
  m_format.reset();
  m_stillsExpected = false;
  if (!Ready() || !m_device->IsOpen()) return STATUS_SUCCESS;
  return m_device->Close();
}

Status DriverCamera::Counts(StreamCounts* counts) {
  if (!Ready()) return STATUS_DEVICE_NOT_CONNECTED;
  KSPROPERTY_DROPPEDFRAMES_CURRENT_S frames{};
  NTSTATUS status = m_device->DroppedFrames(&frames);
  // PictureNumber includes the dropped frames: 100 with 3 dropped gives 97 delivered. On failure
  // `counts` is left untouched.
  if (NT_SUCCESS(status)) *counts = {frames.PictureNumber - frames.DropCount, frames.DropCount};
  return status;
}

// The vendor item asks the driver for a still of that many frames, as an application asks for one.
Status DriverCamera::TriggerStill(uint32_t frames) {
  if (!Ready() || !m_format) return STATUS_INVALID_DEVICE_REQUEST;
  NTSTATUS status = SetControl(VendorItem(ORVCAM_PROPERTY_SNAPSHOT), static_cast<int32_t>(frames));
  // Counting starts only when the driver took the request, and a new trigger replaces what
  // remained of the last one. Formats with a header need no count, as IsStill reads their flag.
  if (NT_SUCCESS(status) && !m_format->HasFrameHeader()) {
    std::lock_guard<std::mutex> guard(m_stillLock);
    m_headerlessStill = {1, frames};
  }
  return status;
}

void DriverCamera::CancelReads() {
  if (Ready()) m_device->CancelReads();
}

}  // namespace camera
