// The program as a user meets it: controls that take effect and last, values checked before they are sent,
// every offered format delivering, stills, decimal numbers, help and exit codes, and the output folder.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>

#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;
using program::kOutDir;
using program::ProgramTest;
using program::Stream;

// The frame header's window: size and first row and column on the sensor.
struct Window {
  uint16_t width, height, row, column;
  bool operator==(const Window&) const = default;
};

Window WindowOf(const fs::path& file) {
  const std::string bytes = program::ReadFile(file);
  uint16_t words[6] = {};
  if (bytes.size() >= 12) std::memcpy(words, bytes.data(), 12);
  return {words[2], words[3], words[4], words[5]};
}

std::vector<std::string> Capture(const char* format, const char* size, const char* frames,
                                 std::vector<std::string> more = {}) {
  std::vector<std::string> args{"capture",  "--format", format,  "--size", size,
                                "--frames", frames,     "--out", kOutDir};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

class ProgramBehaviourTest : public ProgramTest {
 protected:
  // The window of the last frame a capture wrote.
  Window CapturedWindow(const std::vector<std::string>& args) {
    fs::remove_all(m_out);
    const program::Run run = Run(args);
    EXPECT_EQ(run.code, 0) << run.err;
    const std::vector<fs::path> files = Written();
    return files.empty() ? Window{} : WindowOf(files.back());
  }
};

// Zoom, pan and tilt reach the frames: the window in the header moves and resizes. Pan and tilt go out once
// the stream runs (its start centres the window); pan 10 of the 320 free columns is column 32, plus the
// sensor's first active column 2.
TEST_F(ProgramBehaviourTest, ZoomPanAndTiltMoveTheWindowInTheFrames) {
  EXPECT_EQ(CapturedWindow(Capture("OBYR", "320x240", "2")), (Window{320, 240, 122, 162}));
  EXPECT_EQ(CapturedWindow(Capture("OBYR", "320x240", "2", {"--pan", "10", "--tilt", "10"})),
            (Window{320, 240, 26, 34}));
  EXPECT_EQ(CapturedWindow(Capture("OBYR", "320x240", "2", {"--pan", "0", "--tilt", "99"})),
            (Window{320, 240, 242, 2}));
  // TBYR at 320x240: zoom 0 is the whole sensor, zoom 1 the image size, which can then move.
  EXPECT_EQ(CapturedWindow(Capture("TBYR", "320x240", "2", {"--zoom", "0"})), (Window{640, 480, 2, 2}));
  EXPECT_EQ(CapturedWindow(Capture("TBYR", "320x240", "2", {"--zoom", "1", "--pan", "99"})),
            (Window{320, 240, 122, 322}));
}

TEST_F(ProgramBehaviourTest, ZoomPanAndTiltOutsideWhatTheCameraAllowsAreRefused) {
  Expect({
      {Capture("TBYR", "320x240", "1", {"--zoom", "3"}), 2, Stream::kErr,
       "zoom at 320x240 on a 640x480 sensor goes from 0 to 1, got '3'"},
      {Capture("TBYR", "640x480", "1", {"--zoom", "1"}), 2, Stream::kErr, "goes from 0 to 0, got '1'"},
      {Capture("OBYR", "320x240", "1", {"--zoom", "2"}), 2, Stream::kErr,
       "zoom acts on TBYR, OJPG, LBYR and RGB24 frames only"},
      {Capture("OBYR", "320x240", "1", {"--pan", "100"}), 2, Stream::kErr,
       "pan needs a whole number from 0 to 99"},
      {Capture("OBYR", "320x240", "1", {"--pan", "-1"}), 2, Stream::kErr, "got '-1'"},
      {Capture("OBYR", "320x240", "1", {"--tilt", "1000"}), 2, Stream::kErr,
       "tilt needs a whole number from 0 to 99"},
      // The window is the whole sensor: nothing to move, and the message says so.
      {Capture("OBYR", "640x480", "1", {"--pan", "0"}), 1, Stream::kErr,
       "the window is as wide as the sensor (640x480): choose a smaller size, or zoom in"},
      {{"--registry", "DisableZoom=1", "capture", "--format", "TBYR", "--size", "320x240", "--frames", "1",
        "--zoom", "1", "--out", kOutDir},
       1,
       Stream::kErr,
       "'zoom' cannot be set: zoom is disabled on this camera"},
      {{"--registry", "DisableZoom=1", "set", "zoom", "1"}, 1, Stream::kErr, "zoom is disabled"},
      {{"--camera", "sim:preset=icm105", "set", "pan", "10"}, 1, Stream::kErr, "window does not move"},
  });
  // A failed run leaves no folder behind.
  EXPECT_FALSE(fs::exists(m_out));
  const program::Run controls = Run({"--registry", "DisableZoom=1", "controls"});
  EXPECT_EQ(controls.out.find("\nzoom "), std::string::npos) << controls.out;
  EXPECT_NE(Run({"controls"}).out.find("\nzoom "), std::string::npos);
}

// set keeps a setting for the camera; every later run applies it; reset forgets it. --set lasts one run.
TEST_F(ProgramBehaviourTest, SettingsLastUntilReset) {
  Expect({
      {{"set", "red-gain", "10"}, 0, Stream::kOut, "red-gain = 10\n"},
      {{"get", "red-gain"}, 0, Stream::kOut, "10\n"},
      {{"set", "pan", "20"}, 0, Stream::kOut, "pan = 20\n"},
      {{"get", "pan"}, 0, Stream::kOut, "20\n"},
  });
  const fs::path profile = m_config / "orvcam" / "F1E0-2201-sim.conf";
  ASSERT_TRUE(fs::exists(profile));
  EXPECT_NE(program::ReadFile(profile).find("red-gain=10\n"), std::string::npos);
  // The kept pan reaches the frames of a later capture; --set overrides it for that run only.
  EXPECT_EQ(CapturedWindow(Capture("OBYR", "320x240", "2")).column, 2 + 64);
  EXPECT_EQ(CapturedWindow(Capture("OBYR", "320x240", "2", {"--set", "pan=0", "--set", "red-gain=5"})).column,
            2);
  Expect({
      {{"get", "red-gain"}, 0, Stream::kOut, "10\n"},
      {{"reset", "red-gain"}, 0, Stream::kOut, "red-gain = 32\n"},
      {{"get", "red-gain"}, 0, Stream::kOut, "32\n"},
      {{"get", "pan"}, 0, Stream::kOut, "20\n"},
      {{"reset"}, 0, Stream::kOut, "pan = 50\n"},
      {{"get", "pan"}, 0, Stream::kOut, "50\n"},
      {{"reset"}, 0, Stream::kOut, "no settings kept for this camera\n"},
      {{"reset", "version"}, 2, Stream::kErr, "'version' is not a setting"},
      {Capture("OBYR", "320x240", "1", {"--set", "bogus=1"}), 2, Stream::kErr,
       "--set: no control named 'bogus'"},
      {Capture("OBYR", "320x240", "1", {"--set", "red-gain"}), 2, Stream::kErr, "--set needs NAME=VALUE"},
      {Capture("OBYR", "320x240", "1", {"--set", "red-gain=64"}), 2, Stream::kErr,
       "red-gain needs a whole number from 0 to 63, got '64'"},
  });
  EXPECT_FALSE(fs::exists(profile));
}

// The kept settings are checked like values on the command line: a hand-edited file sends nothing wrong.
TEST_F(ProgramBehaviourTest, KeptSettingsAreCheckedToo) {
  fs::create_directories(m_config / "orvcam");
  std::ofstream(m_config / "orvcam" / "F1E0-2201-sim.conf") << "red-gain=99\nbogus=1\ngarbage\nblue-gain=7\n";
  const program::Run run = Run({"get", "red-gain"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "32\n");
  for (const char* fragment :
       {"the kept red-gain = 99 is not applied: red-gain needs a whole number from 0 to 63",
        "the kept bogus = 1 is not applied: this camera has no such control",
        ":3: expected NAME=VALUE, got 'garbage'"})
    EXPECT_NE(run.err.find(fragment), std::string::npos) << fragment << "\n" << run.err;
  EXPECT_EQ(Run({"get", "blue-gain"}).out, "7\n");
}

// Every value is checked against the control before it is sent; what cannot be set says why.
TEST_F(ProgramBehaviourTest, ValuesAreCheckedBeforeTheyAreSent) {
  Expect({
      {{"set", "zoom", "99999999999"},
       2,
       Stream::kErr,
       "zoom needs a whole number from 0 to 2, got '99999999999'"},
      {{"set", "red-gain", "2048"},
       2,
       Stream::kErr,
       "red-gain needs a whole number from 0 to 63, got '2048'"},
      {{"set", "red-gain", "-1"}, 2, Stream::kErr, "from 0 to 63, got '-1'"},
      {{"set", "red-gain", "0x10"}, 2, Stream::kErr, "red-gain: not a number: '0x10'"},
      {{"set", "transfer-interface", "63"}, 2, Stream::kErr, "from 0 to 7, got '63'"},
      {{"set", "stream-flag", "99999999999"},
       2,
       Stream::kErr,
       "stream-flag needs a whole number from 0 to 1"},
      {{"set", "compression", "6"}, 2, Stream::kErr, "compression needs a whole number from 0 to 5"},
      {{"set", "version", "5"}, 1, Stream::kErr, "'version' cannot be set: it is read-only"},
      {{"set", "snapshot", "1"}, 1, Stream::kErr, "a still is taken with orvcam snapshot"},
      {{"set", "device-descriptor", "1"}, 1, Stream::kErr, "cannot be set"},
      {{"set", "exposure-sel1", "3"}, 1, Stream::kErr, "not supported by this camera"},
      {{"set", "red-gain", "010"}, 0, Stream::kOut, "red-gain = 10\n"},
  });
}

// Records print readably, codes are decoded, unsupported and write-only items say so.
TEST_F(ProgramBehaviourTest, ControlsReadAsTheyMean) {
  Expect({
      {{"get", "max-resolution"}, 0, Stream::kOut, "640x480\n"},
      {{"--camera", "sim:sensor=1280x1024", "get", "max-resolution"}, 0, Stream::kOut, "1280x1024\n"},
      {{"get", "video-format"}, 0, Stream::kOut, "(LBYR)"},
      {{"get", "transfer-interface"}, 0, Stream::kOut, "7 (isochronous setting 7)\n"},
      {{"get", "device-descriptor"}, 0, Stream::kOut, "id F1E0:2201, device 1.00"},
      {{"get", "device-descriptor"}, 0, Stream::kOut, "0000: 12 01 10 01"},
      {{"get", "config-descriptor"}, 0, Stream::kOut, "(empty: the camera returned no data for this item)"},
      {{"get", "frame-rates"}, 0, Stream::kOut, "(empty"},
      {{"get", "vendor-request"}, 0, Stream::kOut, "(no reply held"},
      {{"get", "hei-0"}, 1, Stream::kErr, "'hei-0' is not supported by this camera"},
      {{"get", "exposure-sel2"}, 1, Stream::kErr, "not supported"},
      {{"controls"},
       0,
       Stream::kOut,
       "exposure-sel1        camera       rw     -                  -        (unsupported)\n"},
      {{"controls"},
       0,
       Stream::kOut,
       "stream-flag          vendor       w      -                  -        (write-only)\n"},
      {{"controls"},
       0,
       Stream::kOut,
       "max-resolution       vendor       r      -                  -        640x480\n"},
      {{"controls"},
       0,
       Stream::kOut,
       "brightness           procamp      rw     0..63 step 64      43       43\n"},
      {{"formats", "--ext"},
       0,
       Stream::kOut,
       "[0]: 'TBYR' (20 bits per pixel)\n\tSize: Discrete 160x120 (48000 bytes per frame)\n"
       "\t\tInterval: Continuous 0.033s..1.000s (1.000-30.000 fps), default 30.000 fps\n"},
  });
}

// Every offered format and size delivers whole frames, the largest ones included.
TEST_F(ProgramBehaviourTest, TheLargestOfferedFramesArriveWhole) {
  struct Case {
    std::vector<std::string> args;
    uintmax_t bytes;
  } cases[] = {
      {{"--camera", "sim:preset=jpeg", "capture", "--format", "YVYU", "--size", "640x480", "--frames", "2",
        "--out", kOutDir},
       640u * 480u * 2u},
      {{"--camera", "sim:sensor=1280x1024", "capture", "--format", "OBYR", "--size", "1280x1024", "--frames",
        "2", "--out", kOutDir},
       1280u * 1024u + 12u},
      {{"--camera", "sim:preset=jpeg", "snapshot", "--format", "YVYU", "--out", kOutDir}, 640u * 480u * 2u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[4]);
    fs::remove_all(m_out);
    const program::Run run = Run(c.args);
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<fs::path> files = Written();
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) EXPECT_EQ(fs::file_size(file), c.bytes) << file;
  }
}

// Compression that contradicts the format is refused with the reason.
TEST_F(ProgramBehaviourTest, CompressionMustFitTheFormat) {
  Expect({
      {Capture("TBYR", "320x240", "1", {"--compression", "0"}), 2, Stream::kErr,
       "TBYR frames are compressed: compression 0 would send raw Bayer"},
      {{"--camera", "sim:preset=jpeg", "capture", "--format", "OJPG", "--size", "320x240", "--frames", "1",
        "--compression", "0", "--out", kOutDir},
       2,
       Stream::kErr,
       "OJPG frames are compressed"},
      {Capture("OBYR", "320x240", "1", {"--compression", "3"}), 2, Stream::kErr,
       "OBYR frames are uncompressed: compression must be 0"},
      {Capture("TBYR", "320x240", "1", {"--compression", "99"}), 2, Stream::kErr,
       "compression needs a whole number from 0 to 5, got '99'"},
      {Capture("TBYR", "320x240", "1", {"--compression", "5"}), 0, Stream::kOut, "1 frames, "},
      {Capture("TBYR", "320x240", "1", {"--set", "compression=0"}), 2, Stream::kErr,
       "TBYR frames are compressed"},
      // A kept compression that does not fit the format is left out; the format's own applies.
      {{"set", "compression", "0"}, 0, Stream::kOut, "compression = 0\n"},
      {Capture("TBYR", "320x240", "1"), 0, Stream::kOut, "1 frames, "},
  });
}

TEST_F(ProgramBehaviourTest, StillsOfAnyCountAtTheFullSize) {
  const program::Run run = Run({"snapshot", "--format", "OBYR", "--frames", "3", "--out", kOutDir});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<fs::path> files = Written();
  ASSERT_EQ(files.size(), 3u);
  for (const fs::path& file : files) {
    EXPECT_EQ(fs::file_size(file), 640u * 480u + 12u);
    EXPECT_EQ(program::ReadFile(file)[3] & 1, 1) << "still flag in " << file;
  }
  Expect({
      {{"--camera", "sim:preset=jpeg", "snapshot", "--format", "YVYU", "--size", "320x240", "--out", kOutDir},
       2,
       Stream::kErr,
       "stills are full-size: YVYU stills need --size 640x480"},
  });
}

TEST_F(ProgramBehaviourTest, NumbersAreDecimal) {
  const program::Run run = Run(Capture("OBYR", "160x120", "010"));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Written().size(), 10u);
  Expect({
      {Capture("OBYR", "160x120", "0x10"), 2, Stream::kErr, "--frames needs a number above 0"},
      {Capture("OBYR", "160x120", " 5"), 2, Stream::kErr, "got ' 5'"},
      {Capture("OBYR", "160x120", "99999999999999999999"), 2, Stream::kErr, "got '99999999999999999999'"},
      {Capture("OBYR", "160x120", "1", {"--timeout-ms", "1e3"}), 2, Stream::kErr,
       "--timeout-ms needs a number"},
      {Capture("OBYR", "160x120x", "1"), 2, Stream::kErr, "bad size '160x120x'"},
      {{"--registry", "PropertySetsID=99999999999999999999", "info"},
       2,
       Stream::kErr,
       "PropertySetsID needs a number from 0 to 4294967295"},
      {{"--registry", "PropertySetsID=1", "formats"}, 0, Stream::kOut, "RGB24"},
  });
}

