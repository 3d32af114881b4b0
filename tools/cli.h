// The program's command line: global options, the command and its options.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvcam_cli {

// A camera as --camera names it: its kind ("sim", "usb", ... as the library knows them) and the options after
// the kind's colon, which the library reads when it opens the camera.
struct SourceDescription {
  std::string kind = "sim";
  std::string options;

  // "kind" or "kind:options", as the library takes it.
  std::string Text() const { return options.empty() ? kind : kind + ":" + options; }
};

// Parses the text of --camera: an unknown kind is refused with a message naming the kinds the library has.
bool ParseSource(const std::string& text, SourceDescription* source, std::string* error);

// A driver setting stored in the device's registry key before the device starts.
struct RegistrySetting {
  std::string name;
  uint32_t value = 0;
};

// What opening the camera takes from the command line.
struct OpenSettings {
  std::vector<RegistrySetting> registry;
  std::optional<uint32_t> framesPerSecond;  // --fps: paces the simulated camera (0: as fast as it is read)
};

struct CommandLine {
  SourceDescription camera;  // --camera (default: the simulated camera with its defaults)
  std::vector<RegistrySetting> registry;
  bool verbose = false;  // -v / --verbose
  bool help = false;     // -h / --help anywhere: the usage, or the command's when one is named
  bool version = false;  // --version
  std::string command;
  std::vector<std::string> arguments;          // positional arguments of the command
  std::map<std::string, std::string> options;  // --name value (flags map to "1")

  // The value of option `name` when it was given.
  bool Option(const char* name, std::string* value) const {
    auto it = options.find(name);
    if (it == options.end()) return false;
    *value = it->second;
    return true;
  }
  std::vector<std::string> settings;  // --set NAME=VALUE, repeatable, in order
};

// Parses argv. On failure returns false with a message for the user.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* line, std::string* error);
// What opening the camera takes from the command line: the registry settings and the frame pacing (--fps).
bool ParseOpenSettings(const CommandLine& line, OpenSettings* settings, std::string* error);
// The registry settings as the library takes them: "NAME=VALUE,...".
std::string RegistryText(const std::vector<RegistrySetting>& registry);

const char* Usage();
// The usage of one command ("orvcam capture --help"); the general usage for an unknown name.
std::string CommandUsage(const std::string& command);
// "orvcam 1.0.0"
const char* VersionText();

}  // namespace orvcam_cli
