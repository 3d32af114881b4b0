// orvcam: finds the camera (the built-in simulated one), lists its formats and controls, changes them, and
// captures frames and stills.
#include <cstdio>
#include <cstring>

#include "commands.h"

int main(int argc, char** argv) {
  using namespace orvcam_cli;
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0)) {
    std::fputs(Usage(), stdout);
    return 0;
  }
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(argc, argv, &line, &error)) {
    std::fprintf(stderr, "orvcam: %s\n\n%s", error.c_str(), Usage());
    return 2;
  }

  long framesPerSecond = -1;
  auto fps = line.options.find("--fps");
  if (fps != line.options.end() &&
      (!ParseInteger(fps->second, &framesPerSecond, &error) || framesPerSecond < 0))
    return Fail("--fps needs a number from 0 up (0: as fast as the host reads)");

  CameraSession session;
  if (!session.Start(line, framesPerSecond, &error)) return Fail(error);

  if (line.command == "info") return RunInfo(session);
  if (line.command == "formats") return RunFormats(session);
  if (line.command == "controls") return RunControls(session);
  if (line.command == "get") return RunGet(session, line);
  if (line.command == "set") return RunSet(session, line);
  if (line.command == "capture") return RunCapture(session, line);
  if (line.command == "snapshot") return RunSnapshot(session, line);
  return Fail("unknown command '" + line.command + "'");
}
