// capture and snapshot: open a format, apply the run's settings, run the stream, write the frames as the
// application received them.
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "camera_queries.h"
#include "capture_output.h"
#include "capture_settings.h"
#include "commands.h"
#include "messages.h"
#include "output/capture_writer.h"
#include "settings.h"
#include "text.h"

namespace orvcam_cli {
namespace {

constexpr long kDefaultTimeoutMs = 10000;
constexpr long kMaxTimeoutMs = 3600000;
constexpr long kMaxFrames = 99999999;
// Frames a still may take to show after it was asked for; far more than it takes.
constexpr long kStillFrameBound = 200;
// The most frames one still gives; more are asked for still by still.
constexpr long kMostFramesPerStill = 2;

struct CaptureRequest {
  uint32_t fourcc = 0;
  long width = 0, height = 0;
  long frames = 1;
  long timeoutMs = kDefaultTimeoutMs;
  std::string out;
  bool quiet = false;
  bool force = false;
  CaptureTarget target;       // --to, --out and the frame rate a y4m stream states
  bool neutralImage = false;  // --image neutral
};

// --to, --image and the frame rate a y4m stream states (--fps when it paces the camera, else 30).
bool ParseOutputOptions(const CommandLine& line, CaptureRequest* request, std::string* error) {
  std::string text;
  request->target.dir = request->out;
  if (line.Option("--to", &text) && !(request->target.kind = FindSinkKind(text, error))) return false;
  if (line.Option("--image", &text)) {
    if (text != "neutral") return *error = "--image: '" + text + "' is not neutral", false;
    request->neutralImage = true;
  }
  long fps = 0;
  std::string ignored;
  if (line.Option("--fps", &text) && ParseInteger(text, &fps, &ignored) && fps > 0)
    request->target.framesPerSecond = static_cast<unsigned>(fps);
  return CheckCaptureTarget(request->target, error);
}

// A still: --size may be left out and defaults to the format's largest size (still frames are full-size, so
// a smaller format's buffer cannot hold them), and --frames defaults to 1.
bool ParseCaptureRequest(const CommandLine& line, bool still, CaptureRequest* request, std::string* error) {
  std::string text;
  if (!line.Option("--format", &text)) return *error = "--format FOURCC is required", false;
  if (!ParseFourCC(text, &request->fourcc, error)) return false;
  if (line.Option("--size", &text)) {
    if (!ParseSize(text, &request->width, &request->height, error)) return false;
  } else if (!still) {
    return *error = "--size WxH is required", false;
  }
  if (line.Option("--frames", &text)) {
    if (!ParseIntegerIn(text, 1, kMaxFrames, &request->frames, error))
      return *error = "--frames needs a number above 0 (at most " + std::to_string(kMaxFrames) + "), got '" +
                      text + "'",
             false;
  } else if (!still) {
    return *error = "--frames N is required", false;
  }
  if (line.Option("--timeout-ms", &text) &&
      !ParseIntegerIn(text, 1, kMaxTimeoutMs, &request->timeoutMs, error))
    return *error = "--timeout-ms needs a number above 0 (at most " + std::to_string(kMaxTimeoutMs) +
                    "), got '" + text + "'",
           false;
  if (!line.Option("--out", &request->out) || request->out.empty())
    return *error = "--out DIR is required", false;
  request->quiet = line.options.count("--quiet") != 0;
  request->force = line.options.count("--force") != 0;
  return ParseOutputOptions(line, request, error);
}

std::string FormatText(const CaptureRequest& request) {
  return FourCCText(request.fourcc) + " " + SizeText(request.width, request.height);
}

std::optional<orvcam_format> OfferedFormat(const orvcam::Camera& camera, const CaptureRequest& request) {
  for (const orvcam_format& format : FormatsOf(camera))
    if (format.fourcc == request.fourcc && format.width == request.width && format.height == request.height)
      return format;
  return std::nullopt;
}

// The largest size the camera offers the format at (0 x 0 when none).
void LargestSize(const orvcam::Camera& camera, long* width, long* height, uint32_t fourcc) {
  *width = *height = 0;
  for (const orvcam_format& format : FormatsOf(camera)) {
    if (format.fourcc == fourcc && format.width * format.height >= *width * *height) {
      *width = format.width;
      *height = format.height;
    }
  }
}

// Configures the stream with the offered format; stops and closes it however the command ends. The run's
// settings go out in two parts: before the start, those the start keeps (compression, zoom and the rest),
// after it, pan and tilt, which the start centres.
class CaptureStream {
 public:
  explicit CaptureStream(orvcam::Camera& camera) : m_camera(camera) {}
  ~CaptureStream() {
    if (m_configured) m_camera.Stop();
  }
  CaptureStream(const CaptureStream&) = delete;
  CaptureStream& operator=(const CaptureStream&) = delete;

