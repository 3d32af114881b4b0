// The program's commands. Each returns the process exit code and prints its own messages.
#pragma once

#include "camera/camera.h"
#include "cli.h"

namespace orvcam_cli {

int RunInfo(camera::Camera& camera, const CommandLine& line);
int RunFormats(camera::Camera& camera, const CommandLine& line);
int RunControls(camera::Camera& camera, const CommandLine& line);
int RunGet(camera::Camera& camera, const CommandLine& line);
int RunSet(camera::Camera& camera, const CommandLine& line);
int RunReset(camera::Camera& camera, const CommandLine& line);
int RunCapture(camera::Camera& camera, const CommandLine& line);
int RunSnapshot(camera::Camera& camera, const CommandLine& line);
// Runs without opening a camera.
int RunDevices(const CommandLine& line);
// Needs no camera: it converts saved frames.
int RunConvert(const CommandLine& line);

}  // namespace orvcam_cli
