// The driver's property items as the camera's controls: each item's name and description, where its record
// keeps the value, and reading and writing one through the stream class.
#pragma once

#include <vector>

#include "camera.h"
#include "platform/streamclass/stream_device.h"

namespace camera {

struct DriverControl {
  Control control;
  ULONG valueOffset = 0;  // where the item's value sits in its data record
  const KSPROPERTY_ITEM* item = nullptr;
};

// Every item of every property set the driver reported, in the driver's order.
std::vector<DriverControl> ListDriverControls(const streamclass::CameraDevice& device);
// The control with that id, or null.
const DriverControl* FindDriverControl(const std::vector<DriverControl>& controls, const ControlId& id);

// Reads the value, and the record's bytes after the property header when `bytes` is given.
NTSTATUS ReadControl(streamclass::CameraDevice& device, const DriverControl& control, LONG* value,
                     std::vector<UCHAR>* bytes = nullptr);
NTSTATUS WriteControl(streamclass::CameraDevice& device, const DriverControl& control, LONG value);

}  // namespace camera
