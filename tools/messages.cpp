// The program's failure messages and exit codes.
#include "messages.h"

#include <cstdio>

#include "cli.h"

namespace orvcam_cli {

std::string CauseText(const orvcam::Status& status) {
  return status.Cause().empty() ? status.Message() : status.Cause();
}

std::string LibraryDetail(const orvcam::Status& status) {
  static const std::string kOptionPrefix = "--camera: ";
  std::string detail = CauseText(status);
  // A detail shorter than the prefix simply compares as different and stays whole. Only one
  // leading prefix goes: "--camera: no such kind" becomes "no such kind".
  if (detail.compare(0, kOptionPrefix.size(), kOptionPrefix) == 0) detail.erase(0, kOptionPrefix.size());
  return detail;
}

int Fail(const std::string& message) {
  // The message is an argument and not the format string, so a percent sign in a path or cause
  // prints as it is.
  std::fprintf(stderr, "orvcam: %s\n", message.c_str());
  return kExitFailure;
}

int Fail(const std::string& step, const orvcam::Status& status) {
  return Fail(step + ": " + CauseText(status));
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "orvcam: %s\n\n%s", message.c_str(), Usage());
  return kExitUsage;
}

int BadValue(const std::string& message) {
  std::fprintf(stderr, "orvcam: %s\n(see: orvcam --help)\n", message.c_str());
  return kExitUsage;
}

}  // namespace orvcam_cli
