// The settings kept for one camera between runs: `set` stores a value, every later run applies the stored
// values when the camera is opened, `reset` forgets them. One text file per camera under
// $XDG_CONFIG_HOME/orvcam/ (or ~/.config/orvcam/), named by the camera's vendor:product and its serial
// number or bus path, one "NAME=VALUE" line per setting.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "include/orvcam/camera.hpp"

namespace orvcam_cli {

class SettingsProfile {
 public:
  // The profile of this camera (not read yet).
  explicit SettingsProfile(const orvcam::Camera& camera);

  // Reads the file; a missing file is an empty profile, a malformed line is left out with a warning. False
  // with a message when the file cannot be read.
  bool Load(std::string* error);
  // Writes the file (creating the folder), or removes it when no setting is left.
  bool Save(std::string* error) const;

  const std::vector<std::pair<std::string, int32_t>>& Settings() const { return m_settings; }
  void Store(const std::string& name, int32_t value);
  bool Forget(const std::string& name);  // false when it was not stored
  void ForgetAll() { m_settings.clear(); }

  // Where the file is; empty when neither XDG_CONFIG_HOME nor HOME is set.
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
  std::vector<std::pair<std::string, int32_t>> m_settings;
};

}  // namespace orvcam_cli
