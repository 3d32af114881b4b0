// The rules and readings of the camera's controls, by name.
#include "control_values.h"

#include <cstdio>
#include <limits>
#include <string_view>

#include "text.h"

namespace orvcam_cli {
namespace {

// One row per control name that needs more than the driver's own description. RulesFor starts from
// the ControlRules defaults (a setting, no refusal), so a control with no row here stays writable
// unless a later check refuses it.
struct NamedRules {
  std::string_view name;
  ControlRole role;
  std::optional<ControlRange> range;  // used when the driver advertises none
  const char* refusal;                // "" when a write is allowed
};

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// Items the driver reports without a range, and the items whose writes do nothing or belong elsewhere.
const NamedRules kRules[] = {
    {"version", ControlRole::kReadOnly, std::nullopt,
     "cannot be set: it is read-only (a write changes nothing)"},
    {"video-format", ControlRole::kReadOnly, std::nullopt,
     "cannot be set: it is read-only (it follows the opened format)"},
    {"max-resolution", ControlRole::kReadOnly, std::nullopt, "cannot be set: it is read-only"},
    {"compression", ControlRole::kSetting, std::nullopt, ""},         // range: compression-quality's
    {"transfer-interface", ControlRole::kSetting, std::nullopt, ""},  // range: the camera's settings
    {"snapshot-mode", ControlRole::kSetting, ControlRange{0, 1, 1}, ""},
    {"snapshot", ControlRole::kAction, std::nullopt, "cannot be set: a still is taken with orvcam snapshot"},
    {"sensor-register", ControlRole::kAction, ControlRange{0, kInt32Max, 1}, ""},
    {"aux-select", ControlRole::kAction, std::nullopt, ""},
    {"device-info", ControlRole::kAction, ControlRange{-1, 8, 1}, ""},
    {"stream-flag", ControlRole::kAction, ControlRange{0, 1, 1}, ""},
    {"video-control-mode", ControlRole::kAction, std::nullopt,
     "cannot be set: a still is taken with orvcam snapshot"},
};

// Null means the control has no row, which is normal. The pointer leads into a static table, so it
// stays valid after the call.
const NamedRules* FindRules(std::string_view name) {
  for (const NamedRules& rules : kRules)
    if (rules.name == name) return &rules;
  return nullptr;
}

// The largest value of another control's advertised range.
std::optional<int32_t> AdvertisedMaximum(const orvcam::Camera& camera, std::string_view name) {
  std::optional<Control> other = FindControl(camera, name);
  // Empty both when the camera has no control of that name and when it has one without a range, so
  // the caller supplies a single fallback.
  if (!other || !other->range) return std::nullopt;
  return other->range->maximum;
}

std::string FormatCodeName(int32_t code) {
  switch (code) {
    case 5:
      return "YUV";
    case 7:
      return "OBYR";
    case 9:
      return "TBYR";
    case 10:
      return "OJPG";
    case 11:
      return "LBYR";
    default:
      return "unknown";
  }
}

uint16_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  // Low byte first: the bytes 00 02 give 0x0200. The caller must make sure that at + 1 is inside
  // the vector, as nothing is checked here.
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::string DeviceDescriptorFields(const std::vector<uint8_t>& bytes) {
  // The last field read below is bytes[17], so a shorter record gets no summary line and
  // RecordText shows only its hex dump.
  if (bytes.size() < 18) return "";
  char text[160];
  std::snprintf(text, sizeof text,
                "USB %X.%02X, class %u, max packet %u, id %04X:%04X, device %X.%02X, %u configuration(s)\n",
                Word(bytes, 2) >> 8, Word(bytes, 2) & 0xFF, bytes[4], bytes[7], Word(bytes, 8),
                Word(bytes, 10), Word(bytes, 12) >> 8, Word(bytes, 12) & 0xFF, bytes[17]);
  return text;
}

}  // namespace

bool IsSupported(orvcam::Camera& camera, const Control& control) {
  // Support is tested by a read, so a control that cannot be read is taken as supported.
  if (!control.readable) return true;
  if (!control.numeric) return true;
  // Reads the control from the camera and drops the value. A read that fails for another reason
  // still counts as supported.
  return camera.GetControl(control.name).Failure().Code() != ORVCAM_ERROR_NOT_SUPPORTED;
}

ControlRules RulesFor(orvcam::Camera& camera, const Control& control, const ControlContext& context) {
  ControlRules rules;
  rules.range = control.range;
  if (const NamedRules* named = FindRules(control.name)) {
    rules.role = named->role;
    // The advertised range wins over the table's, which only fills a gap.
    if (!rules.range) rules.range = named->range;
    rules.refusal = named->refusal;
  }
  if (control.name == "compression") {
    // Replaces even a range the driver advertised for this control. If compression-quality
    // advertises a maximum of 8 the range is 0..8; without an advertised range it is 0..5.
    rules.range = ControlRange{0, AdvertisedMaximum(camera, "compression-quality").value_or(5), 1};
  } else if (control.name == "transfer-interface") {
    const orvcam_identity identity = IdentityOf(camera);
    // With no isochronous settings reported, the range stays as it was, possibly none.
    if (identity.isochronous_settings > 0) rules.range = ControlRange{0, identity.isochronous_settings, 1};
  } else if ((control.name == "pan" || control.name == "tilt") && context.windowIsFixed) {
    rules.refusal = "cannot be set: this sensor's capture window does not move";
  } else if (control.name == "zoom" && context.zoomDisabled) {
    rules.refusal =
        "cannot be set: zoom is disabled on this camera (DisableZoom is set, or the sensor has no zoom)";
  }
  if (!control.numeric) {
    rules.role = ControlRole::kRecord;
    // A more specific refusal set above is kept; the general wording only fills an empty one. The
    // writable check below does the same.
    if (rules.refusal.empty()) rules.refusal = "cannot be set: it is a record, not a number";
  }
  if (!control.writable && rules.refusal.empty()) rules.refusal = "cannot be set: it is read-only";
  // Comes last and overwrites any earlier refusal, so an unanswered item is reported as
  // unsupported rather than, say, read-only. Records skip it and keep theirs.
  if (rules.role != ControlRole::kRecord && !IsSupported(camera, control))
    rules.refusal = "cannot be set: it is not supported by this camera (it answers STATUS_NOT_SUPPORTED)";
  return rules;
}

bool CheckControlValue(const Control& control, const ControlRules& rules, const std::string& text,
                       int32_t* value, std::string* error) {
  // Without a range the limits are those of int32_t, which keeps the narrowing cast at the end
  // lossless even where long is 64 bits wide.
  const ControlRange range =
      rules.range.value_or(ControlRange{std::numeric_limits<int32_t>::min(), kInt32Max, 1});
  const std::string wanted =
      "a whole number from " + std::to_string(range.minimum) + " to " + std::to_string(range.maximum);
  long parsed = 0;
  std::string cause;
  if (!ParseInteger(text, &parsed, &cause)) {
    *error = control.name + ": " + cause + " (" + wanted + ")";
    return false;
  }
  if (parsed < range.minimum || parsed > range.maximum) {
    *error = control.name + " needs " + wanted + ", got '" + text + "'";
    return false;
  }
  // A step that fits in the range is kept to; brightness advertises a step of 64 over 0..63, which cannot.
  const long step = range.step;
  // Steps count from the minimum, not from zero: for 1..9 step 4, the values 1, 5 and 9 pass,
  // while 7 leaves (7 - 1) % 4 = 2 and is refused. Testing step > 1 first also keeps the full
  // 32-bit default range, whose step is 1, away from a subtraction that would overflow a 32-bit
  // long.
  if (step > 1 && step <= static_cast<long>(range.maximum) - range.minimum &&
      (parsed - range.minimum) % step) {
    *error = control.name + " moves in steps of " + std::to_string(step) + " from " +
             std::to_string(range.minimum) + ", got '" + text + "'";
    return false;
  }
  *value = static_cast<int32_t>(parsed);
  return true;
}

std::string DisplayValue(const Control& control, int32_t value) {
  const std::string number = std::to_string(value);
  // Width is in the low 16 bits and height in the high 16: 0x01E00280 reads as 640x480.
  if (control.name == "max-resolution")
    return std::to_string(value & 0xFFFF) + "x" +
           std::to_string((static_cast<uint32_t>(value) >> 16) & 0xFFFF);
  // The number stays in front, so a code without a name still shows its value, as in "12
  // (unknown)".
  if (control.name == "video-format") return number + " (" + FormatCodeName(value) + ")";
  if (control.name == "transfer-interface")
    return number + (value == 0 ? " (bulk)" : " (isochronous setting " + number + ")");
  // The high 16 bits are printed before the dot and the low 16 after it: 0x10002 reads as "0x10002
  // (1.2)".
  if (control.name == "version") {
    char text[32];
    std::snprintf(text, sizeof text, "0x%X (%u.%u)", static_cast<unsigned>(value),
                  static_cast<unsigned>(value) >> 16, static_cast<unsigned>(value) & 0xFFFF);
    return text;
  }
  return number;
}

std::string RangeText(const Control& control) {
  // Shows only the advertised range. Ranges that RulesFor adds or replaces, such as the one for
  // compression, do not appear here.
  if (!control.range) return "-";
  return std::to_string(control.range->minimum) + ".." + std::to_string(control.range->maximum) + " step " +
         std::to_string(control.range->step);
}

std::string RecordText(const Control& control, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) {
    if (control.name == "vendor-request")
      return "(no reply held: a reply follows a device-to-host request)\n";
    return "(empty: the camera returned no data for this item)\n";
  }
  // The decoded line, when there is one, goes above the dump and does not replace it.
  std::string text = control.name == "device-descriptor" ? DeviceDescriptorFields(bytes) : "";
  char line[24];
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) {
      std::snprintf(line, sizeof line, "%04zX:", i);
      text += line;
    }
    std::snprintf(line, sizeof line, " %02X", bytes[i]);
    text += line;
    // Ends a full row or the last partial one, and adds a single newline when both hold. A record
    // of 18 bytes gives row 0000 with 16 bytes and row 0010 with 2.
    if (i % 16 == 15 || i + 1 == bytes.size()) text += "\n";
  }
  return text;
}

}  // namespace orvcam_cli
