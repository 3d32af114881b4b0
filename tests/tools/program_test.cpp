// The program's commands run in-process against the simulated camera: what they print and write, and the
// failures they report.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "commands.h"

using namespace orvcam_cli;

namespace {

struct ProgramRun {
  int code;
  std::string out;
  std::string err;
};

// Parses and runs one command line the way main does.
ProgramRun RunProgram(std::vector<const char*> args) {
  args.insert(args.begin(), "orvcam");
  CommandLine line;
  std::string error;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int code = 2;
  if (ParseCommandLine(static_cast<int>(args.size()), args.data(), &line, &error)) {
    CameraSession session;
    if (!session.Start(line, -1, &error)) {
      code = Fail(error);
    } else if (line.command == "info") {
      code = RunInfo(session);
    } else if (line.command == "formats") {
      code = RunFormats(session);
    } else if (line.command == "controls") {
      code = RunControls(session);
    } else if (line.command == "get") {
      code = RunGet(session, line);
    } else if (line.command == "set") {
      code = RunSet(session, line);
    } else if (line.command == "capture") {
      code = RunCapture(session, line);
    } else if (line.command == "snapshot") {
      code = RunSnapshot(session, line);
    }
  }
  ProgramRun run{code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
  return run;
}

std::vector<std::filesystem::path> Files(const std::string& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("orvcam-test-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

}  // namespace

TEST_F(ProgramTest, InfoNamesEveryPreset) {
  struct Case {
    const char* camera;
    const char* expected;
  } cases[] = {{"sim", "F1E0:2201"},
               {"sim:preset=jpeg", "OJPG OBYR YVYU"},
               {"sim:preset=qxlite", "LBYR"},
               {"sim:preset=icm105", "maker 1, model 0"},
               {"sim:vidpid=F1E0:2207", "F1E0:2207"}};
  for (const Case& c : cases) {
    ProgramRun run = RunProgram({"--camera", c.camera, "info"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.camera << ":\n" << run.out;
  }
}

TEST_F(ProgramTest, FormatsListOneLinePerFormat) {
  ProgramRun run = RunProgram({"formats"});
  ASSERT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("OBYR  640x480 8 307212\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("TBYR  320x240 20 192000\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("RGB24"), std::string::npos);
  run = RunProgram({"--registry", "PropertySetsID=1", "formats"});
  EXPECT_NE(run.out.find("RGB24 320x240 24 230400\n"), std::string::npos) << run.out;
}

TEST_F(ProgramTest, ControlsGetAndSet) {
  ProgramRun run = RunProgram({"controls"});
  ASSERT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("integration"), std::string::npos);
  EXPECT_NE(run.out.find("0..2047 step 1"), std::string::npos);
  run = RunProgram({"set", "red-gain", "10"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "red-gain = 10\n");
  run = RunProgram({"get", "pan"});
  EXPECT_EQ(run.out, "50\n");
  run = RunProgram({"get", "nonsense"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("no control named"), std::string::npos);
  run = RunProgram({"set", "max-resolution", "1"});
  EXPECT_EQ(run.code, 1);
  run = RunProgram({"set", "zoom", "many"});
  EXPECT_EQ(run.code, 1);
}

TEST_F(ProgramTest, CaptureWritesEachFrameAsReceived) {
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
    std::filesystem::remove_all(dir_);
    ProgramRun run = RunProgram({"--camera", c.camera, "capture", "--format", c.format, "--size", c.size,
                                 "--frames", "3", "--out", dir_.c_str()});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("3 frames"), std::string::npos) << run.out;
    std::vector<std::filesystem::path> files = Files(dir_.string());
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].filename().string(), std::string("frame-0001") + c.extension);
    for (const auto& file : files) {
      if (c.exactBytes)
        EXPECT_EQ(std::filesystem::file_size(file), c.exactBytes);
      else
        EXPECT_GT(std::filesystem::file_size(file), 12u);
    }
  }
  std::filesystem::remove_all(dir_);
  ProgramRun run = RunProgram({"--registry", "PropertySetsID=1", "capture", "--format", "RGB24", "--size",
                               "160x120", "--frames", "2", "--out", dir_.c_str()});
  ASSERT_EQ(run.code, 0) << run.err;
  std::vector<std::filesystem::path> files = Files(dir_.string());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].extension(), ".rgb24");
  EXPECT_EQ(std::filesystem::file_size(files[0]), 160u * 120u * 3u);  // the frame's bitmap, B, G, R per pixel
}

TEST_F(ProgramTest, SnapshotWritesTheStillFrame) {
  ProgramRun run = RunProgram({"snapshot", "--format", "TBYR", "--out", dir_.c_str()});
  ASSERT_EQ(run.code, 0) << run.err;
  std::vector<std::filesystem::path> files = Files(dir_.string());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(files[0]), 640u * 480u + 12u);  // full size, uncompressed, flagged
}

TEST_F(ProgramTest, CaptureFailuresExplainThemselves) {
  struct Case {
    std::vector<const char*> args;
    const char* message;
  } cases[] = {
      {{"capture", "--format", "LBYR", "--size", "320x240", "--frames", "1", "--out", "x"}, "not offered"},
      {{"capture", "--format", "OBYR", "--size", "321x240", "--frames", "1", "--out", "x"}, "not offered"},
      {{"capture", "--format", "OBYR", "--size", "320x240", "--frames", "0", "--out", "x"}, "--frames"},
      {{"capture", "--format", "OBYR", "--size", "320x240", "--frames", "1"}, "--out"},
      {{"capture", "--format", "OBYR", "--frames", "1", "--out", "x"}, "--size"},
      {{"capture", "--format", "OBYR", "--size", "320x240", "--out", "x"}, "--frames"},
      {{"capture", "--size", "320x240", "--frames", "1", "--out", "x"}, "--format"},
      {{"--camera", "sim:revision=zz", "info"}, "--camera"},
  };
  for (const Case& c : cases) {
    ProgramRun run = RunProgram(c.args);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}
