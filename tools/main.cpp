// orvcam: opens the camera named by --camera (the built-in simulated one by default), lists its formats and
// controls, changes them, and captures frames and stills.
#include <cstdio>
#include <cstring>

#include "camera/camera.h"
#include "cli.h"
#include "commands.h"
#include "messages.h"

namespace {

struct Command {
  const char* name;
  int (*run)(camera::Camera& camera, const orvcam_cli::CommandLine& line);
};

constexpr Command kCommands[] = {
    {"info", orvcam_cli::RunInfo},         {"formats", orvcam_cli::RunFormats},
    {"controls", orvcam_cli::RunControls}, {"get", orvcam_cli::RunGet},
    {"set", orvcam_cli::RunSet},           {"capture", orvcam_cli::RunCapture},
    {"snapshot", orvcam_cli::RunSnapshot},
};

bool WantsHelp(int argc, char** argv) {
  if (argc < 2) return false;
  const char* first = argv[1];
  return std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 ||
         std::strcmp(first, "help") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvcam_cli;
  if (WantsHelp(argc, argv)) {
    std::fputs(Usage(), stdout);
    return 0;
  }
  CommandLine line;
  camera::OpenSettings settings;
  std::string error;
  if (!ParseCommandLine(argc, argv, &line, &error) || !ParseOpenSettings(line, &settings, &error))
    return UsageError(error);
  if (line.verbose) camera::ShowDriverTrace();
  if (line.command == "convert") return RunConvert(line);

  camera::OpenResult opened = camera::Open(line.camera, settings);
  if (!opened.camera)
    return opened.badDescription ? UsageError(opened.error) : Fail("starting the camera: " + opened.error);

  for (const Command& command : kCommands)
    if (line.command == command.name) return command.run(*opened.camera, line);
  return UsageError("unknown command '" + line.command + "'");
}
