// The program's command line: global options, the command and its options.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace orvcam_cli {

struct RegistrySetting {
  std::string name;
  unsigned long value;
};

struct CommandLine {
  std::string cameraOptions;  // after "sim:" (empty: the default camera)
  std::vector<RegistrySetting> registry;
  std::string command;
  std::vector<std::string> arguments;          // positional arguments of the command
  std::map<std::string, std::string> options;  // --name value (flags map to "1")
};

// Parses argv. On failure returns false with a message for the user.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* line, std::string* error);

// Value helpers: false (with a message) on bad input.
bool ParseSize(const std::string& text, long* width, long* height, std::string* error);
bool ParseInteger(const std::string& text, long* value, std::string* error);
bool ParseFourCC(const std::string& text, unsigned long* code, std::string* error);

const char* Usage();

}  // namespace orvcam_cli
