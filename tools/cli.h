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
  std::string command;
  std::vector<std::string> arguments;          // positional arguments of the command
  std::map<std::string, std::string> options;  // --name value (flags map to "1")
};

// Parses argv. On failure returns false with a message for the user.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* line, std::string* error);
// What opening the camera takes from the command line: the registry settings and the frame pacing (--fps).
bool ParseOpenSettings(const CommandLine& line, camera::OpenSettings* settings, std::string* error);

// Value helpers: false (with a message) on bad input.
bool ParseSize(const std::string& text, long* width, long* height, std::string* error);
bool ParseInteger(const std::string& text, long* value, std::string* error);
bool ParseFourCC(const std::string& text, uint32_t* code, std::string* error);
// The format's name: its four characters, RGB24 for 0.
std::string FourCCText(uint32_t code);

const char* Usage();

}  // namespace orvcam_cli
