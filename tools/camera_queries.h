// What the commands ask of the camera, read through the library: the controls as the program handles them
// (names and ranges as strings and optionals), the identity with what the camera did not answer marked
// unknown, the formats, and the stream's dropped count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "include/orvcam/camera.hpp"

namespace orvcam_cli {

struct ControlRange {
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t step = 0;
};

struct Control {
  std::string name;   // "red-gain"; unnamed items are "<group>-<id>"
  std::string group;  // "vendor", "camera", "procamp", "image", ...
  bool readable = false;
  bool writable = false;
  bool numeric = true;  // false for records read as bytes (descriptors, the vendor-request pass-through)
  std::optional<ControlRange> range;
  std::optional<int32_t> defaultValue;
};

// Every control in the camera's order; none when the camera cannot list them.
std::vector<Control> ControlsOf(const orvcam::Camera& camera);
std::optional<Control> FindControl(const orvcam::Camera& camera, std::string_view name);

// The identity; when the camera cannot give it, every field unknown (-1, the USB id FFFF:FFFF, size 0).
orvcam_identity IdentityOf(const orvcam::Camera& camera);

// Every stream format in the camera's order; none when the camera cannot list them.
std::vector<orvcam_format> FormatsOf(const orvcam::Camera& camera);

// The stream's dropped count, -1 when the camera cannot tell.
long long DroppedSoFar(const orvcam::Camera& camera);

}  // namespace orvcam_cli
