// The built orvcam program run as a user runs it: exit codes, what it prints, and the files it writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;

// Where a command line names the output folder; replaced by the test's own.
constexpr const char* kOutDir = "@OUT";

// Picks which of the two collected texts a row's fragment is searched in. The other one is not
// checked, only printed when the search fails.
enum class Stream { kOut, kErr };

// One run and what it must give. The fragment may stand anywhere in the chosen text, so a row that
// ends its fragment with a newline also fixes where the printed line ends.
struct LineCase {
  // The words after the program's path, passed on as separate arguments with no shell between, so
  // they need no quoting. An empty list runs the bare program.
  std::vector<std::string> args;
  int code;
  Stream stream;
  const char* fragment;
};

// Every run of a test shares one scratch folder. Run starts the program, Expect does so for each
// row of a table, and Written reads back what the latest run left in the output folder.
class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent runs of the suite (other builds) apart.
    m_scratch = fs::temp_directory_path() /
                ("orvcam-program-" + std::to_string(getpid()) + "-" +
                 std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that was killed never reaches TearDown, and a later process can get the same id. Since
    // create_directories accepts a folder that already exists, old files would stay without this
    // removal.
    fs::remove_all(m_scratch);
    fs::create_directories(m_scratch);
    // Only the path is set here. The folder is left for the program to create, and Written takes a
    // missing one as no frames.
    m_out = m_scratch / "out";
  }
  void TearDown() override { fs::remove_all(m_scratch); }

  // Takes its own copy of the arguments because the placeholder is replaced in place. Only an
  // argument equal to kOutDir as a whole is replaced, not one that merely contains it.
  program::Run Run(std::vector<std::string> args) {
    std::replace(args.begin(), args.end(), std::string(kOutDir), m_out.string());
    // The run's stdout and stderr files are created in m_scratch, so SetUp must have made it. They
    // lie beside m_out, not in it, and so Written does not count them.
    return program::RunProgram(args, m_scratch);
  }

  // Checks with EXPECT rather than ASSERT, so a row that fails does not keep the later rows from
  // running.
  void Expect(const std::vector<LineCase>& cases) {
    for (const LineCase& c : cases) {
      std::string line;
      for (const std::string& arg : c.args) line += arg + " ";
      // Holds until the end of this turn of the loop, so each failure below is reported with the
      // command line that caused it.
      SCOPED_TRACE("orvcam " + line);
      // Gives each row a missing output folder to start from, so that frames of the row before
      // cannot mix with its own.
      fs::remove_all(m_out);
      // A program that cannot be started gives code -1, and one ended by a signal gives 128 plus
      // its number, such as 139 for signal 11. Neither can pass for the 0, 1 or 2 the tables
      // expect.
      const program::Run run = Run(c.args);
      EXPECT_EQ(run.code, c.code) << run.err;
      const std::string& text = c.stream == Stream::kOut ? run.out : run.err;
      EXPECT_NE(text.find(c.fragment), std::string::npos) << "stdout:\n" << run.out << "stderr:\n" << run.err;
    }
  }

  // The frame files written to the output folder, in name order (capture.json, which describes them, is
  // left out).
  std::vector<fs::path> Written() const {
    std::vector<fs::path> files;
    // Iterating over a missing folder would throw, and a run that fails before writing leaves
    // none.
    if (!fs::exists(m_out)) return files;
    for (const auto& entry : fs::directory_iterator(m_out))
      if (entry.path().filename() != "capture.json") files.push_back(entry.path());
    // Directory order is unspecified, but the tests index the result. The zero-padded numbers make
    // name order frame order: frame-0002 comes before frame-0010.
    std::sort(files.begin(), files.end());
    return files;
  }

  // Holds everything a test's runs leave: the output folder, the stdout and stderr files and the
  // settings folder config. Removing it is the whole clean-up.
  fs::path m_scratch;
  fs::path m_out;
};