  // `stills`: stills will be asked for on the stream.
  bool Configure(const CaptureRequest& request, bool stills, std::string* error) {
    std::optional<orvcam_format> format = OfferedFormat(m_camera, request);
    if (!format) {
      *error = FourCCText(request.fourcc) + " at " + SizeText(request.width, request.height) +
               " is not offered by this camera (see: orvcam formats)";
      return false;
    }
    const orvcam::Status status =
        m_camera.Configure(format->fourcc, format->width, format->height, stills ? ORVCAM_STREAM_STILLS : 0);
    if (!status.Ok()) {
      *error = "opening " + FormatText(request) + ": " + CauseText(status);
      return false;
    }
    m_configured = true;
    m_format = *format;
    // The image settings the run asks for, before any frame is converted.
    if (request.neutralImage) m_camera.SetImageNeutral();
    return true;
  }
  const orvcam_format& Format() const { return m_format; }

  bool Start(std::string* error) {
    m_started = std::chrono::steady_clock::now();
    const orvcam::Status status = m_camera.Start();
    if (!status.Ok()) *error = "starting the stream: " + CauseText(status);
    return status.Ok();
  }
  // A frame's time from the start of the stream: the library stamps frames on the monotonic clock, which
  // is the steady clock's.
  std::chrono::nanoseconds SinceStart(const orvcam_frame_metadata& metadata) const {
    return std::chrono::nanoseconds(metadata.timestamp_ns) - m_started.time_since_epoch();
  }

 private:
  orvcam::Camera& m_camera;
  bool m_configured = false;
  orvcam_format m_format{};
  std::chrono::steady_clock::time_point m_started;
};

// One frame as read, with its metadata.
struct ReceivedFrame {
  std::span<const uint8_t> data;
  orvcam_frame_metadata metadata{};
};

// Reads the next frame; on failure the message names the frame, what was waited for and the cause.
bool ReadNext(orvcam::Camera& camera, const CaptureRequest& request, const std::string& what,
              ReceivedFrame* frame, std::string* error) {
  orvcam::Result<orvcam::Frame> read = camera.ReadFrame(static_cast<uint32_t>(request.timeoutMs));
  orvcam::Result<orvcam_frame_metadata> metadata =
      read.Ok() ? read->Metadata() : orvcam::Result<orvcam_frame_metadata>(read.Failure());
  if (metadata.Ok()) {
    frame->data = read->Data();
    frame->metadata = *metadata;
    return true;
  }
  // A timeout's cause says how long was waited for ("none came within 10000 ms: ...").
  *error = "reading " + what + ": " + CauseText(metadata.Failure());
  return false;
}

// Writes the frames as they come, counting them and their bytes.
class FrameOutput {
 public:
  FrameOutput(orvcam::Camera& camera, const CaptureRequest& request, const CaptureStream& stream)
      : m_camera(camera),
        m_request(request),
        m_stream(stream),
        m_writer(request.target, stream.Format(), request.frames, camera),
        m_progress(request.quiet) {}

  bool Open(std::string* error) { return m_writer.Open(error); }
  void NoteUsualFrame(const ReceivedFrame& frame) { m_writer.NoteUsualFrame(frame.metadata); }
  bool Write(const ReceivedFrame& frame, std::string* error) {
    const SinkFrame taken{m_written + 1, frame.data, frame.metadata, m_stream.SinceStart(frame.metadata)};
    if (!m_writer.Write(taken, error)) return false;
    ++m_written;
    m_bytes += frame.data.size();
    m_progress.Frame(m_written, m_request.frames, DroppedSoFar(m_camera));
    return true;
  }
  long Written() const { return m_written; }
  bool Done() const { return m_written >= m_request.frames; }
  bool Finish(long starts, std::string* error) {
    m_progress.End();
    if (!m_writer.Finish(DroppedSoFar(m_camera), error)) return false;
    PrintSummary(m_camera, m_written, m_bytes, m_progress, m_request.out, starts);
    return true;
  }
  void Abandon() { m_progress.End(); }

 private:
  orvcam::Camera& m_camera;
  const CaptureRequest& m_request;
  const CaptureStream& m_stream;
  CaptureWriter m_writer;
  Progress m_progress;
  long m_written = 0;
  unsigned long long m_bytes = 0;
};

// Reads still frames until the request has them all. A still gives the frames the camera takes for one
// (at most two); when they end before the request is met, another still is asked for. Returns the number
// of stills asked for through `stills`.
// The frames to ask one still for, of the `left` still wanted.
uint32_t StillFrames(long left) { return static_cast<uint32_t>(std::min(left, kMostFramesPerStill)); }

bool ReadStills(orvcam::Camera& camera, const CaptureRequest& request, FrameOutput* output, long* stills,
                std::string* error) {
  orvcam::Status status = camera.TriggerStill(StillFrames(request.frames));
  if (!status.Ok()) return *error = "asking for a still: " + CauseText(status), false;
  *stills = 1;
  bool inStill = false;
  ReceivedFrame frame;
  for (long seen = 0; !output->Done(); ++seen) {
    if (seen >= kStillFrameBound) {
      *error = "waiting for a still: none came in " + std::to_string(kStillFrameBound) + " frames";
      return false;
    }
    if (!ReadNext(camera, request, "still frame " + std::to_string(output->Written() + 1), &frame, error))
      return false;
    if (frame.metadata.still) {
      if (!output->Write(frame, error)) return false;
      inStill = true;
    } else if (inStill) {
      // The camera re-arms its still on the next ordinary frame; until then a new one is refused.
      status = camera.TriggerStill(StillFrames(request.frames - output->Written()));
      if (status.Code() == ORVCAM_ERROR_BUSY) continue;
      if (!status.Ok()) return *error = "asking for another still: " + CauseText(status), false;
      ++*stills;
      inStill = false;
      seen = 0;
    }
  }
  return true;
}

// What capture and snapshot share up to the running stream: the request, the settings checked against the
// format, the folder, the configured stream with its settings, the start, and pan and tilt.
class Run {
 public:
  Run(orvcam::Camera& camera, const CommandLine& line) : m_camera(camera), m_line(line), m_stream(camera) {}

