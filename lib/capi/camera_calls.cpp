// Identity, formats and controls of an open camera, and their entry points.
#include <cstring>

#include "camera_object.h"
#include "entry_points.h"
#include "lib/camera/image_controls.h"
#include "text_fields.h"

namespace orvcam_capi {
namespace {

// Turns the camera library's identity, formats and controls into the plain structs and int codes
// of the C interface. A call enters through an extern "C" function, which tests its pointers
// inside OnCamera. The format and control lists are then answered by index right there, while
// identity, control values and the neutral image go to a CameraObject method. Those methods take
// m_lock, ask Refusal whether the call may go on, and only then turn to the camera. A program
// typically asks for a count, walks the indexes below it, and uses the names it finds to get and
// set controls.
void DescribeFormat(const camera::StreamFormat& format, orvcam_format* out) {
  constexpr int64_t kNanosecondsPerUnit = 100;  // frame intervals come in 100 ns units
  *out = {};
  out->fourcc = format.fourcc;
  out->width = format.width;
  out->height = format.height;
  out->bit_count = format.bitCount;
  out->sample_size = format.sampleSize;
  // For example, 333333 units become 33333300 ns, about 30 frames a second.
  out->min_interval_ns = format.minFrameInterval * kNanosecondsPerUnit;
  out->max_interval_ns = format.maxFrameInterval * kNanosecondsPerUnit;
  out->default_interval_ns = format.defaultFrameInterval * kNanosecondsPerUnit;
  out->has_header = format.HasFrameHeader() ? 1 : 0;
}

void DescribeControl(const camera::Control& control, orvcam_control* out) {
  *out = {};
  CopyText(out->name, control.name);
  CopyText(out->group, control.setName);
  out->readable = control.readable ? 1 : 0;
  out->writable = control.writable ? 1 : 0;
  out->numeric = control.numeric ? 1 : 0;
  // Without a range the three limits keep the zeros set above, so has_range is what tells a
  // missing range from limits that really are 0. has_default does the same for the default value.
  if (control.range) {
    out->has_range = 1;
    out->minimum = control.range->minimum;
    out->maximum = control.range->maximum;
    out->step = control.range->step;
  }
  if (control.defaultValue) {
    out->has_default = 1;
    out->default_value = *control.defaultValue;
  }
}

void FillIdentity(const camera::CameraInfo& info, const std::string& location, orvcam_identity* identity) {
  // The size is the caller's own entry, so it is kept across the clearing and put back.
  const size_t size = identity->size;
  *identity = {};
  identity->size = size;
  // The vendor is in the upper 16 bits and the product in the lower: 0x12345678 gives 0x1234 and
  // 0x5678. A negative id leaves both at 0.
  if (info.usbId >= 0) {
    identity->vendor_id = static_cast<uint16_t>(info.usbId >> 16);
    identity->product_id = static_cast<uint16_t>(info.usbId & 0xFFFF);
  }
  identity->firmware_revision = info.firmwareRevision;
  identity->hardware_revision = info.hardwareRevision;
  identity->sensor_maker = info.sensorMaker;
  identity->sensor_model = info.sensorModel;
  identity->sensor_width = static_cast<int32_t>(info.sensorWidth);
  identity->sensor_height = static_cast<int32_t>(info.sensorHeight);
  identity->memory_info[0] = info.memoryInfo[0];
  identity->memory_info[1] = info.memoryInfo[1];
  // The two settings below are copied whatever the status was, so a reader has to look at
  // transfer_known before using them.
  identity->transfer_known = NT_SUCCESS(info.transferStatus) ? 1 : 0;
  identity->transfer_setting = static_cast<int32_t>(info.transferInUse);
  identity->isochronous_settings = static_cast<int32_t>(info.isochronousSettings);
  CopyText(identity->location, location);
}

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

}  // namespace

// Compares whole names, case included, and returns the first match. The pointer leads into
// m_controls, so it holds only while that list is unchanged; the methods below use it under
// m_lock.
const camera::Control* CameraObject::FindControl(const std::string& name) const {
  for (const camera::Control& control : m_controls)
    if (control.name == name) return &control;
  return nullptr;
}

int CameraObject::GetIdentity(orvcam_identity* identity) {
  const std::string step = "reading the camera's identity";
  std::lock_guard<std::mutex> guard(m_lock);
  if (int refused = Refusal(step, false)) return refused;
  // Info() and Location() hand back values rather than a status for the call, so an unplugged
  // camera is turned away here.
  if (m_unplugged) return DriverFailure(step, STATUS_DEVICE_NOT_CONNECTED);
  FillIdentity(m_camera->Info(), m_camera->Location(), identity);
  return ORVCAM_OK;
}

// The name, the kind and the access are tested before the camera is asked, so each refusal has its
// own message and leaves *value untouched.
int CameraObject::GetControl(const std::string& name, int32_t* value) {
  const std::string step = "reading " + Quoted(name);
  std::lock_guard<std::mutex> guard(m_lock);
  if (int refused = Refusal(step, false)) return refused;
  const camera::Control* control = FindControl(name);
  if (!control) return Fail(ORVCAM_ERROR_NOT_FOUND, step, "the camera has no control of that name");
  if (!control->numeric) return Fail(ORVCAM_ERROR_NOT_SUPPORTED, step, "a record: read it as bytes");
  if (!control->readable) return Fail(ORVCAM_ERROR_NOT_SUPPORTED, step, "the control cannot be read");
  const camera::Status status = m_camera->GetControl(control->id, value);
  return NT_SUCCESS(status) ? ORVCAM_OK : DriverFailure(step, status);
}

int CameraObject::SetControl(const std::string& name, int32_t value) {
  const std::string step = "setting " + Quoted(name);
  std::lock_guard<std::mutex> guard(m_lock);
  if (int refused = Refusal(step, false)) return refused;
  const camera::Control* control = FindControl(name);
  if (!control) return Fail(ORVCAM_ERROR_NOT_FOUND, step, "the camera has no control of that name");
  // Tested before numeric, so a record that cannot be written reports READ_ONLY rather than
  // NOT_SUPPORTED.
  if (!control->writable) return Fail(ORVCAM_ERROR_READ_ONLY, step, "the control cannot be set");
  if (!control->numeric) return Fail(ORVCAM_ERROR_NOT_SUPPORTED, step, "a record, not a number");
  // Both ends are allowed: with a range of 0..255, 255 passes and 256 is refused. The step is not
  // tested, and a control without a range leaves the judgement to the camera.
  if (control->range && (value < control->range->minimum || value > control->range->maximum))
    return Fail(ORVCAM_ERROR_OUT_OF_RANGE, step,
                std::to_string(value) + " is outside " + std::to_string(control->range->minimum) + ".." +
                    std::to_string(control->range->maximum));
  const camera::Status status = m_camera->SetControl(control->id, value);
  if (NT_SUCCESS(status)) return ORVCAM_OK;
  // A value the camera turns away is its refusal, whatever status it gives; only an unplug and a lack of
  // memory keep their own.
  if (status == STATUS_DEVICE_NOT_CONNECTED || status == STATUS_INSUFFICIENT_RESOURCES)
    return DriverFailure(step, status);
  return FailDriver(ORVCAM_ERROR_IO, step, status);
}

// Copies a control's bytes whole or not at all. The length is stored before the capacity is
// compared, so a caller can ask with capacity 0, allocate that many bytes and call again. There is
// no numeric test here, so numeric controls are passed to the camera as well.
int CameraObject::GetControlRecord(const std::string& name, uint8_t* buffer, size_t capacity,
                                   size_t* length) {
  const std::string step = "reading " + Quoted(name);
  std::lock_guard<std::mutex> guard(m_lock);
  if (int refused = Refusal(step, false)) return refused;
  const camera::Control* control = FindControl(name);
  if (!control) return Fail(ORVCAM_ERROR_NOT_FOUND, step, "the camera has no control of that name");
  if (!control->readable) return Fail(ORVCAM_ERROR_NOT_SUPPORTED, step, "the control cannot be read");
  std::vector<uint8_t> bytes;
  const camera::Status status = m_camera->GetControlRecord(control->id, &bytes);
  if (!NT_SUCCESS(status)) return DriverFailure(step, status);
  *length = bytes.size();
  // A 20-byte record and a 16-byte buffer give BUFFER_TOO_SMALL with *length at 20 and the buffer
  // unwritten.
  if (bytes.size() > capacity)
    return Fail(ORVCAM_ERROR_BUFFER_TOO_SMALL, step,
                "the record has " + std::to_string(bytes.size()) + " bytes, the buffer holds " +
                    std::to_string(capacity));
  // An empty record may arrive with a null buffer, which memcpy must not be given even for 0
  // bytes.
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  return ORVCAM_OK;
}

// The image settings of the camera's pictures: the one place that sets them neutral.
int CameraObject::SetImageNeutral() {
  // SetNeutralImage waits for its turn of the image module while m_lock is held. Code that needs
  // both should take them in this order, or two threads could block each other.
  std::lock_guard<std::mutex> guard(m_lock);
  if (int refused = Refusal("setting the image neutral", false)) return refused;
  camera::SetNeutralImage(m_camera->ImageProcessing());
  return ORVCAM_OK;
}

}  // namespace orvcam_capi

