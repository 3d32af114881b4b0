// Where capture and snapshot put what they receive: the output folder, one file per frame exactly as the
// application buffer received it, the progress line and the summary.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "camera/camera.h"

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

// Where each frame a command receives goes. Every frame capture and snapshot keep passes through one of
// these; other outputs (other file types, standard output) are further kinds of it.
class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  // Frame `index` (from 1). On failure the message names what was written to and the system's reason.
  virtual bool Write(long index, const camera::Frame& frame, std::string* error) = 0;
};

// Writes each frame's filled bytes to DIR/frame-<index>.<format name in lower case>, the index zero-padded
// to at least 4 digits and to as many as the count asked for needs, so the names sort.
class FrameFiles final : public FrameWriter {
 public:
  FrameFiles(std::string dir, uint32_t fourcc, long count);
  // A failed write removes the partial file.
  bool Write(long index, const camera::Frame& frame, std::string* error) override;
  // DIR/frame-<index>.<extension>, the format's own extension by default.
  std::string PathOf(long index, const std::string& extension = "") const;

 private:
  std::string m_dir;
  std::string m_extension;
  int m_digits;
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
void PrintSummary(camera::Camera& camera, long frames, unsigned long long bytes, const Progress& progress,
                  const std::string& dir, long starts);
// The stream's dropped count, -1 when the camera cannot tell.
long long DroppedSoFar(camera::Camera& camera);

}  // namespace orvcam_cli