  // Returns 0 when the stream runs, else the exit code after the message.
  int Begin(bool still) {
    std::string error;
    if (!ParseCaptureRequest(m_line, still, &m_request, &error)) return UsageError(error);
    if (still) {
      long largestWidth = 0, largestHeight = 0;
      LargestSize(m_camera, &largestWidth, &largestHeight, m_request.fourcc);
      if (m_request.width == 0) {
        m_request.width = largestWidth;
        m_request.height = largestHeight;
      } else if (largestWidth != 0 &&
                 (m_request.width != largestWidth || m_request.height != largestHeight)) {
        return BadValue("stills are full-size: " + FourCCText(m_request.fourcc) + " stills need --size " +
                        SizeText(largestWidth, largestHeight) + " (or no --size)");
      }
    }
    CaptureSettings settings;
    if (!PlanCaptureSettings(m_camera, m_line, m_request.fourcc, m_request.width, m_request.height, &settings,
                             &error))
      return BadValue(error);
    if (!OfferedFormat(m_camera, m_request))
      return Fail(FourCCText(m_request.fourcc) + " at " + SizeText(m_request.width, m_request.height) +
                  " is not offered by this camera (see: orvcam formats)");
    if (m_request.out != kStandardOutput) {
      m_folder.emplace(m_request.out, m_request.force);
      if (!m_folder->Prepare(&error)) return Fail(error);
    }
    bool usage = false;
    if (!m_stream.Configure(m_request, still, &error) ||
        !SendSettings(m_camera, m_line, settings.beforeStart, &error, &usage) || !m_stream.Start(&error) ||
        !SendSettings(m_camera, m_line, settings.afterStart, &error, &usage)) {
      AbandonFolder();
      return usage ? BadValue(error) : Fail(error);
    }
    return 0;
  }

  int Failed(FrameOutput& output, const std::string& error) {
    output.Abandon();
    if (output.Written() == 0) AbandonFolder();
    return Fail(error);
  }

  const CaptureRequest& Request() const { return m_request; }
  const CaptureStream& Stream() const { return m_stream; }

 private:
  void AbandonFolder() {
    if (m_folder) m_folder->Abandon();
  }

  orvcam::Camera& m_camera;
  const CommandLine& m_line;
  CaptureRequest m_request;
  std::optional<OutputFolder> m_folder;  // none for standard output
  CaptureStream m_stream;
};

}  // namespace

int RunCapture(orvcam::Camera& camera, const CommandLine& line) {
  Run run(camera, line);
  if (const int code = run.Begin(false)) return code;
  FrameOutput output(camera, run.Request(), run.Stream());
  ReceivedFrame frame;
  std::string error;
  if (!output.Open(&error)) return run.Failed(output, error);
  while (!output.Done()) {
    if (!ReadNext(camera, run.Request(), "frame " + std::to_string(output.Written() + 1), &frame, &error) ||
        !output.Write(frame, &error))
      return run.Failed(output, error);
  }
  if (!output.Finish(1, &error)) return run.Failed(output, error);
  return 0;
}

int RunSnapshot(orvcam::Camera& camera, const CommandLine& line) {
  Run run(camera, line);
  if (const int code = run.Begin(true)) return code;
  FrameOutput output(camera, run.Request(), run.Stream());
  std::string error;
  if (!output.Open(&error)) return run.Failed(output, error);
  // One frame first, so the stream is known to run when the still is asked for.
  ReceivedFrame first;
  if (!ReadNext(camera, run.Request(), "the first frame", &first, &error)) return run.Failed(output, error);
  output.NoteUsualFrame(first);
  long stills = 0;
  if (!ReadStills(camera, run.Request(), &output, &stills, &error)) return run.Failed(output, error);
  // Each still stops and restarts the stream twice: to the full size and back.
  if (!output.Finish(1 + 2 * stills, &error)) return run.Failed(output, error);
  return 0;
}

}  // namespace orvcam_cli
