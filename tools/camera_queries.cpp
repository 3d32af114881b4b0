// The camera's answers in the forms the commands use.
#include "camera_queries.h"

namespace orvcam_cli {
namespace {

// The integer flags become bools, and the range and default are filled in only when their has_
// flag is set, so an absent one stays nullopt instead of passing for a real 0.
Control ControlFrom(const orvcam_control& item) {
  Control control;
  control.name = item.name;
  control.group = item.group;
  control.readable = item.readable != 0;
  control.writable = item.writable != 0;
  control.numeric = item.numeric != 0;
  if (item.has_range) control.range = ControlRange{item.minimum, item.maximum, item.step};
  if (item.has_default) control.defaultValue = item.default_value;
  return control;
}

// Stands in when the identity query fails. Fields not assigned here keep the zero from the
// initializer.
orvcam_identity UnknownIdentity() {
  orvcam_identity identity{};
  identity.size = sizeof identity;
  identity.vendor_id = identity.product_id = 0xFFFF;
  identity.firmware_revision = identity.hardware_revision = -1;
  identity.sensor_maker = identity.sensor_model = -1;
  identity.memory_info[0] = identity.memory_info[1] = -1;
  return identity;
}

}  // namespace

// A failed query gives an empty list, which a caller cannot tell from a camera with no controls.
std::vector<Control> ControlsOf(const orvcam::Camera& camera) {
  std::vector<Control> controls;
  orvcam::Result<std::vector<orvcam_control>> items = camera.Controls();
  if (!items.Ok()) return controls;
  controls.reserve(items->size());
  for (const orvcam_control& item : *items) controls.push_back(ControlFrom(item));
  return controls;
}

std::optional<Control> FindControl(const orvcam::Camera& camera, std::string_view name) {
  // The temporary vector lives until the loop ends and belongs to this call alone, so the match
  // can be moved out of it. Each lookup queries the whole list again.
  for (Control& control : ControlsOf(camera))
    if (control.name == name) return std::move(control);
  return std::nullopt;
}

orvcam_identity IdentityOf(const orvcam::Camera& camera) {
  orvcam::Result<orvcam_identity> identity = camera.Identity();
  return identity.Ok() ? *identity : UnknownIdentity();
}

std::vector<orvcam_format> FormatsOf(const orvcam::Camera& camera) {
  orvcam::Result<std::vector<orvcam_format>> formats = camera.Formats();
  return formats.Ok() ? std::move(*formats) : std::vector<orvcam_format>();
}

// The -1 keeps a failed query apart from a true count of 0 dropped frames.
long long DroppedSoFar(const orvcam::Camera& camera) {
  orvcam::Result<orvcam_stream_counts> counts = camera.Counts();
  return counts.Ok() ? static_cast<long long>(counts->dropped) : -1LL;
}

}  // namespace orvcam_cli
