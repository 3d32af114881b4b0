// Frame files in an output folder: DIR/frame-<index>.<extension>, the index zero-padded to at least 4
// digits and to as many as the count asked for needs, so the names sort; and one frame's bytes written to
// one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace orvcam_cli {

class FrameFiles {
 public:
  // Named after the format (its name in lower case: "obyr", "rgb24"); `count` the frames asked for.
  FrameFiles(std::string dir, uint32_t fourcc, long count);

  // DIR/frame-<index>.<extension>, the format's own extension by default.
  std::string PathOf(long index, const std::string& extension = "") const;
  // Writes `bytes` to the file of frame `index`. On failure the message names the frame, the file and the
  // system's reason, and the partial file is removed.
  bool Write(long index, std::span<const uint8_t> bytes, std::string* error) const;

 private:
  std::string m_dir;
  std::string m_extension;
  int m_digits;
};

// A path's last part.
std::string FileName(const std::string& path);

}  // namespace orvcam_cli
