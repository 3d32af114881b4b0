// How the program reports: a failure names the step and its cause on standard error; a malformed command
// line also shows the usage.
#pragma once

#include <string>

#include "camera/camera.h"

namespace orvcam_cli {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Prints "orvcam: <message>" to standard error and returns kExitFailure.
int Fail(const std::string& message);
// "orvcam: <step>: <status text>", returns kExitFailure.
int Fail(const std::string& step, camera::Status status);
// Prints "orvcam: <message>" and the usage to standard error and returns kExitUsage.
int UsageError(const std::string& message);
// A well-formed line with a value the command refuses: "orvcam: <message>" and where the usage is, to
// standard error; returns kExitUsage.
int BadValue(const std::string& message);

}  // namespace orvcam_cli
