// The commands on the camera's controls: controls, get, set and reset, and the settings every run applies
// (the camera's profile) or one capture applies (--set).
#include <cstdio>
#include <optional>

#include "camera_queries.h"
#include "commands.h"
#include "control_values.h"
#include "messages.h"
#include "settings.h"
#include "settings_profile.h"

namespace orvcam_cli {
namespace {

// Carries out the commands on controls and applies kept or per-run values to a camera. Values that
// come as text or from the profile pass through ApplyValue, which asks for the control's rules,
// checks the text and only then sends; RunReset sends defaults directly. ContextFor supplies the
// zoom facts those rules depend on. RunSet keeps what it sent in the SettingsProfile, ApplyProfile
// sends the kept values again, and CollectRunSettings merges them with --set for sending one by
// one through ApplyRunSetting.
std::string AccessText(const Control& control, const ControlRules& rules) {
  if (rules.role == ControlRole::kReadOnly) return "r";
  if (control.readable && control.writable) return "rw";
  return control.readable ? "r" : "w";
}

// A failed read becomes the text of the table cell, so one unreadable control does not end the
// listing. Records and write-only controls are settled first, before GetControl is called.
std::string ValueText(orvcam::Camera& camera, const Control& control) {
  if (!control.numeric) return "(record)";
  if (!control.readable) return "(write-only)";
  const orvcam::Result<int32_t> value = camera.GetControl(control.name);
  if (value.Ok()) return DisplayValue(control, *value);
  if (value.Failure().Code() == ORVCAM_ERROR_NOT_SUPPORTED) return "(unsupported)";
  const int32_t driverStatus = value.Failure().DriverStatus();
  return driverStatus != 0 ? orvcam::DriverStatusName(driverStatus) : value.Failure().CodeText();
}

// The named control, or a failure message naming what there is.
std::optional<Control> NamedControl(orvcam::Camera& camera, const std::string& name, int* code) {
  // The code is written only when the lookup fails, so callers start it at zero and return it only
  // for an empty result.
  std::optional<Control> control = FindControl(camera, name);
  if (!control) *code = Fail("no control named '" + name + "' (see: orvcam controls)");
  return control;
}

// Checks and sends one value; false with the message (and whether it is the command line's fault).
bool ApplyValue(orvcam::Camera& camera, const Control& control, const ControlContext& context,
                const std::string& text, int32_t* value, std::string* error, bool* usage) {
  // The usage flag is switched around the steps so that it ends up true only when the text itself
  // is rejected. A refusal by the rules or a failed SetControl leaves it false.
  const ControlRules rules = RulesFor(camera, control, context);
  *usage = false;
  if (!rules.refusal.empty()) return *error = "'" + control.name + "' " + rules.refusal, false;
  *usage = true;
  if (!CheckControlValue(control, rules, text, value, error)) return false;
  *usage = false;
  const orvcam::Status status = camera.SetControl(control.name, *value);
  if (!status.Ok()) return *error = "setting '" + control.name + "': " + CauseText(status), false;
  return true;
}

// The value the control holds now, for the message after a change.
std::string CurrentText(orvcam::Camera& camera, const Control& control, int32_t fallback) {
  // The value just sent stands in when the control cannot be read or the read fails. Otherwise the
  // camera's own answer is shown, so a reset sent as -1 can still report the value read back.
  const orvcam::Result<int32_t> now = control.readable ? camera.GetControl(control.name) : fallback;
  return DisplayValue(control, now.Ok() ? *now : fallback);
}

}  // namespace

ControlContext ContextFor(orvcam::Camera& camera, const CommandLine& line) {
  ControlContext context;
  // The flag is only ever raised here: one DisableZoom entry other than zero is enough, whatever
  // other entries say.
  for (const RegistrySetting& setting : line.registry)
    if (setting.name == "DisableZoom" && setting.value != 0) context.zoomDisabled = true;
  // A manufacturer-1 sensor neither zooms nor moves its window.
  if (IdentityOf(camera).sensor_maker == 1) context.zoomDisabled = context.windowIsFixed = true;
  return context;
}

bool ApplyProfile(orvcam::Camera& camera, const CommandLine& line, std::string* error) {
  SettingsProfile profile(camera);
  if (!profile.Load(error)) return false;
  const ControlContext context = ContextFor(camera, line);
  for (const auto& [name, value] : profile.Settings()) {
    std::optional<Control> control = FindControl(camera, name);
    // This message serves the missing control, for which the condition below skips ApplyValue.
    // When ApplyValue does run, it gets the same string for its own cause.
    std::string cause = "this camera has no such control";
    int32_t checked = 0;
    bool usage = false;
    // Checked like a value given on the command line: a hand-edited or outdated file sends nothing wrong.
    if (!control || !ApplyValue(camera, *control, context, std::to_string(value), &checked, &cause, &usage))
      std::fprintf(stderr,
                   "orvcam: warning: the kept %s = %ld is not applied: %s (orvcam reset %s forgets it)\n",
                   name.c_str(), static_cast<long>(value), cause.c_str(), name.c_str());
  }
  return true;
}

bool CollectRunSettings(orvcam::Camera& camera, const CommandLine& line, RunSettings* settings,
                        std::string* error) {
  SettingsProfile profile(camera);
  if (!profile.Load(error)) return false;
  // Kept values go in first so that --set wins. Put replaces a value in place: with zoom=100 kept,
  // --set zoom=200 leaves one entry, zoom=200, at its old position.
  for (const auto& [name, value] : profile.Settings()) settings->Put(name, std::to_string(value));
  for (const std::string& item : line.settings) {
    const size_t equals = item.find('=');
    const std::string name = item.substr(0, equals);
    // Only the name is checked here. The value stays text until ApplyRunSetting checks it against
    // the control.
    if (!FindControl(camera, name))
      return *error = "--set: no control named '" + name + "' (see: orvcam controls)", false;
    settings->Put(name, item.substr(equals + 1));
  }
  return true;
}

// Looks up the control and builds the context afresh on each call, so the caller may send the
// entries in whatever order it needs.
bool ApplyRunSetting(orvcam::Camera& camera, const CommandLine& line, const std::string& name,
                     const std::string& text, std::string* error, bool* usage) {
  std::optional<Control> control = FindControl(camera, name);
  if (!control) {
    *usage = true;
    return *error = "no control named '" + name + "'", false;
  }
  int32_t value = 0;
  return ApplyValue(camera, *control, ContextFor(camera, line), text, &value, error, usage);
}

int RunControls(orvcam::Camera& camera, const CommandLine& line) {
  const ControlContext context = ContextFor(camera, line);
  // These column widths must match those of the row format below, or the table no longer lines up.
  std::printf("%-20s %-12s %-6s %-18s %-8s %s\n", "NAME", "SET", "ACCESS", "RANGE", "DEFAULT", "VALUE");
  for (const Control& control : ControlsOf(camera)) {
    // Zoom is left out where it cannot act, instead of offering a range no value of which works.
    if (control.name == "zoom" && context.zoomDisabled) continue;
    // A dash marks a control that advertises no default; resetting such a setting sends -1
    // instead.
    const std::string byDefault = control.defaultValue ? std::to_string(*control.defaultValue) : "-";
    std::printf("%-20s %-12s %-6s %-18s %-8s %s\n", control.name.c_str(), control.group.c_str(),
                AccessText(control, RulesFor(camera, control, context)).c_str(), RangeText(control).c_str(),
                byDefault.c_str(), ValueText(camera, control).c_str());
  }
  return 0;
}

int RunGet(orvcam::Camera& camera, const CommandLine& line) {
  int code = 0;
  std::optional<Control> control = NamedControl(camera, line.arguments[0], &code);
  if (!control) return code;
  if (!control->readable) return Fail("'" + control->name + "' cannot be read: it is write-only");
  const std::string step = "reading '" + control->name + "'";
  // A record has no single number to show, so its bytes are fetched and formatted by a separate
  // path.
  if (!control->numeric) {
    const orvcam::Result<std::vector<uint8_t>> bytes = camera.GetControlRecord(control->name);
    if (!bytes.Ok()) return Fail(step, bytes.Failure());
    std::fputs(RecordText(*control, *bytes).c_str(), stdout);
    return 0;
  }
  const orvcam::Result<int32_t> value = camera.GetControl(control->name);
  // Picked out before the general failure, so the message speaks of the camera rather than of a
  // failed read.
  if (value.Failure().Code() == ORVCAM_ERROR_NOT_SUPPORTED)
    return Fail("'" + control->name + "' is not supported by this camera");
  if (!value.Ok()) return Fail(step, value.Failure());
  std::printf("%s\n", DisplayValue(*control, *value).c_str());
  return 0;
}

int RunSet(orvcam::Camera& camera, const CommandLine& line) {
  int code = 0;
  std::optional<Control> control = NamedControl(camera, line.arguments[0], &code);
  if (!control) return code;
  const ControlContext context = ContextFor(camera, line);
  const ControlRules rules = RulesFor(camera, *control, context);
  int32_t value = 0;
  std::string error;
  bool usage = false;
  if (!ApplyValue(camera, *control, context, line.arguments[1], &value, &error, &usage))
    return usage ? BadValue(error) : Fail(error);
  std::printf("%s = %s\n", control->name.c_str(), CurrentText(camera, *control, value).c_str());
  // Only controls in the setting role are kept for later runs; for the others the command ends
  // once the value is sent.
  if (rules.role != ControlRole::kSetting) return 0;
  SettingsProfile profile(camera);
  // Save rewrites the whole file, so the kept settings must be loaded first or storing this one
  // would drop the rest.
  if (!profile.Load(&error)) return Fail(error);
  profile.Store(control->name, value);
  if (!profile.Save(&error)) return Fail("keeping " + control->name + " for later runs: " + error);
  return 0;
}

// Works on the profile in memory first, then restores the defaults, and saves last. A failed
// restore returns before Save, so the file still holds its entries and the command can be
// repeated.
int RunReset(orvcam::Camera& camera, const CommandLine& line) {
  SettingsProfile profile(camera);
  std::string error;
  if (!profile.Load(&error)) return Fail(error);
  std::vector<std::string> names;
  if (line.arguments.empty()) {
    // The names are copied out because ForgetAll empties the list they come from.
    for (const auto& setting : profile.Settings()) names.push_back(setting.first);
    profile.ForgetAll();
  } else {
    int code = 0;
    std::optional<Control> control = NamedControl(camera, line.arguments[0], &code);
    if (!control) return code;
    if (RulesFor(camera, *control, ContextFor(camera, line)).role != ControlRole::kSetting)
      return BadValue("'" + control->name + "' is not a setting: it has no default to restore");
    names.push_back(control->name);
    // The result is ignored on purpose: a setting that was never kept is still put back to its
    // default below.
    profile.Forget(control->name);
  }
  for (const std::string& name : names) {
    std::optional<Control> control = FindControl(camera, name);
    // A kept name the camera does not know has nothing to restore, but it is still forgotten by
    // the save.
    if (!control) continue;
    // -1 asks the driver for the item's own default where it advertises none.
    const int32_t value = control->defaultValue.value_or(-1);
    const orvcam::Status status = camera.SetControl(control->name, value);
    if (!status.Ok()) return Fail("restoring '" + name + "'", status);
    std::printf("%s = %s\n", name.c_str(), CurrentText(camera, *control, value).c_str());
  }
  if (!profile.Save(&error)) return Fail("forgetting the kept settings: " + error);
  // Only a reset without arguments can get here with no names, since a named control is always
  // added.
  if (names.empty()) std::printf("no settings kept for this camera\n");
  return 0;
}

}  // namespace orvcam_cli
