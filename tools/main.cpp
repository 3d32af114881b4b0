// orvcam: opens the camera named by --camera (the built-in simulated one by default), lists its formats and
// controls, changes them, and captures frames and stills.
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "commands.h"
#include "include/orvcam/camera.hpp"
#include "messages.h"
#include "settings.h"

namespace {

struct Command {
  const char* name;
  int (*run)(orvcam::Camera& camera, const orvcam_cli::CommandLine& line);
};

constexpr Command kCommands[] = {
    {"info", orvcam_cli::RunInfo},         {"formats", orvcam_cli::RunFormats},
    {"controls", orvcam_cli::RunControls}, {"get", orvcam_cli::RunGet},
    {"set", orvcam_cli::RunSet},           {"reset", orvcam_cli::RunReset},
    {"capture", orvcam_cli::RunCapture},   {"snapshot", orvcam_cli::RunSnapshot},
};

// "orvcam help" and "orvcam help COMMAND", beside -h and --help.
bool IsHelpCommand(int argc, char** argv) { return argc >= 2 && std::strcmp(argv[1], "help") == 0; }

// The description the library opens: --camera, with --fps as the simulated camera's pacing (a USB camera
// sends at its own rate).
std::string OpenedSource(const orvcam_cli::CommandLine& line, const orvcam_cli::OpenSettings& settings) {
  orvcam_cli::SourceDescription source = line.camera;
  if (source.kind == "sim" && settings.framesPerSecond)
    source.options +=
        (source.options.empty() ? "" : ",") + std::string("fps=") + std::to_string(*settings.framesPerSecond);
  return source.Text();
}

// Opens the camera; on failure the exit code after the message: a description the library refused is the
// command line's fault.
int OpenCamera(const orvcam_cli::CommandLine& line, const orvcam_cli::OpenSettings& settings,
               orvcam::Camera* camera) {
  using namespace orvcam_cli;
  orvcam::OpenOptions options;
  options.registry = RegistryText(settings.registry);
  orvcam::Result<orvcam::Camera> opened = orvcam::Camera::Open(OpenedSource(line, settings), options);
  if (opened.Ok()) {
    *camera = std::move(*opened);
    return 0;
  }
  if (opened.Failure().Code() == ORVCAM_ERROR_BAD_DESCRIPTION)
    return UsageError("--camera: " + LibraryDetail(opened.Failure()));
  return Fail("starting the camera: " + LibraryDetail(opened.Failure()));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvcam_cli;
  if (IsHelpCommand(argc, argv)) {
    std::fputs(argc >= 3 ? CommandUsage(argv[2]).c_str() : Usage(), stdout);
    return 0;
  }
  CommandLine line;
  OpenSettings settings;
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
  orvcam::ShowUsbReports();
  if (line.verbose) orvcam::SetTraceLevel(ORVCAM_TRACE_WARNINGS);
  if (line.command == "devices") return RunDevices(line);
  if (line.command == "convert") return RunConvert(line);

  orvcam::Camera camera;
  if (const int code = OpenCamera(line, settings, &camera)) return code;

  // The settings kept for this camera by earlier runs of set.
  if (!ApplyProfile(camera, line, &error)) return Fail("applying the kept settings: " + error);

  for (const Command& command : kCommands)
    if (line.command == command.name) return command.run(camera, line);
  return UsageError("unknown command '" + line.command + "'");
}
