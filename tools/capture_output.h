// Where capture and snapshot put what they receive: the output folder, one file per frame exactly as the
// application buffer received it, the progress line and the summary.
#pragma once

#include <chrono>
#include <string>

#include "camera/camera.h"

namespace orvcam_cli {

// Creates the folder (and its parents) when missing.
bool PrepareOutput(const std::string& dir, std::string* error);
// Writes the frame's filled bytes to DIR/frame-<index, 4 digits>.<format name in lower case>.
bool WriteFrame(const std::string& dir, long index, uint32_t fourcc, const camera::Frame& frame,
                std::string* error);

// "frame 3/10  29.8 fps" on standard error while frames come, when it is a terminal and not --quiet.
class Progress {
 public:
  explicit Progress(bool quiet);
  void Frame(long done, long total);
  void End();
  double Rate(long frames) const;

 private:
  using Clock = std::chrono::steady_clock;
  bool m_show;
  Clock::time_point m_start;
};

// "10 frames, 1 dropped, 572866 bytes, 39.0 fps -> DIR" (-1 dropped when the camera cannot tell).
void PrintSummary(camera::Camera& camera, long frames, unsigned long long bytes, const Progress& progress,
                  const std::string& dir);

}  // namespace orvcam_cli
