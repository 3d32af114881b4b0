// orvcam: opens the camera named by --camera (the built-in simulated one by default), lists its formats and
// controls, changes them, and captures frames and stills.
#include <cstdio>
#include <cstring>

#include "camera/camera.h"
#include "cli.h"
#include "commands.h"
#include "messages.h"
#include "settings.h"

namespace {

struct Command {
  const char* name;
  int (*run)(camera::Camera& camera, const orvcam_cli::CommandLine& line);
};

constexpr Command kCommands[] = {
    {"info", orvcam_cli::RunInfo},         {"formats", orvcam_cli::RunFormats},
    {"controls", orvcam_cli::RunControls}, {"get", orvcam_cli::RunGet},
    {"set", orvcam_cli::RunSet},           {"reset", orvcam_cli::RunReset},
    {"capture", orvcam_cli::RunCapture},   {"snapshot", orvcam_cli::RunSnapshot},
};

// "orvcam help" and "orvcam help COMMAND", beside -h and --help.
bool IsHelpCommand(int argc, char** argv) { return argc >= 2 && std::strcmp(argv[1], "help") == 0; }

}  // namespace

int main(int argc, char** argv) {
  using namespace orvcam_cli;
  if (IsHelpCommand(argc, argv)) {
    std::fputs(argc >= 3 ? CommandUsage(argv[2]).c_str() : Usage(), stdout);
    return 0;
  }
  CommandLine line;
  camera::OpenSettings settings;
  std::string error;
  if (!ParseCommandLine(argc, argv, &line, &error)) return UsageError(error);
  if (line.help) {
    std::fputs(line.command.empty() ? Usage() : CommandUsage(line.command).c_str(), stdout);
    return 0;
  }
  if (line.version) {
    std::fputs(VersionText(), stdout);
    return 0;
  }
  if (!ParseOpenSettings(line, &settings, &error)) return UsageError(error);
  camera::ShowUsbBackendReports();
  if (line.verbose) camera::ShowDriverTrace();
  if (line.command == "devices") return RunDevices(line);
  if (line.command == "convert") return RunConvert(line);

  camera::OpenResult opened = camera::Open(line.camera, settings);
  if (!opened.camera)
    return opened.badDescription ? UsageError(opened.error) : Fail("starting the camera: " + opened.error);

  // The settings kept for this camera by earlier runs of set.
  if (!ApplyProfile(*opened.camera, line, &error)) return Fail("applying the kept settings: " + error);

  for (const Command& command : kCommands)
    if (line.command == command.name) return command.run(*opened.camera, line);
  return UsageError("unknown command '" + line.command + "'");
}
