// The fixture of the program's tests: a scratch folder per test (its output folder and its settings folder),
// running the built program, and a table of command lines with the exit code and a fragment of the output.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "program_run.h"
#include "scratch_test.h"

namespace program {

namespace fs = std::filesystem;

// Where a command line names the output folder; replaced by the test's own.
inline constexpr const char* kOutDir = "@OUT";

enum class Stream { kOut, kErr };

struct LineCase {
  std::vector<std::string> args;
  int code;
  Stream stream;
  const char* fragment;
};

class ProgramTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    m_out = m_scratch / "out";
    // Settings kept by set go to the test's own folder (as every run of the program has them), never the
    // user's, and start empty.
    m_config = m_scratch / "config";
    setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
  }

  program::Run Run(std::vector<std::string> args) {
    std::replace(args.begin(), args.end(), std::string(kOutDir), m_out.string());
    return program::RunProgram(args, m_scratch);
  }

  void Expect(const std::vector<LineCase>& cases) {
    for (const LineCase& c : cases) {
      std::string line;
      for (const std::string& arg : c.args) line += arg + " ";
      SCOPED_TRACE("orvcam " + line);
      fs::remove_all(m_out);
      const program::Run run = Run(c.args);
      EXPECT_EQ(run.code, c.code) << run.err;
      const std::string& text = c.stream == Stream::kOut ? run.out : run.err;
      EXPECT_NE(text.find(c.fragment), std::string::npos) << "stdout:\n" << run.out << "stderr:\n" << run.err;
    }
  }

  // The frame files written to the output folder, in name order (capture.json, which describes them, is left
  // out).
  std::vector<fs::path> Written() const {
    std::vector<fs::path> files;
    if (!fs::exists(m_out)) return files;
    for (const auto& entry : fs::directory_iterator(m_out))
      if (entry.path().filename() != "capture.json") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  }

  fs::path m_out;
  fs::path m_config;
};

}  // namespace program