using namespace orvcam_capi;

extern "C" {

int orvcam_get_identity(orvcam_camera* camera, orvcam_identity* identity) {
  return OnCamera("orvcam_get_identity", camera, [&](CameraObject& object) {
    if (!identity) return NullArgument("orvcam_get_identity", "identity");
    // GetIdentity writes the whole struct, so a smaller one would be overrun. A larger size is
    // accepted, and the bytes past this struct are left alone.
    if (identity->size < sizeof(orvcam_identity))
      return Fail(ORVCAM_ERROR_INVALID_ARGUMENT, "orvcam_get_identity",
                  "identity->size is " + std::to_string(identity->size) + ", not sizeof(orvcam_identity)");
    return object.GetIdentity(identity);
  });
}

// The count is the bound for orvcam_format_at, whose valid indexes run from 0 to count - 1.
int orvcam_format_count(orvcam_camera* camera, size_t* count) {
  return OnCamera("orvcam_format_count", camera, [&](CameraObject& object) {
    if (!count) return NullArgument("orvcam_format_count", "count");
    *count = object.Formats().size();
    // The cast makes this return an int like the others, since a lambda with a deduced return type
    // needs them all to agree.
    return static_cast<int>(ORVCAM_OK);
  });
}

int orvcam_format_at(orvcam_camera* camera, size_t index, orvcam_format* format) {
  return OnCamera("orvcam_format_at", camera, [&](CameraObject& object) {
    if (!format) return NullArgument("orvcam_format_at", "format");
    // Tested before the element is touched; with no formats, even index 0 is refused.
    if (index >= object.Formats().size())
      return Fail(ORVCAM_ERROR_NOT_FOUND, "orvcam_format_at",
                  "format " + std::to_string(index) + " of " + std::to_string(object.Formats().size()));
    DescribeFormat(object.Formats()[index], format);
    return static_cast<int>(ORVCAM_OK);
  });
}

int orvcam_control_count(orvcam_camera* camera, size_t* count) {
  return OnCamera("orvcam_control_count", camera, [&](CameraObject& object) {
    if (!count) return NullArgument("orvcam_control_count", "count");
    *count = object.Controls().size();
    return static_cast<int>(ORVCAM_OK);
  });
}

int orvcam_control_at(orvcam_camera* camera, size_t index, orvcam_control* control) {
  return OnCamera("orvcam_control_at", camera, [&](CameraObject& object) {
    if (!control) return NullArgument("orvcam_control_at", "control");
    // With 12 controls the last valid index is 11, and 12 gives NOT_FOUND, so a caller can also
    // walk upwards until that code.
    if (index >= object.Controls().size())
      return Fail(ORVCAM_ERROR_NOT_FOUND, "orvcam_control_at",
                  "control " + std::to_string(index) + " of " + std::to_string(object.Controls().size()));
    DescribeControl(object.Controls()[index], control);
    return static_cast<int>(ORVCAM_OK);
  });
}

int orvcam_get_control(orvcam_camera* camera, const char* name, int32_t* value) {
  return OnCamera("orvcam_get_control", camera, [&](CameraObject& object) {
    // GetControl takes a std::string, and building one from a null pointer is undefined, so this
    // test has to come before the call.
    if (!name) return NullArgument("orvcam_get_control", "name");
    if (!value) return NullArgument("orvcam_get_control", "value");
    return object.GetControl(name, value);
  });
}

int orvcam_set_control(orvcam_camera* camera, const char* name, int32_t value) {
  return OnCamera("orvcam_set_control", camera, [&](CameraObject& object) {
    if (!name) return NullArgument("orvcam_set_control", "name");
    // The value goes on untested, because its limits belong to the control, which SetControl looks
    // up under the lock.
    return object.SetControl(name, value);
  });
}

int orvcam_get_control_record(orvcam_camera* camera, const char* name, uint8_t* buffer, size_t capacity,
                              size_t* length) {
  return OnCamera("orvcam_get_control_record", camera, [&](CameraObject& object) {
    if (!name) return NullArgument("orvcam_get_control_record", "name");
    if (!length) return NullArgument("orvcam_get_control_record", "length");
    // A null buffer is accepted with capacity 0, which is how a caller asks for the size alone;
    // length is needed in either case.
    if (!buffer && capacity > 0) return NullArgument("orvcam_get_control_record", "buffer");
    return object.GetControlRecord(name, buffer, capacity, length);
  });
}

int orvcam_set_image_neutral(orvcam_camera* camera) {
  return OnCamera("orvcam_set_image_neutral", camera,
                  [&](CameraObject& object) { return object.SetImageNeutral(); });
}

}  // extern "C"
