// Writing captured frames, the progress line and the summary.
#include "capture_output.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli.h"

namespace orvcam_cli {
namespace {

std::string Extension(uint32_t fourcc) {
  std::string text = FourCCText(fourcc);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool PrepareOutput(const std::string& dir, std::string* error) {
  if (dir == "-") return true;  // standard output
  std::error_code code;
  std::filesystem::create_directories(dir, code);
  if (code) *error = "creating " + dir + ": " + code.message();
  return !code;
}

bool WriteFrame(const std::string& dir, long index, uint32_t fourcc, const camera::Frame& frame,
                std::string* error) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%04ld.", index);
  const std::string path = dir + "/" + name + Extension(fourcc);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool written = file && std::fwrite(frame.data.data(), 1, frame.bytes, file) == frame.bytes;
  int cause = errno;
  if (file && std::fclose(file) != 0 && written) {
    written = false;
    cause = errno;
  }
  if (!written)
    *error = "writing frame " + std::to_string(index) + " to " + path + ": " + std::strerror(cause);
  return written;
}

Progress::Progress(bool quiet) : m_show(!quiet && isatty(STDERR_FILENO)), m_start(Clock::now()) {}

void Progress::Frame(long done, long total) {
  if (!m_show) return;
  std::fprintf(stderr, "\rframe %ld/%ld  %.1f fps", done, total, Rate(done));
  std::fflush(stderr);
}

void Progress::End() {
  if (m_show) std::fprintf(stderr, "\n");
}

double Progress::Rate(long frames) const {
  const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
  return seconds > 0 ? frames / seconds : 0.0;
}

void PrintSummary(camera::Camera& camera, long frames, unsigned long long bytes, const Progress& progress,
                  const std::string& dir) {
  camera::StreamCounts counts;
  const bool haveCounts = NT_SUCCESS(camera.Counts(&counts));
  // With the frames on standard output, every message goes to standard error.
  std::fprintf(dir == "-" ? stderr : stdout, "%ld frames, %lld dropped, %llu bytes, %.1f fps -> %s\n", frames,
               haveCounts ? static_cast<long long>(counts.dropped) : -1LL, bytes, progress.Rate(frames),
               dir == "-" ? "standard output" : dir.c_str());
}

}  // namespace orvcam_cli
