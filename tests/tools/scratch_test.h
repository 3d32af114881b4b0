// A test with a scratch folder of its own: created empty before the test, removed after it. The process id
// keeps concurrent runs of the suite (other builds) apart.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace program {

class ScratchTest : public testing::Test {
 protected:
  void SetUp() override {
    m_scratch = std::filesystem::temp_directory_path() /
                ("orvcam-test-" + std::to_string(getpid()) + "-" +
                 std::string(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) + "-" +
                 std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(m_scratch);
    std::filesystem::create_directories(m_scratch);
  }
  void TearDown() override { std::filesystem::remove_all(m_scratch); }

  std::filesystem::path Path(const std::string& name) const { return m_scratch / name; }

  std::filesystem::path m_scratch;
};

}  // namespace program
