// libFuzzer target: the program's command line. The input is split at zero bytes into arguments after the
// program's name; the line is parsed, then its camera settings. A refused line says why.
#include <string>
#include <vector>

#include "tools/cli.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments{"orvcam"};
  std::string current;
  for (size_t i = 0; i < size && arguments.size() < 64; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  arguments.push_back(current);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);

  orvcam_cli::CommandLine line;
  std::string error;
  if (!orvcam_cli::ParseCommandLine(static_cast<int>(arguments.size()), argv.data(), &line, &error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  orvcam_cli::OpenSettings settings;
  orvcam_cli::ParseOpenSettings(line, &settings, &error);
  return 0;
}
