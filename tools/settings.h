// The settings a run applies: those kept in the camera's profile (every run, when the camera opens) and,
// for capture and snapshot, the profile's and --set's again once the format is open, since opening and
// starting a stream put the size, zoom, pan, tilt and compression back to the format's own.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli.h"
#include "control_values.h"
#include "include/orvcam/camera.hpp"

namespace orvcam_cli {

// Control values by name, in the order first given; a later value for a name replaces the earlier one.
class RunSettings {
 public:
  void Put(const std::string& name, const std::string& value) {
    for (auto& entry : m_entries)
      if (entry.first == name) {
        entry.second = value;
        return;
      }
    m_entries.emplace_back(name, value);
  }
  // Takes the value out, so that what remains can be applied in one pass.
  bool Take(const std::string& name, std::string* value) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
      if (it->first == name) {
        *value = it->second;
        m_entries.erase(it);
        return true;
      }
    return false;
  }
  const std::vector<std::pair<std::string, std::string>>& Entries() const { return m_entries; }

 private:
  std::vector<std::pair<std::string, std::string>> m_entries;
};

// What the command line and the camera say about zoom.
ControlContext ContextFor(orvcam::Camera& camera, const CommandLine& line);
// Applies the kept settings to a camera just opened, each checked as a value given on the command line;
// warns about any that do not apply. False only when the profile cannot be read.
bool ApplyProfile(orvcam::Camera& camera, const CommandLine& line, std::string* error);
// The kept settings, then --set NAME=VALUE in order. False when --set names no control.
bool CollectRunSettings(orvcam::Camera& camera, const CommandLine& line, RunSettings* settings,
                        std::string* error);
// Checks one value against the control and sends it. `usage` tells a bad value from a device failure.
bool ApplyRunSetting(orvcam::Camera& camera, const CommandLine& line, const std::string& name,
                     const std::string& text, std::string* error, bool* usage);

}  // namespace orvcam_cli
