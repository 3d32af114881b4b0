// Where a capture's frames go, in the form --to asks for: `raw` (each frame exactly as the application
// buffer received it, DIR/frame-0001.<fourcc>), `png` (one picture per frame, DIR/frame-0001.png) or `y4m`
// (one stream, DIR/capture.y4m, or standard output for --out -); capture.json beside them in a folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture_json.h"
#include "frame_sink.h"
#include "include/orvcam/camera.hpp"

namespace orvcam_cli {

struct CaptureTarget {
  const SinkKind* kind = &DefaultSinkKind();  // --to
  std::string dir;                            // the folder, or kStandardOutput
  unsigned framesPerSecond = 30;              // written in a y4m header
};

// False with a message when the target cannot be: standard output takes only a stream.
bool CheckCaptureTarget(const CaptureTarget& target, std::string* error);

// The sink the target names, and the record of what it wrote.
class CaptureWriter {
 public:
  // `count`: the frames asked for, which sets how wide the frame numbers in file names are; `camera` makes
  // the pictures.
  CaptureWriter(const CaptureTarget& target, const orvcam_format& format, long count,
                const orvcam::Camera& camera);

  // Gets the sink ready for the format; false with the step and cause.
  bool Open(std::string* error);
  // An ordinary frame read but not written (the one before a still), for the record.
  void NoteUsualFrame(const orvcam_frame_metadata& metadata) { m_record.NoteUsualFrame(metadata); }
  // Writes one frame; false with the step and cause.
  bool Write(const SinkFrame& frame, std::string* error);
  // Ends the output and writes capture.json (not for standard output); `dropped` -1 when unknown.
  bool Finish(int64_t dropped, std::string* error);

 private:
  bool ToStandardOutput() const { return m_target.dir == kStandardOutput; }

  CaptureTarget m_target;
  orvcam_format m_format;
  std::unique_ptr<FrameSink> m_sink;
  CaptureRecord m_record;
};

}  // namespace orvcam_cli
