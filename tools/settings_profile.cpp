// Reading and writing a camera's settings profile.
#include "settings_profile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "camera_queries.h"
#include "text.h"

namespace orvcam_cli {
namespace {

// Holds one camera's settings as an ordered list of names and values, and moves that list to and
// from a text file. The constructor only works out the path, from the environment and the camera's
// identity. Load replaces the list and Save writes all of it, so a change takes Load, then Store
// or Forget, then Save. With no folder to use the path stays empty: Load then gives an empty
// profile and Save fails.
std::string ConfigFolder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/orvcam";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/orvcam";
  return "";
}

// "F1E0-2201-sim": vendor and product, then the serial number or bus path with only file-name-safe
// characters.
std::string ProfileName(const orvcam::Camera& camera) {
  const orvcam_identity identity = IdentityOf(camera);
  char name[16];
  std::snprintf(name, sizeof name, "%04X-%04X", identity.vendor_id, identity.product_id);
  std::string where = identity.location;
  // A slash or colon becomes an underscore, so the location cannot add a folder to the path:
  // "usb/1:2" turns into "usb_1_2".
  for (char& c : where)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') c = '_';
  return std::string(name) + "-" + (where.empty() ? "unknown" : where) + ".conf";
}

}  // namespace

SettingsProfile::SettingsProfile(const orvcam::Camera& camera) {
  const std::string folder = ConfigFolder();
  if (!folder.empty()) m_path = folder + "/" + ProfileName(camera);
}

bool SettingsProfile::Load(std::string* error) {
  m_settings.clear();
  if (m_path.empty() || !std::filesystem::exists(m_path)) return true;
  std::ifstream file(m_path);
  if (!file) return *error = "reading " + m_path + ": " + std::strerror(errno), false;
  std::string line;
  // The count advances in the loop header, so blank and comment lines are counted too and a
  // warning gives the true line of the file.
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    long value = 0;
    std::string cause;
    if (equals == std::string::npos ||
        !ParseIntegerIn(line.substr(equals + 1), INT32_MIN, INT32_MAX, &value, &cause)) {
      // Left out (and gone at the next save) rather than stopping every run.
      std::fprintf(stderr, "orvcam: warning: %s:%d: expected NAME=VALUE, got '%s'; left out\n",
                   m_path.c_str(), number, line.c_str());
      continue;
    }
    // Going through Store means a name repeated in the file keeps its first position and takes its
    // last value.
    Store(line.substr(0, equals), static_cast<int32_t>(value));
  }
  return true;
}

bool SettingsProfile::Save(std::string* error) const {
  if (m_path.empty()) return *error = "neither XDG_CONFIG_HOME nor HOME is set", false;
  std::error_code code;
  if (m_settings.empty()) {
    // Removing a file that does not exist is no error, so saving an empty profile twice succeeds.
    std::filesystem::remove(m_path, code);
    if (code) *error = "removing " + m_path + ": " + code.message();
    return !code;
  }
  std::filesystem::create_directories(std::filesystem::path(m_path).parent_path(), code);
  if (code)
    return *error =
               "creating " + std::filesystem::path(m_path).parent_path().string() + ": " + code.message(),
           false;
  // Written beside and renamed over, so a failed write leaves the old profile whole.
  const std::string temporary = m_path + ".new";
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << "# orvcam settings for this camera, applied whenever it is opened (orvcam reset forgets them)\n";
    for (const auto& [name, value] : m_settings) file << name << "=" << value << "\n";
    file.close();
    // Checked after the close, because buffered text may fail to reach the disk only then.
    if (!file) {
      // Saved before the removal, which may change errno.
      const int cause = errno;
      std::filesystem::remove(temporary, code);
      return *error = "writing " + m_path + ": " + std::strerror(cause), false;
    }
  }
  std::filesystem::rename(temporary, m_path, code);
  if (code) *error = "writing " + m_path + ": " + code.message();
  return !code;
}

void SettingsProfile::Store(const std::string& name, int32_t value) {
  for (auto& setting : m_settings)
    if (setting.first == name) {
      setting.second = value;
      return;
    }
  m_settings.emplace_back(name, value);
}

bool SettingsProfile::Forget(const std::string& name) {
  for (auto it = m_settings.begin(); it != m_settings.end(); ++it)
    if (it->first == name) {
      m_settings.erase(it);
      return true;
    }
  return false;
}

}  // namespace orvcam_cli
