// A YUV4MPEG2 stream of pictures (what ffmpeg and most players read from a pipe): BT.601 studio range,
// 4:2:0 when both sides are even, else 4:4:4; the frame rate in the header.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "include/orvcam/camera.hpp"

namespace orvcam_cli {

class Y4mWriter {
 public:
  // Writes to `file` (not owned); the header goes out with the first picture, whose size the stream keeps.
  Y4mWriter(std::FILE* file, unsigned framesPerSecond) : m_file(file), m_framesPerSecond(framesPerSecond) {}

  // False with the cause when the picture's size differs from the stream's or the write fails.
  bool Write(const orvcam::Picture& picture, std::string* error);

 private:
  bool WriteHeader(const orvcam::Picture& picture, std::string* error);
  void Planes(const orvcam::Picture& picture);

  std::FILE* m_file;
  unsigned m_framesPerSecond;
  int32_t m_width = 0, m_height = 0;
  bool m_subsampled = false;
  std::vector<uint8_t> m_planes;
};

}  // namespace orvcam_cli
