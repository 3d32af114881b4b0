// The names the program gives the driver's property items, and reading and writing one as a number.
#pragma once

#include <string>
#include <vector>

#include "platform/streamclass/stream_device.h"

namespace orvcam_cli {

struct ControlInfo {
  std::string name;
  std::string setName;
  const GUID* set;
  ULONG id;
  ULONG valueOffset;  // where the item's value sits in its data record
  const KSPROPERTY_ITEM* item;
  bool numeric;  // false for the records read as bytes (descriptors, the vendor-request pass-through)
};

// Every item of every property set the driver reported, in the driver's order.
std::vector<ControlInfo> ListControls(const streamclass::CameraDevice& device);
// The control of that name, or null.
const ControlInfo* FindControl(const std::vector<ControlInfo>& controls, const std::string& name);

// Reads the value (numeric items) or the record's bytes after the property header (others).
NTSTATUS ReadControl(streamclass::CameraDevice& device, const ControlInfo& control, long* value,
                     std::vector<UCHAR>* bytes = nullptr);
NTSTATUS WriteControl(streamclass::CameraDevice& device, const ControlInfo& control, long value);

// The item's advertised range and default, as text ("0..2047 step 1", "1024"); empty when none.
std::string RangeText(const ControlInfo& control);
std::string DefaultText(const ControlInfo& control);

}  // namespace orvcam_cli
