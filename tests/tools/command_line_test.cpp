// The program's command line: what parses, and the message for what does not.
#include <gtest/gtest.h>

#include <vector>

#include "cli.h"
#include "text.h"

using namespace orvcam_cli;

namespace {

// Turns argument lists into a CommandLine, then into OpenSettings, and reads single values from
// text, checking both the results and the refusals. The Parse helper puts a program name in front,
// as argv has it, so that the cases list just the words a user types. Parsing settles the camera,
// the registry settings, the command, its option names and its argument count; an option's value
// such as that of --fps stays text until ParseOpenSettings judges it. A refusal returns false and
// leaves its reason in the error string, which the cases search for a telling fragment.
bool Parse(std::vector<const char*> args, CommandLine* line, std::string* error) {
  args.insert(args.begin(), "orvcam");
  return ParseCommandLine(static_cast<int>(args.size()), args.data(), line, error);
}

}  // namespace

TEST(CommandLineTest, GlobalOptionsAndCommandOptionsParse) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(
      Parse({"--camera", "sim:preset=jpeg,sensor=352x288", "--registry", "UseBulkMode=1,PropertySetsID=0x1",
             "capture", "--format", "obyr", "--size", "320x240", "--frames", "3", "--out", "d", "--quiet"},
            &line, &error))
      << error;
  EXPECT_EQ(line.camera.kind, "sim");
  EXPECT_EQ(line.camera.options, "preset=jpeg,sensor=352x288");
  EXPECT_FALSE(line.verbose);
  ASSERT_EQ(line.registry.size(), 2u);
  EXPECT_EQ(line.registry[0].name, "UseBulkMode");
  // The setting was given as 0x1: registry values may be hex, unlike the numbers ParseInteger
  // reads, where "0x10" is refused.
  EXPECT_EQ(line.registry[1].value, 1u);
  EXPECT_EQ(line.command, "capture");
  EXPECT_EQ(line.options["--format"], "obyr");
  // --quiet stands alone on the line, so its presence is recorded as the text "1".
  EXPECT_EQ(line.options["--quiet"], "1");
  ASSERT_TRUE(Parse({"set", "red-gain", "10"}, &line, &error)) << error;
}

TEST(CommandLineTest, VerboseAndCameraAreGlobalOptions) {
  struct Case {
    std::vector<const char*> args;
    bool verbose;
    const char* cameraOptions;
  } cases[] = {
      {{"info"}, false, ""},
      {{"-v", "info"}, true, ""},
      {{"--verbose", "--camera", "sim", "info"}, true, ""},
      {{"--camera", "sim:fps=5", "-v", "formats"}, true, "fps=5"},
  };
  // The line and the error are new for each case, so a -v seen in one case cannot make a later one
  // look verbose.
  for (const Case& c : cases) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(Parse(c.args, &line, &error)) << error;
    EXPECT_EQ(line.verbose, c.verbose) << c.args[0];
    EXPECT_EQ(line.camera.options, c.cameraOptions);
  }
}

TEST(CommandLineTest, OpenSettingsTakeTheRegistryAndTheFrameRate) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(Parse({"--registry", "DisableZoom=1", "capture", "--fps", "25"}, &line, &error)) << error;
  OpenSettings settings;
  ASSERT_TRUE(ParseOpenSettings(line, &settings, &error)) << error;
  ASSERT_EQ(settings.registry.size(), 1u);
  EXPECT_EQ(settings.registry[0].name, "DisableZoom");
  EXPECT_EQ(settings.framesPerSecond, 25u);
  // The range ends below 1001 and excludes negatives. Parse must accept these lines first, since
  // it keeps "fast" as plain text; the refusal has to come from ParseOpenSettings and name the
  // option.
  for (const char* bad : {"-1", "1001", "fast"}) {
    CommandLine fps;
    ASSERT_TRUE(Parse({"capture", "--fps", bad}, &fps, &error)) << error;
    EXPECT_FALSE(ParseOpenSettings(fps, &settings, &error)) << bad;
    EXPECT_NE(error.find("--fps"), std::string::npos) << error;
  }
}

