// What each control takes and how its value reads: the range a value is checked against before it is sent,
// whether it is a setting kept in the camera's profile, an action, read-only, a record or unsupported, and
// its value decoded where the raw word is a code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camera_queries.h"
#include "include/orvcam/camera.hpp"

namespace orvcam_cli {

enum class ControlRole {
  kSetting,   // a value the camera keeps: checked, kept in the profile by set, restored by reset
  kAction,    // does something when written (a still, a register write, a selector); never kept
  kReadOnly,  // reports something; a write would change nothing
  kRecord,    // bytes, not a number
};

struct ControlRules {
  ControlRole role = ControlRole::kSetting;
  std::optional<ControlRange> range;  // what a write may be; none: any 32-bit number
  std::string refusal;                // why a write is refused ("" when it is allowed)
};

// What the camera and the program know beyond the control's own description.
struct ControlContext {
  bool zoomDisabled = false;   // DisableZoom is set, or the sensor cannot zoom
  bool windowIsFixed = false;  // the sensor cannot pan or tilt (manufacturer 1)
};

// The rules for one control of this camera. Reads the camera where the range depends on it (compression,
// transfer interface) and marks items the camera does not answer (STATUS_NOT_SUPPORTED) as refused.
ControlRules RulesFor(orvcam::Camera& camera, const Control& control, const ControlContext& context);
// Whether the camera answers the item at all (ORVCAM_ERROR_NOT_SUPPORTED means it does not).
bool IsSupported(orvcam::Camera& camera, const Control& control);

// Parses and checks a value for the control: decimal, within the range (and on its steps when the step fits
// in it). On failure the message names the control, the range and what was given.
bool CheckControlValue(const Control& control, const ControlRules& rules, const std::string& text,
                       int32_t* value, std::string* error);

// The value as a user reads it: the number, with its meaning after it where the word is a code
// ("640x480" for the resolution word, "11 (LBYR)" for the video format).
std::string DisplayValue(const Control& control, int32_t value);

// The range as the driver advertises it: "0..63 step 1", or "-".
std::string RangeText(const Control& control);

// A record's bytes for reading: a hex dump with offsets, or what an empty answer means.
std::string RecordText(const Control& control, const std::vector<uint8_t>& bytes);

}  // namespace orvcam_cli
