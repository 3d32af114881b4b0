// The program's commands. Each returns the process exit code and prints its own messages.
#pragma once

#include "cli.h"
#include "include/orvcam/camera.hpp"

namespace orvcam_cli {

int RunInfo(orvcam::Camera& camera, const CommandLine& line);
int RunFormats(orvcam::Camera& camera, const CommandLine& line);
int RunControls(orvcam::Camera& camera, const CommandLine& line);
int RunGet(orvcam::Camera& camera, const CommandLine& line);
int RunSet(orvcam::Camera& camera, const CommandLine& line);
int RunReset(orvcam::Camera& camera, const CommandLine& line);
int RunCapture(orvcam::Camera& camera, const CommandLine& line);
int RunSnapshot(orvcam::Camera& camera, const CommandLine& line);
// Runs without opening a camera.
int RunDevices(const CommandLine& line);
// Needs no camera: it converts saved frames.
int RunConvert(const CommandLine& line);

}  // namespace orvcam_cli
