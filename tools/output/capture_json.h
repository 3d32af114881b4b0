// capture.json: what a capture wrote and how to read it, beside its frames. The format and size, the
// Bayer order of the payload (with the names V4L2 and ffmpeg give it), the frame header's layout, and per
// frame its file, sequence number, timestamp, length, compression byte and whether it is a still; the
// frames the stream dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame_sink.h"
#include "include/orvcam/camera.hpp"

namespace orvcam_cli {

class CaptureRecord {
 public:
  CaptureRecord(const orvcam_format& format, std::string output) : m_format(format), m_output(output) {}

  // An ordinary frame of the stream, which says the Bayer order of the format's usual frames; the first
  // one noted counts. Add notes each frame too.
  void NoteUsualFrame(const orvcam_frame_metadata& metadata);
  void Add(const SinkFrame& frame, const std::string& file);
  // The whole record as JSON text; `dropped` is -1 when the camera could not tell.
  std::string Json(int64_t dropped) const;
  // Writes Json() to DIR/capture.json.
  bool Write(const std::string& dir, int64_t dropped, std::string* error) const;

 private:
  struct FrameEntry {
    std::string file;
    uint64_t sequence;
    int64_t timestampNs;
    size_t length;
    bool still;
    int compression;  // the header's compression byte; -1 without a header
    orvcam_bayer_order bayer;
  };

  orvcam_format m_format;
  std::string m_output;
  std::vector<FrameEntry> m_frames;
  std::optional<orvcam_bayer_order> m_usualOrder;
};

}  // namespace orvcam_cli
