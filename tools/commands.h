// The program's commands. Each returns the process exit code and prints its own messages.
#pragma once

#include "camera_session.h"
#include "cli.h"

namespace orvcam_cli {

int RunInfo(CameraSession& session);
int RunFormats(CameraSession& session);
int RunControls(CameraSession& session);
int RunGet(CameraSession& session, const CommandLine& line);
int RunSet(CameraSession& session, const CommandLine& line);
int RunCapture(CameraSession& session, const CommandLine& line);
int RunSnapshot(CameraSession& session, const CommandLine& line);

// Prints "orvcam: <message>" to standard error and returns 1.
int Fail(const std::string& message);

}  // namespace orvcam_cli
