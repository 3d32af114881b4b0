// The program's command line: global options, the command and its options.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "camera/camera.h"

namespace orvcam_cli {

struct CommandLine {
  camera::SourceDescription camera;  // --camera (default: the simulated camera with its defaults)
  std::vector<camera::RegistrySetting> registry;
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
bool ParseOpenSettings(const CommandLine& line, camera::OpenSettings* settings, std::string* error);

// Value helpers: false (with a message) on bad input.
bool ParseSize(const std::string& text, long* width, long* height, std::string* error);
// Decimal only (an optional minus sign and digits, no spaces, no base prefix); a value beyond `long` is
// refused rather than clamped.
bool ParseInteger(const std::string& text, long* value, std::string* error);
// ParseInteger within [minimum, maximum]; the message names the range.
bool ParseIntegerIn(const std::string& text, long minimum, long maximum, long* value, std::string* error);
bool ParseFourCC(const std::string& text, uint32_t* code, std::string* error);
// The code of a four-character name: FourCCOf("OBYR").
constexpr uint32_t FourCCOf(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}
// "640x480"
std::string SizeText(long width, long height);
// The format's name: its four characters, RGB24 for 0.
std::string FourCCText(uint32_t code);

const char* Usage();
// The usage of one command ("orvcam capture --help"); the general usage for an unknown name.
std::string CommandUsage(const std::string& command);
// "orvcam 1.0.0"
const char* VersionText();

}  // namespace orvcam_cli