TEST_F(ProgramBehaviourTest, HelpVersionAndExitCodes) {
  Expect({
      {{"-h"}, 0, Stream::kOut, "usage: orvcam"},
      {{"info", "--help"}, 0, Stream::kOut, "usage: orvcam info\n"},
      {{"capture", "--help"}, 0, Stream::kOut, "usage: orvcam capture --format FOURCC"},
      {{"capture", "--format", "OBYR", "-h"}, 0, Stream::kOut, "usage: orvcam capture"},
      {{"help", "reset"}, 0, Stream::kOut, "usage: orvcam reset [NAME]"},
      {{"--version"}, 0, Stream::kOut, "orvcam "},
      {{"--bogus"}, 2, Stream::kErr, "unknown option --bogus"},
      {{"--camera"}, 2, Stream::kErr, "--camera needs a value"},
      {{"reset", "a", "b"}, 2, Stream::kErr, "reset: expected 0 to 1 argument(s), got 2"},
      {Capture("OBYR", "160x120", "1", {"--frames", "2"}), 2, Stream::kErr, "--frames given twice"},
      {{"--camera", "sim:caps=1", "capture", "--format", "OJPG", "--size", "320x240", "--frames", "1",
        "--out", kOutDir},
       1,
       Stream::kErr,
       "is not offered by this camera"},
  });
}

