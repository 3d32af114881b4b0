// capture and snapshot: open a format, apply the run's settings, run the stream, write the frames as the
// application received them.
#include <memory>
#include <optional>

#include "camera/image_controls.h"
#include "capture_output.h"
#include "capture_settings.h"
#include "commands.h"
#include "messages.h"
#include "output/capture_writer.h"
#include "settings.h"

namespace orvcam_cli {
namespace {

constexpr long kDefaultTimeoutMs = 10000;
constexpr long kMaxTimeoutMs = 3600000;
constexpr long kMaxFrames = 99999999;
// Frames a still may take to show after it was asked for; far more than it takes.
constexpr long kStillFrameBound = 200;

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
  if (line.Option("--to", &text) && !ParsePictureForm(text, &request->target.form, error)) return false;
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

std::optional<camera::StreamFormat> OfferedFormat(const camera::Camera& camera,
                                                  const CaptureRequest& request) {
  for (const camera::StreamFormat& format : camera.Formats())
    if (format.SameAs(request.fourcc, static_cast<int32_t>(request.width),
                      static_cast<int32_t>(request.height)))
      return format;
  return std::nullopt;
}

// The largest size the camera offers the format at (0 x 0 when none).
void LargestSize(const camera::Camera& camera, long* width, long* height, uint32_t fourcc) {
  *width = *height = 0;
  for (const camera::StreamFormat& format : camera.Formats()) {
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
  explicit CaptureStream(camera::Camera& camera) : m_camera(camera) {}
  ~CaptureStream() {
    if (m_configured) m_camera.StopStream();
  }
  CaptureStream(const CaptureStream&) = delete;
  CaptureStream& operator=(const CaptureStream&) = delete;

  bool Configure(const CaptureRequest& request, std::string* error) {
    std::optional<camera::StreamFormat> format = OfferedFormat(m_camera, request);
    if (!format) {
      *error = FourCCText(request.fourcc) + " at " + SizeText(request.width, request.height) +
               " is not offered by this camera (see: orvcam formats)";
      return false;
    }
    const camera::Status status = m_camera.ConfigureStream(*format);
    if (!NT_SUCCESS(status)) {
      *error = "opening " + FormatText(request) + ": " + camera::StatusText(status);
      return false;
    }
    m_configured = true;
    m_format = *format;
    // The image settings the run asks for, before any frame is converted.
    if (request.neutralImage) camera::SetNeutralImage(m_camera.ImageProcessing());
    return true;
  }
  const camera::StreamFormat& Format() const { return m_format; }

  bool Start(std::string* error) {
    const camera::Status status = m_camera.StartStream();
    if (!NT_SUCCESS(status)) *error = "starting the stream: " + camera::StatusText(status);
    return NT_SUCCESS(status);
  }

 private:
  camera::Camera& m_camera;
  bool m_configured = false;
  camera::StreamFormat m_format;
};

// Reads the next frame; on failure the message names the frame, what was waited for and the cause.
bool ReadNext(camera::Camera& camera, const CaptureRequest& request, const std::string& what,
              camera::Frame* frame, std::string* error) {
  const camera::Status status = camera.ReadFrame(frame, static_cast<uint32_t>(request.timeoutMs));
  if (NT_SUCCESS(status)) return true;
  *error =
      "reading " + what + ": " +
      (status == STATUS_CANCELLED ? "none came within " + std::to_string(request.timeoutMs) + " ms: " : "") +
      camera::StatusText(status);
  return false;
}

// Writes the frames as they come, counting them and their bytes.
class FrameSink {
 public:
  FrameSink(camera::Camera& camera, const CaptureRequest& request, const camera::StreamFormat& format)
      : m_camera(camera),
        m_request(request),
        m_writer(request.target, format, request.frames, camera.ImageProcessing()),
        m_progress(request.quiet) {}

  bool Write(const camera::Frame& frame, std::string* error) {
    if (!m_writer.Write(m_written + 1, frame, error)) return false;
    ++m_written;
    m_bytes += frame.bytes;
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
  camera::Camera& m_camera;
  const CaptureRequest& m_request;
  CaptureWriter m_writer;
  Progress m_progress;
  long m_written = 0;
  unsigned long long m_bytes = 0;
};

// Reads still frames until the request has them all. A still gives the frames the camera takes for one
// (at most two); when they end before the request is met, another still is asked for. Returns the number
// of stills asked for through `stills`.
bool ReadStills(camera::Camera& camera, const CaptureRequest& request, FrameSink* sink, long* stills,
                std::string* error) {
  camera::Status status = camera.TriggerStill(static_cast<uint32_t>(request.frames));
  if (!NT_SUCCESS(status)) return *error = "asking for a still: " + camera::StatusText(status), false;
  *stills = 1;
  bool inStill = false;
  camera::Frame frame;
  for (long seen = 0; !sink->Done(); ++seen) {
    if (seen >= kStillFrameBound) {
      *error = "waiting for a still: none came in " + std::to_string(kStillFrameBound) + " frames";
      return false;
    }
    if (!ReadNext(camera, request, "still frame " + std::to_string(sink->Written() + 1), &frame, error))
      return false;
    if (frame.still) {
      if (!sink->Write(frame, error)) return false;
      inStill = true;
    } else if (inStill) {
      // The camera re-arms its still on the next ordinary frame; until then a new one is refused.
      status = camera.TriggerStill(static_cast<uint32_t>(request.frames - sink->Written()));
      if (status == STATUS_UNSUCCESSFUL) continue;
      if (!NT_SUCCESS(status))
        return *error = "asking for another still: " + camera::StatusText(status), false;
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
  Run(camera::Camera& camera, const CommandLine& line) : m_camera(camera), m_line(line), m_stream(camera) {}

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
    if (still) m_camera.PrepareForStills();
    if (!m_stream.Configure(m_request, &error) ||
        !SendSettings(m_camera, m_line, settings.beforeStart, &error, &usage) || !m_stream.Start(&error) ||
        !SendSettings(m_camera, m_line, settings.afterStart, &error, &usage)) {
      AbandonFolder();
      return usage ? BadValue(error) : Fail(error);
    }
    return 0;
  }

  int Failed(FrameSink& sink, const std::string& error) {
    sink.Abandon();
    if (sink.Written() == 0) AbandonFolder();
    return Fail(error);
  }

  const CaptureRequest& Request() const { return m_request; }
  const camera::StreamFormat& Format() const { return m_stream.Format(); }

 private:
  void AbandonFolder() {
    if (m_folder) m_folder->Abandon();
  }

  camera::Camera& m_camera;
  const CommandLine& m_line;
  CaptureRequest m_request;
  std::optional<OutputFolder> m_folder;  // none for standard output
  CaptureStream m_stream;
};

}  // namespace

int RunCapture(camera::Camera& camera, const CommandLine& line) {
  Run run(camera, line);
  if (const int code = run.Begin(false)) return code;
  FrameSink sink(camera, run.Request(), run.Format());
  camera::Frame frame;  // one buffer, reused for every frame
  std::string error;
  while (!sink.Done()) {
    if (!ReadNext(camera, run.Request(), "frame " + std::to_string(sink.Written() + 1), &frame, &error) ||
        !sink.Write(frame, &error))
      return run.Failed(sink, error);
  }
  if (!sink.Finish(1, &error)) return run.Failed(sink, error);
  return 0;
}

int RunSnapshot(camera::Camera& camera, const CommandLine& line) {
  Run run(camera, line);
  if (const int code = run.Begin(true)) return code;
  // One frame first, so the stream is known to run when the still is asked for.
  camera::Frame first;
  FrameSink sink(camera, run.Request(), run.Format());
  std::string error;
  if (!ReadNext(camera, run.Request(), "the first frame", &first, &error)) return run.Failed(sink, error);
  long stills = 0;
  if (!ReadStills(camera, run.Request(), &sink, &stills, &error)) return run.Failed(sink, error);
  // Each still stops and restarts the stream twice: to the full size and back.
  if (!sink.Finish(1 + 2 * stills, &error)) return run.Failed(sink, error);
  return 0;
}

}  // namespace orvcam_cli
