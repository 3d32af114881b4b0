// The program's failure messages and exit codes.
#include "messages.h"

#include <cstdio>

#include "cli.h"

namespace orvcam_cli {

int Fail(const std::string& message) {
  std::fprintf(stderr, "orvcam: %s\n", message.c_str());
  return kExitFailure;
}

int Fail(const std::string& step, camera::Status status) {
  return Fail(step + ": " + camera::StatusText(status));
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