// Operations which should fail as usage errors (2), and failures of a well-formed line (1).
TEST_F(ProgramTest, MalformedLinesExit2AndFailuresExit1) {
  // The code depends on whether the line can be read, not on whether it can be done. A size of
  // 321x240 is well formed and gives 1 because the camera does not offer it, while leaving --size
  // out gives 2.
  Expect({
      {{}, 2, Stream::kErr, "no command given"},
      {{"explode"}, 2, Stream::kErr, "unknown command 'explode'"},
      {{"--loud", "info"}, 2, Stream::kErr, "unknown option --loud"},
      {{"info", "extra"}, 2, Stream::kErr, "expected 0 argument(s), got 1"},
      {{"capture", "--bogus", "1"}, 2, Stream::kErr, "capture: unknown option --bogus"},
      {{"--camera", "usb", "info"},
       2,
       Stream::kErr,
       "--camera: unknown camera 'usb' (available: sim[:OPTIONS])"},
      {{"--camera", "sim:revision=zz", "info"}, 2, Stream::kErr, "--camera: sim option 'revision'"},
      {{"--registry", "Bogus=1", "info"}, 2, Stream::kErr, "--registry: unknown setting 'Bogus'"},
      {{"capture", "--format", "OBYR", "--size", "320x240", "--out", kOutDir},
       2,
       Stream::kErr,
       "--frames N is required"},
      {{"capture", "--format", "OBYR", "--frames", "1", "--out", kOutDir},
       2,
       Stream::kErr,
       "--size WxH is required"},
      {{"capture", "--size", "320x240", "--frames", "1", "--out", kOutDir},
       2,
       Stream::kErr,
       "--format FOURCC is required"},
      {{"capture", "--format", "OBYR", "--size", "320x240", "--frames", "0", "--out", kOutDir},
       2,
       Stream::kErr,
       "--frames needs a number above 0"},
      {{"capture", "--format", "OBYR", "--size", "160x120", "--frames", "1", "--fps", "-1", "--out", kOutDir},
       2,
       Stream::kErr,
       "--fps needs a frame rate"},
      {{"set", "zoom", "many"}, 2, Stream::kErr, "zoom: not a number: 'many'"},
      {{"capture", "--format", "ABCD", "--size", "320x240", "--frames", "1", "--out", kOutDir},
       1,
       Stream::kErr,
       "orvcam: ABCD at 320x240 is not offered by this camera (see: orvcam formats)"},
      {{"capture", "--format", "OBYR", "--size", "321x240", "--frames", "1", "--out", kOutDir},
       1,
       Stream::kErr,
       "not offered"},
      {{"get", "nonsense"}, 1, Stream::kErr, "no control named 'nonsense' (see: orvcam controls)"},
      {{"set", "max-resolution", "1"}, 1, Stream::kErr, "'max-resolution' cannot be set"},
      {{"get", "stream-flag"}, 1, Stream::kErr, "'stream-flag' cannot be read"},
  });
  EXPECT_TRUE(Written().empty());
}

TEST_F(ProgramTest, HelpNamesEveryCommandAndTheGlobalOptions) {
  for (const char* help : {"--help", "-h", "help"}) {
    // All three spellings count as success and print to standard output. The usage shown after a
    // malformed line goes to standard error instead.
    const program::Run run = Run({help});
    EXPECT_EQ(run.code, 0);
    for (const char* fragment :
         {"usage: orvcam [-v|--verbose] [--camera sim[:OPTIONS]]", "info", "formats", "controls", "get NAME",
          "set NAME VALUE", "capture --format", "snapshot --format", "-v, --verbose"})
      EXPECT_NE(run.out.find(fragment), std::string::npos) << help << ": " << fragment;
  }
  // A malformed line shows the usage after the message.
  EXPECT_NE(Run({"explode"}).err.find("usage: orvcam"), std::string::npos);
}

