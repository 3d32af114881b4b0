// Where a capture's frames go: one interface that every output implements (raw files, PNG pictures, a y4m
// stream, and next a live preview or a PipeWire stream), and the table of kinds --to chooses from once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "include/orvcam/camera.hpp"

namespace orvcam_cli {

// One frame as a sink takes it.
struct SinkFrame {
  long index = 0;                          // from 1, in the order the frames are taken
  std::span<const uint8_t> data;           // the bytes as the application buffer received them
  orvcam_frame_metadata metadata{};        // sequence, still, the frame header's fields, Bayer order
  std::chrono::nanoseconds sinceStart{0};  // when it came, from the start of the stream
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;

  // Gets ready for frames of `format`, before the first one. False with the step and the cause.
  virtual bool Open(const orvcam_format& format, std::string* error) = 0;
  // Takes one frame. False with the step and the cause, e.g. "writing frame 3 to DIR/frame-0003.obyr: No
  // space left on device"; what was written of that frame is taken away again.
  virtual bool Take(const SinkFrame& frame, std::string* error) = 0;
  // Where frame `index` went, as capture.json names it: "frame-0001.png", "capture.y4m".
  virtual std::string FileOf(long index) const = 0;
  // Ends the output after the last frame (a stream is flushed). False with the step and the cause.
  virtual bool Finish(std::string* error) = 0;
};

// The --out value that sends a stream to standard output.
inline constexpr const char* kStandardOutput = "-";

// What a sink is made for.
struct SinkSettings {
  std::string dir;                         // the output folder, or kStandardOutput
  long count = 1;                          // the frames asked for: how wide the numbers in file names are
  unsigned framesPerSecond = 30;           // the rate a stream states
  const orvcam::Camera* camera = nullptr;  // makes pictures of frames, with its image settings
};

// One kind of output, as --to names it.
struct SinkKind {
  const char* name;           // "raw", "png", "y4m"
  bool writesStandardOutput;  // takes --out -
  std::unique_ptr<FrameSink> (*make)(const SinkSettings& settings);
};

// The kind --to names; null with a message naming the kinds there are.
const SinkKind* FindSinkKind(const std::string& name, std::string* error);
// What a capture writes when --to is not given: raw frames.
const SinkKind& DefaultSinkKind();

}  // namespace orvcam_cli
