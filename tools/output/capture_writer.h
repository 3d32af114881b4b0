// Where a capture's frames go, in the form --to asks for: `raw` (each frame exactly as the application
// buffer received it, DIR/frame-0001.<fourcc>), `png` (one picture per frame, DIR/frame-0001.png) or `y4m`
// (one stream, DIR/capture.y4m, or standard output for --out -); capture.json beside them in a folder.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "camera/camera.h"
#include "capture_json.h"
#include "tools/capture_output.h"
#include "y4m_writer.h"

namespace orvcam_cli {

enum class PictureForm { kRaw, kPng, kY4m };

// "raw", "png" or "y4m"; false with a message for anything else.
bool ParsePictureForm(const std::string& text, PictureForm* form, std::string* error);

// The --out value that sends a y4m stream to standard output.
inline constexpr const char* kStandardOutput = "-";

struct CaptureTarget {
  PictureForm form = PictureForm::kRaw;
  std::string dir;                // the folder, or kStandardOutput
  unsigned framesPerSecond = 30;  // written in a y4m header
};

// False with a message when the target cannot be: standard output takes only the y4m stream.
bool CheckCaptureTarget(const CaptureTarget& target, std::string* error);

class CaptureWriter {
 public:
  // `count`: the frames asked for, which sets how wide the frame numbers in file names are.
  CaptureWriter(const CaptureTarget& target, const camera::StreamFormat& format, long count);
  ~CaptureWriter();
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;

  // Writes the `index`th frame (from 1); false with the step and cause.
  bool Write(long index, const camera::Frame& frame, std::string* error);
  // Ends the stream and writes capture.json (not for standard output); `dropped` -1 when unknown.
  bool Finish(int64_t dropped, std::string* error);

 private:
  bool OpenStream(std::string* error);
  bool ToStandardOutput() const { return m_target.dir == kStandardOutput; }

  CaptureTarget m_target;
  camera::StreamFormat m_format;
  CaptureRecord m_record;
  FrameFiles m_rawFiles;          // raw frames, and the names of PNG pictures
  std::FILE* m_stream = nullptr;  // the y4m stream's file
  std::unique_ptr<Y4mWriter> m_y4m;
};

}  // namespace orvcam_cli
