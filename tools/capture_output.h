// Around what capture and snapshot write: the output folder, the progress line and the summary.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "include/orvcam/camera.hpp"

namespace orvcam_cli {

// The output folder of one run. Prepare creates it when missing; a folder holding earlier frames is refused
// unless `force`, which removes its frame-* files (and nothing else). When the run fails, Abandon removes
// the folders Prepare created, if nothing else was put there.
class OutputFolder {
 public:
  OutputFolder(std::string dir, bool force) : m_dir(std::move(dir)), m_force(force) {}
  bool Prepare(std::string* error);
  void Abandon();
  const std::string& Dir() const { return m_dir; }

 private:
  std::string m_dir;
  bool m_force;
  std::vector<std::string> m_created;  // the folders Prepare made, outermost first
};

// "frame 3/10  29.8 fps  0 dropped" on standard error while frames come, when it is a terminal and not
// --quiet.
class Progress {
 public:
  explicit Progress(bool quiet);
  void Frame(long done, long total, long long dropped);
  void End();
  double Rate(long frames) const;

 private:
  using Clock = std::chrono::steady_clock;
  bool m_show;
  Clock::time_point m_start;
  Clock::time_point m_shown{};  // when the line was last written
};

// "10 frames, 1 dropped, 572866 bytes, 39.0 fps -> DIR" (-1 dropped when the camera cannot tell), and when
// frames were dropped a second line saying why. `starts` is how often the stream (re)started: each start
// drops the frame that was in progress.
void PrintSummary(const orvcam::Camera& camera, long frames, unsigned long long bytes,
                  const Progress& progress, const std::string& dir, long starts);

}  // namespace orvcam_cli
