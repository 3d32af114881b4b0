// Runs the built orvcam program as a user runs it: its own process, its command line, standard output and
// standard error collected, its exit code.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace program {

struct Run {
  int code = -1;  // the exit code; 128 + the signal when a signal ended it
  std::string out;
  std::string err;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The environment of a run: this process's, with the settings `set` keeps sent to `scratch`/config, so that
// no test reads or changes the user's and tests running side by side keep apart.
inline std::vector<std::string> RunEnvironment(const std::filesystem::path& scratch) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable; ++variable)
    if (std::string(*variable).rfind("XDG_CONFIG_HOME=", 0) != 0) variables.emplace_back(*variable);
  variables.push_back("XDG_CONFIG_HOME=" + (scratch / "config").string());
  return variables;
}

// Runs the command `argv` (a program's path and its arguments); its output goes through files in `scratch`,
// its input is empty, its kept settings are in `scratch`/config. With `errorTo`, standard error goes to that
// file instead (a terminal, for what only a terminal is shown).
inline Run RunCommand(std::vector<std::string> argv, const std::filesystem::path& scratch,
                      const std::string& errorTo = "") {
  const std::string outPath = (scratch / "stdout").string(), errPath = (scratch / "stderr").string();
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  std::vector<std::string> environment = RunEnvironment(scratch);
  std::vector<char*> environmentPointers;
  for (std::string& variable : environment) environmentPointers.push_back(variable.data());
  environmentPointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errorTo.empty() ? errPath.c_str() : errorTo.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environmentPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  Run run;
  if (spawned != 0) {
    run.err = "cannot start " + argv[0];
    return run;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadFile(outPath);
  if (errorTo.empty()) run.err = ReadFile(errPath);
  return run;
}

#ifdef ORVCAM_PROGRAM
// Runs the built orvcam with `args`.
inline Run RunProgram(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                      const std::string& errorTo = "") {
  std::vector<std::string> argv{ORVCAM_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, scratch, errorTo);
}
#endif

}  // namespace program
