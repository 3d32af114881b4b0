// The program with the simulated camera's faults and with options that cannot give a camera, run as a user
// runs it: each failure is one message naming the step and the cause, and a fault given on the command line
// does what it names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "program_run.h"
#include "scratch_test.h"

namespace fs = std::filesystem;

namespace {

class ProgramMessagesTest : public program::ScratchTest {
 protected:
  program::Run Run(const std::vector<std::string>& args) { return program::RunProgram(args, m_scratch); }
  std::string Out() const { return Path("out").string(); }
};

struct MessageCase {
  std::vector<std::string> args;
  int code;
  const char* message;  // in standard error
};

TEST_F(ProgramMessagesTest, OptionsThatGiveNoCameraSayWhy) {
  const MessageCase cases[] = {
      {{"--camera", "sim:caps=none", "formats"},
       1,
       "the camera offers no stream format (no capability word names a format of chip revision 0x0A11"},
      {{"--camera", "sim:caps=3", "formats"}, 1, "the camera offers no stream format"},
      {{"--camera", "sim:caps=99", "formats"}, 1, "the camera offers no stream format"},
      {{"--camera", "sim:capcount=0", "formats"}, 1, "the camera offers no stream format"},
      {{"--camera", "sim:sensor=100x100", "formats"},
       1,
       "sensor 100x100 is smaller than the smallest size the driver offers (160x120)"},
      {{"--camera", "sim:maker=4", "info"}, 2, "a sensor manufacturer code from 0 to 3"},
      {{"--camera", "sim:drop=2000", "formats"}, 2, "'2000' is not a rate per thousand"},
      {{"--camera", "sim:config=0902D80001010080320904000002FF00000007", "formats"},
       1,
       "the device did not start"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const program::Run run = Run(c.args);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(ProgramMessagesTest, FaultsFromTheCommandLine) {
  // The device goes after 3 frames: the capture of 10 ends at once, with the reason.
  program::Run run = Run({"--camera", "sim:unplug-after-frames=3", "capture", "--format", "OBYR", "--size",
                          "160x120", "--frames", "10", "--out", Out()});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("orvcam: "), std::string::npos) << run.err;

  // Lost packets: frames still come, some dropped.
  run = Run({"--camera", "sim:drop=2", "capture", "--format", "OBYR", "--size", "160x120", "--frames", "5",
             "--force", "--out", Out()});
  EXPECT_EQ(run.code, 0) << run.err;
}

}  // namespace
