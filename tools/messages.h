// How the program reports: a failure names the step and its cause on standard error; a malformed command
// line also shows the usage.
#pragma once

#include <string>

#include "include/orvcam/camera.hpp"

namespace orvcam_cli {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The cause of a failed library call, to follow the program's own step: what the library gave as the
// cause ("no format matches (STATUS_NO_MATCH 0xC0000272)"), else its whole message.
std::string CauseText(const orvcam::Status& status);
// The library's own words for a failure, without the "--camera: " the program puts before a description
// it refused, so the program's message says it once.
std::string LibraryDetail(const orvcam::Status& status);

// Prints "orvcam: <message>" to standard error and returns kExitFailure.
int Fail(const std::string& message);
// "orvcam: <step>: <cause>", returns kExitFailure.
int Fail(const std::string& step, const orvcam::Status& status);
// Prints "orvcam: <message>" and the usage to standard error and returns kExitUsage.
int UsageError(const std::string& message);
// A well-formed line with a value the command refuses: "orvcam: <message>" and where the usage is, to
// standard error; returns kExitUsage.
int BadValue(const std::string& message);

}  // namespace orvcam_cli