TEST_F(ProgramBehaviourTest, TheOutputFolderHoldsOneRunsFrames) {
  // Created when missing, parents included.
  const fs::path nested = m_out / "a" / "b";
  program::Run run =
      Run({"capture", "--format", "OBYR", "--size", "160x120", "--frames", "3", "--out", nested});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(fs::exists(nested / "frame-0003.obyr"));
  // The summary says why frames were dropped.
  EXPECT_NE(run.out.find("dropped: 1 frame was in progress when the stream started"), std::string::npos)
      << run.out;
  // Earlier frames are refused, unless --force, which removes only frame-* files.
  std::ofstream(nested / "notes.txt") << "mine";
  run = Run({"capture", "--format", "OBYR", "--size", "160x120", "--frames", "1", "--out", nested});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("holds 3 earlier frame file(s): use --force"), std::string::npos) << run.err;
  run =
      Run({"capture", "--format", "OBYR", "--size", "160x120", "--frames", "1", "--force", "--out", nested});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(fs::exists(nested / "frame-0001.obyr"));
  EXPECT_FALSE(fs::exists(nested / "frame-0002.obyr"));
  EXPECT_TRUE(fs::exists(nested / "notes.txt"));
  // A run that fails before any frame takes away the folders it made.
  fs::remove_all(m_out);
  run = Run(Capture("OBYR", "640x480", "1", {"--tilt", "0"}));
  EXPECT_EQ(run.code, 1);
  EXPECT_FALSE(fs::exists(m_out));
}