TEST_F(ProgramTest, DescribingCommands) {
  // A command appears in several rows when more than one of its lines is checked, as a row holds
  // one fragment. The last number in a formats line is the frame's bytes: OBYR is 640 * 480 * 8 /
  // 8 + 12 = 307212, TBYR 320 * 240 * 20 / 8 = 192000, and RGB24 320 * 240 * 24 / 8 = 230400. The
  // runs of spaces belong to the fragments, so changing a column's width breaks these rows.
  Expect({
      {{"formats"}, 0, Stream::kOut, "OBYR  640x480 8 307212\n"},
      {{"-v", "formats"}, 0, Stream::kOut, "TBYR  320x240 20 192000\n"},
      {{"--registry", "PropertySetsID=1", "formats"}, 0, Stream::kOut, "RGB24 320x240 24 230400\n"},
      {{"info"}, 0, Stream::kOut, "usb id            F1E0:2201\nfirmware revision 0x0100\n"},
      {{"info"},
       0,
       Stream::kOut,
       "interface         isochronous settings 1..7, streams on isochronous setting 7\n"},
      {{"--registry", "UseBulkMode=1", "info"}, 0, Stream::kOut, "streams on bulk"},
      {{"--camera", "sim:preset=jpeg", "info"}, 0, Stream::kOut, "formats           OJPG OBYR YVYU\n"},
      {{"--camera", "sim:preset=qxlite", "info"}, 0, Stream::kOut, "LBYR"},
      {{"--camera", "sim:preset=icm105", "info"},
       0,
       Stream::kOut,
       "sensor            maker 1, model 0, 640x480\n"},
      {{"--camera", "sim:vidpid=F1E0:2207", "info"}, 0, Stream::kOut, "usb id            F1E0:2207\n"},
      {{"controls"},
       0,
       Stream::kOut,
       "integration          vendor       rw     0..2047 step 1     1024     1024\n"},
      {{"controls"},
       0,
       Stream::kOut,
       "device-descriptor    vendor       r      -                  -        (record)\n"},
      {{"get", "pan"}, 0, Stream::kOut, "50\n"},
      {{"get", "device-descriptor"}, 0, Stream::kOut, "12 01 10 01"},
      {{"set", "red-gain", "10"}, 0, Stream::kOut, "red-gain = 10\n"},
      {{"set", "zoom", "1"}, 0, Stream::kOut, "zoom = 1\n"},
  });
}