// Each message is a fragment, so the rest of the wording may change freely. An empty list still
// passes the program name and fails for want of a command. --verbose takes no value, so in
// "--verbose 1 info" the "1" is read as the command.
TEST(CommandLineTest, MalformedLinesAreRefusedWithAMessage) {
  struct Case {
    std::vector<const char*> args;
    const char* message;
  } cases[] = {
      {{}, "no command"},
      {{"explode"}, "unknown command"},
      {{"--camera", "firewire", "info"}, "unknown camera 'firewire' (available: sim"},
      {{"--camera", "", "info"}, "unknown camera ''"},
      {{"--camera"}, "needs a value"},
      {{"--registry", "Bogus=1", "info"}, "unknown setting"},
      {{"--registry", "UseBulkMode", "info"}, "NAME=VALUE"},
      {{"--registry", "UseBulkMode=x", "info"}, "needs a number"},
      {{"--loud", "1", "info"}, "unknown option --loud"},
      {{"-x", "info"}, "unknown option -x"},
      {{"--verbose", "1", "info"}, "unknown command '1'"},
      {{"capture", "--bogus", "1"}, "unknown option --bogus"},
      {{"capture", "--format"}, "needs a value"},
      {{"get"}, "expected 1 argument"},
      {{"set", "zoom"}, "expected 2 argument"},
      {{"info", "extra"}, "expected 0 argument"},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string error;
    EXPECT_FALSE(Parse(c.args, &line, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
  }
}

TEST(CommandLineTest, ValueParsers) {
  long width = 0, height = 0, value = 0;
  uint32_t code = 0;
  std::string error;
  EXPECT_TRUE(ParseSize("640x480", &width, &height, &error));
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  // Both sides must be present and above zero: "0x480" is a width of 0 and a height of 480, not a
  // hex number.
  for (const char* bad : {"640", "x480", "0x480", "640x-1", "axb", ""})
    EXPECT_FALSE(ParseSize(bad, &width, &height, &error)) << bad;
  // Numbers are decimal: a leading zero is not octal, and hex, spaces, signs other than '-' and values
  // beyond the type are refused rather than read some other way.
  EXPECT_TRUE(ParseInteger("010", &value, &error));
  EXPECT_EQ(value, 10);
  EXPECT_TRUE(ParseInteger("-7", &value, &error));
  EXPECT_EQ(value, -7);
  for (const char* bad : {"0x10", "12abc", " 5", "5 ", "+5", "", "99999999999999999999", "1e3"})
    EXPECT_FALSE(ParseInteger(bad, &value, &error)) << bad;
  // The upper bound itself is accepted: with 0 to 99, 99 passes and 100 does not.
  EXPECT_TRUE(ParseIntegerIn("99", 0, 99, &value, &error));
  EXPECT_FALSE(ParseIntegerIn("100", 0, 99, &value, &error));
  // The whole message is compared here, so a change of wording breaks this line.
  EXPECT_EQ(error, "needs a whole number from 0 to 99, got '100'");
  EXPECT_TRUE(ParseFourCC("tbyr", &code, &error));
  // The first character sits in the lowest byte: T 0x54, B 0x42, Y 0x59, R 0x52. Lower-case input
  // gives the upper-case code.
  EXPECT_EQ(code, 0x52594254u);
  EXPECT_TRUE(ParseFourCC("RGB24", &code, &error));
  // RGB24 is the one name here that is not four characters, and its code is 0. Success must
  // therefore be read from the return value, not from a non-zero code.
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(ParseFourCC("TBY", &code, &error));
  EXPECT_EQ(FourCCText(0x52594254u), "TBYR");
  EXPECT_EQ(FourCCText(0), "RGB24");
}