// On a terminal, capture shows its progress on standard error; elsewhere it does not.
TEST_F(ProgramBehaviourTest, ProgressOnATerminal) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string name = ptsname(terminal);
  // Held open here too, so what the program wrote stays readable after it ends.
  const int held = open(name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  const program::Run run = program::RunProgram(
      {"capture", "--format", "OBYR", "--size", "160x120", "--frames", "3", "--out", m_out}, m_scratch, name);
  EXPECT_EQ(run.code, 0);
  std::string shown;
  char buffer[4096];
  fcntl(terminal, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
    shown.append(buffer, static_cast<size_t>(n));
  close(held);
  close(terminal);
  EXPECT_NE(shown.find("frame 3/3  "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" fps  1 dropped"), std::string::npos) << shown;
  // Not a terminal: nothing but the summary.
  fs::remove_all(m_out);
  EXPECT_EQ(Run(Capture("OBYR", "160x120", "3")).err, "");
}

// A write that fails names the system's reason and leaves no partial file. The file size limit stands in for
// a full disk; the signal it raises is ignored, so the write fails with EFBIG instead.
TEST_F(ProgramBehaviourTest, AFailedWriteNamesTheReasonAndRemovesThePartialFile) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 100000;
  setrlimit(RLIMIT_FSIZE, &small);
  const program::Run run = Run(Capture("OBYR", "640x480", "1"));
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("writing frame 1 to " + (m_out / "frame-0001.obyr").string() + ": File too large"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(m_out / "frame-0001.obyr"));
}

}  // namespace