TEST_F(ProgramTest, CaptureWritesEachFrameAsReceived) {
  // The exact sizes follow from the format: OBYR at 160x120 is 19200 bytes of pixels and 12 of
  // header, 19212, and YVYU at 176x144 is two bytes per pixel, 50688.
  struct Case {
    const char* camera;
    const char* format;
    const char* size;
    const char* extension;
    uintmax_t exactBytes;  // 0: compressed, any size up to the sample size
  } cases[] = {
      {"sim", "OBYR", "160x120", ".obyr", 19212},
      {"sim", "TBYR", "320x240", ".tbyr", 0},
      {"sim:preset=jpeg", "YVYU", "176x144", ".yvyu", 176 * 144 * 2},
      {"sim:preset=jpeg", "OJPG", "160x120", ".ojpg", 0},
      {"sim:preset=qxlite", "LBYR", "352x288", ".lbyr", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Each row writes three frames, and extensions differ between rows, so files left from the row
    // before would make the count six.
    fs::remove_all(m_out);
    const program::Run run = Run({"--camera", c.camera, "capture", "--format", c.format, "--size", c.size,
                                  "--frames", "3", "--out", kOutDir});
    // ASSERT ends the whole test here, as the names and sizes below mean nothing after a failed
    // run.
    ASSERT_EQ(run.code, 0) << run.err;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // output begins with the text.
    EXPECT_EQ(run.out.rfind("3 frames, ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("-> " + m_out.string() + "\n"), std::string::npos) << run.out;
    const std::vector<fs::path> files = Written();
    // Must stay an ASSERT: files[0] and files[2] are read next, which is out of bounds with fewer
    // than three files.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].filename().string(), std::string("frame-0001") + c.extension);
    EXPECT_EQ(files[2].filename().string(), std::string("frame-0003") + c.extension);
    for (const fs::path& file : files) {
      // Zero marks a row with no fixed size. Such a frame must still be longer than 12 bytes, so a
      // file with nothing beyond a header's length fails.
      if (c.exactBytes)
        EXPECT_EQ(fs::file_size(file), c.exactBytes);
      else
        EXPECT_GT(fs::file_size(file), 12u);
    }
  }
}

TEST_F(ProgramTest, CaptureOfRgbWithTheSettingThatOffersIt) {
  // The option --registry stands before the command, as it applies to the camera, and it must be
  // given on each run that asks for RGB24.
  const program::Run run = Run({"--registry", "PropertySetsID=1", "capture", "--format", "RGB24", "--size",
                                "160x120", "--frames", "2", "--zoom", "1", "--out", kOutDir});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<fs::path> files = Written();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].filename(), "frame-0001.rgb24");
  // 57600 bytes: unlike the OBYR frames, these have no 12 bytes added.
  EXPECT_EQ(fs::file_size(files[0]), 160u * 120u * 3u);  // the frame's bitmap, B, G, R per pixel
}

// --fps paces the simulated camera; the frames are the same.
TEST_F(ProgramTest, CaptureAtAFrameRate) {
  const program::Run run = Run({"capture", "--format", "OBYR", "--size", "160x120", "--frames", "2", "--fps",
                                "100", "--out", kOutDir});
  ASSERT_EQ(run.code, 0) << run.err;
  // Guards the index below. Each call of Written reads the folder afresh, which gives the same
  // list because the program has ended.
  ASSERT_EQ(Written().size(), 2u);
  EXPECT_EQ(fs::file_size(Written()[1]), 19212u);
}

TEST_F(ProgramTest, SnapshotWritesTheStillFrames) {
  // No row gives --size, and the expected bytes are those of a 640x480 frame: 307212 with the
  // header, 921600 for RGB24. The first and last rows also leave out --frames and expect a single
  // file.
  struct Case {
    std::vector<std::string> args;
    size_t files;
    uintmax_t bytes;
  } cases[] = {
      // Full size, uncompressed, behind the header.
      {{"snapshot", "--format", "TBYR", "--out", kOutDir}, 1, 640u * 480u + 12u},
      {{"snapshot", "--format", "OBYR", "--frames", "3", "--out", kOutDir}, 3, 640u * 480u + 12u},
      // RGB: the bitmap, B, G, R per pixel.
      {{"--registry", "PropertySetsID=1", "snapshot", "--format", "RGB24", "--out", kOutDir},
       1,
       640u * 480u * 3u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    fs::remove_all(m_out);
    const program::Run run = Run(c.args);
    ASSERT_EQ(run.code, 0) << run.err;
    // The program writes "frames" whatever the number, so the rows with one file look for "1
    // frames, ".
    EXPECT_NE(run.out.find(std::to_string(c.files) + " frames, "), std::string::npos) << run.out;
    const std::vector<fs::path> files = Written();
    ASSERT_EQ(files.size(), c.files);
    for (const fs::path& file : files) EXPECT_EQ(fs::file_size(file), c.bytes) << file;
  }
}

// A failure names the step and its cause.
TEST_F(ProgramTest, FailuresNameTheStepAndTheCause) {
  // All three lines are well formed, so they exit with 1. The 300 of --timeout-ms must come back
  // in the message. The last row names a folder under /proc, where even root cannot create one, so
  // it fails whoever runs the tests.
  Expect({
      {{"snapshot", "--format", "OBYR", "--size", "160x120", "--out", kOutDir},
       1,
       Stream::kErr,
       "orvcam: waiting for a still: none came in 200 frames (stills are full-size"},
      {{"--camera", "sim:preset=jpeg", "capture", "--format", "YVYU", "--size", "640x480", "--frames", "1",
        "--timeout-ms", "300", "--out", kOutDir},
       1,
       Stream::kErr,
       "orvcam: reading frame 1: none came within 300 ms: cancelled (STATUS_CANCELLED 0xC0000120)"},
      {{"capture", "--format", "OBYR", "--size", "160x120", "--frames", "1", "--out", "/proc/orvcam/frames"},
       1,
       Stream::kErr,
       "orvcam: creating /proc/orvcam/frames: "},
  });
}

}  // namespace
