// The output folder, the progress line and the summary.
#include "capture_output.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "camera_queries.h"

namespace orvcam_cli {
namespace {

namespace fs = std::filesystem;

bool IsFrameFile(const fs::directory_entry& entry) {
  return entry.path().filename().string().rfind("frame-", 0) == 0 && !entry.is_directory();
}

}  // namespace

bool OutputFolder::Prepare(std::string* error) {
  std::error_code code;
  const fs::path dir(m_dir);
  if (fs::exists(dir, code)) {
    if (!fs::is_directory(dir, code)) return *error = m_dir + " exists and is not a folder", false;
    std::vector<fs::path> earlier;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, code))
      if (IsFrameFile(entry)) earlier.push_back(entry.path());
    if (code) return *error = "reading " + m_dir + ": " + code.message(), false;
    if (earlier.empty()) return true;
    if (!m_force)
      return *error = m_dir + " holds " + std::to_string(earlier.size()) +
                      " earlier frame file(s): use --force to remove them first, or another folder",
             false;
    for (const fs::path& file : earlier)
      if (!fs::remove(file, code))
        return *error = "removing the earlier " + file.string() + ": " + code.message(), false;
    return true;
  }
  // The folders that do not exist yet, outermost first, so a failed run can take them away again.
  std::vector<fs::path> missing;
  for (fs::path at = dir; !at.empty() && !fs::exists(at, code); at = at.parent_path()) {
    missing.insert(missing.begin(), at);
    if (at == at.parent_path()) break;
  }
  fs::create_directories(dir, code);
  if (code) return *error = "creating " + m_dir + ": " + code.message(), false;
  for (const fs::path& made : missing) m_created.push_back(made.string());
  return true;
}

void OutputFolder::Abandon() {
  std::error_code code;
  // Innermost first; fs::remove takes only an empty folder, so nothing another program put there goes.
  for (auto it = m_created.rbegin(); it != m_created.rend(); ++it) fs::remove(*it, code);
  m_created.clear();
}

Progress::Progress(bool quiet) : m_show(!quiet && isatty(STDERR_FILENO)), m_start(Clock::now()) {}

void Progress::Frame(long done, long total, long long dropped) {
  if (!m_show) return;
  // At most ten updates a second, and the last frame always, so a fast capture does not flood the terminal.
  const Clock::time_point now = Clock::now();
  if (done != total && now - m_shown < std::chrono::milliseconds(100)) return;
  m_shown = now;
  std::fprintf(stderr, "\rframe %ld/%ld  %.1f fps  %lld dropped\x1b[K", done, total, Rate(done), dropped);
  std::fflush(stderr);
}

void Progress::End() {
  if (m_show) std::fprintf(stderr, "\n");
}

double Progress::Rate(long frames) const {
  const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
  return seconds > 0 ? frames / seconds : 0.0;
}

void PrintSummary(const orvcam::Camera& camera, long frames, unsigned long long bytes,
                  const Progress& progress, const std::string& dir, long starts) {
  const long long dropped = DroppedSoFar(camera);
  // With the frames on standard output, every message goes to standard error.
  const bool framesOnStdout = dir == "-";
  std::FILE* messages = framesOnStdout ? stderr : stdout;
  std::fprintf(messages, "%ld frames, %lld dropped, %llu bytes, %.1f fps -> %s\n", frames, dropped, bytes,
               progress.Rate(frames), framesOnStdout ? "standard output" : dir.c_str());
  if (dropped <= 0) return;
  const long long atStart = dropped < starts ? dropped : starts;
  std::string why = "dropped: " + std::to_string(atStart) + (atStart == 1 ? " frame was" : " frames were") +
                    " in progress when the stream " + (starts == 1 ? "started" : "(re)started") +
                    " and may have begun before it, so the camera class never delivers it";
  if (dropped > atStart)
    why += "; " + std::to_string(dropped - atStart) +
           " more came incomplete (lost packets, or shorter than the format) or found no buffer waiting";
  std::fprintf(messages, "%s\n", why.c_str());
}

}  // namespace orvcam_cli
