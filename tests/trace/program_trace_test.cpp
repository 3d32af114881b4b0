// The program as a user runs it: ORVCAM_TRACE on the command line puts the failing step on standard error,
// and without it the failure message stands alone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

// Runs the program through a shell and compares what reaches standard error with tracing on,
// narrowed or off. The tests set or clear ORVCAM_TRACE on the command line itself, so the
// environment of the test process does not decide the result. All of them use a simulated camera
// that cannot start, which makes the exit code 1 and gives the trace something to report.
struct ProgramRun {
  int exitCode;
  std::string err;
};

// Runs the shell command line and keeps its standard error (standard output is dropped).
ProgramRun RunShell(const std::string& line) {
  // The code stays -1 when the pipe cannot be opened, which no test expects.
  ProgramRun run{-1, {}};
  // The order of the redirections matters: standard error is first pointed at the pipe, and only
  // then is standard output sent away. The other way round, both would go to /dev/null.
  FILE* pipe = popen((line + " 2>&1 >/dev/null").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.err.append(buffer, got);
  // Waits for the shell to end, so it comes after the pipe has been read to its end.
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Goes into the shell line unquoted, so the path must not contain spaces or characters special to
// the shell.
const std::string kProgram = ORVCAM_PROGRAM;

TEST(ProgramTrace, FailingCameraShowsTheStepOnStandardError) {
  // One failure is followed upwards: the start-up step that found it, the layer that reports the
  // arrival as failed, and the program's own message.
  ProgramRun run = RunShell("ORVCAM_TRACE=1 " + kProgram + " --camera sim:capcount=200 info");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("orvcam[camdevice] error: start-up: chip information names 200 capability words"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("orvcam[streamclass] error: device arrival failed: STATUS_UNSUCCESSFUL"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("orvcam: starting the camera: the device did not start: the request failed "
                         "(STATUS_UNSUCCESSFUL 0xC0000001)"),
            std::string::npos)
      << run.err;
}

TEST(ProgramTrace, VerboseOptionShowsTheSameLines) {
  // Clears an inherited ORVCAM_TRACE, so that -v alone must switch the trace on.
  ProgramRun run = RunShell("env -u ORVCAM_TRACE " + kProgram + " -v --camera sim:capcount=200 info");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("orvcam[camdevice] error: start-up: chip information names 200 capability words"),
            std::string::npos)
      << run.err;
}

TEST(ProgramTrace, CategoryAndLevelFromTheEnvironment) {
  ProgramRun run = RunShell("ORVCAM_TRACE=usbcamd:error " + kProgram + " --camera sim:sensor=100x100 info");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("orvcam[usbcamd] error: device initialisation"), std::string::npos) << run.err;
  // Here npos is the wanted result: the camdevice lines must be absent when only usbcamd is asked
  // for.
  EXPECT_EQ(run.err.find("orvcam[camdevice]"), std::string::npos) << run.err;
}

TEST(ProgramTrace, ValueNotUnderstoodIsSaidOnceAndTracesWarnings) {
  ProgramRun run = RunShell("ORVCAM_TRACE=loud " + kProgram + " --camera sim:sensor=100x100 info");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("orvcam[trace] warning: ORVCAM_TRACE='loud' not understood"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("orvcam[camdevice] error: start-up: resolution list"), std::string::npos) << run.err;
}

TEST(ProgramTrace, NoTraceUnlessAskedFor) {
  ProgramRun run = RunShell("env -u ORVCAM_TRACE " + kProgram + " --camera sim:capcount=200 info");
  EXPECT_EQ(run.exitCode, 1);
  // Compares the whole text, so a single traced line more would fail.
  EXPECT_EQ(run.err,
            "orvcam: starting the camera: the device did not start: the request failed (STATUS_UNSUCCESSFUL "
            "0xC0000001)\n");
}

}  // namespace
