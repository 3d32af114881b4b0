// capture and snapshot: open a format, run the stream, write the frames as the application received them.
#include <optional>

#include "camera/image_controls.h"
#include "capture_output.h"
#include "commands.h"
#include "messages.h"
#include "output/capture_writer.h"

namespace orvcam_cli {
namespace {

constexpr long kDefaultTimeoutMs = 10000;
// Frames a still may take to show after it was asked for; far more than it takes.
constexpr long kStillFrameBound = 200;

struct CaptureRequest {
  uint32_t fourcc = 0;
  long width = 0, height = 0;
  long frames = 1;
  long timeoutMs = kDefaultTimeoutMs;
  std::string out;
  bool quiet = false;
  CaptureTarget target;       // --to, --out and the frame rate a y4m stream states
  bool neutralImage = false;  // --image neutral
};

bool Option(const CommandLine& line, const char* name, std::string* value) {
  auto it = line.options.find(name);
  if (it == line.options.end()) return false;
  *value = it->second;
  return true;
}

// --to, --image and the frame rate a y4m stream states (--fps when it paces the camera, else 30).
bool ParseOutputOptions(const CommandLine& line, CaptureRequest* request, std::string* error) {
  std::string text;
  request->target.dir = request->out;
  if (Option(line, "--to", &text) && !ParsePictureForm(text, &request->target.form, error)) return false;
  if (Option(line, "--image", &text)) {
    if (text != "neutral") return *error = "--image: '" + text + "' is not neutral", false;
    request->neutralImage = true;
  }
  long fps = 0;
  std::string ignored;
  if (Option(line, "--fps", &text) && ParseInteger(text, &fps, &ignored) && fps > 0)
    request->target.framesPerSecond = static_cast<unsigned>(fps);
  return CheckCaptureTarget(request->target, error);
}

// A still: --size may be left out and defaults to the format's largest size (still frames are full-size, so
// a smaller format's buffer cannot hold them), and --frames defaults to 1.
bool ParseCaptureRequest(const CommandLine& line, bool still, CaptureRequest* request, std::string* error) {
  std::string text;
  if (!Option(line, "--format", &text)) return *error = "--format FOURCC is required", false;
  if (!ParseFourCC(text, &request->fourcc, error)) return false;
  if (Option(line, "--size", &text)) {
    if (!ParseSize(text, &request->width, &request->height, error)) return false;
  } else if (!still) {
    return *error = "--size WxH is required", false;
  }
  if (Option(line, "--frames", &text)) {
    if (!ParseInteger(text, &request->frames, error) || request->frames <= 0)
      return *error = "--frames needs a number above 0", false;
  } else if (!still) {
    return *error = "--frames N is required", false;
  }
  if (Option(line, "--timeout-ms", &text) && (!ParseInteger(text, &request->timeoutMs, error) ||
                                              request->timeoutMs <= 0 || request->timeoutMs > UINT32_MAX))
    return *error = "--timeout-ms needs a number above 0", false;
  if (!Option(line, "--out", &request->out) || request->out.empty())
    return *error = "--out DIR is required", false;
  request->quiet = line.options.count("--quiet") != 0;
  return ParseOutputOptions(line, request, error);
}

std::string FormatText(const CaptureRequest& request) {
  return FourCCText(request.fourcc) + " " + std::to_string(request.width) + "x" +
         std::to_string(request.height);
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
void LargestSize(const camera::Camera& camera, CaptureRequest* request) {
  for (const camera::StreamFormat& format : camera.Formats()) {
    if (format.fourcc == request->fourcc &&
        format.width * format.height >= request->width * request->height) {
      request->width = format.width;
      request->height = format.height;
    }
  }
}

// Configures the stream with the offered format; stops and closes it however the command ends.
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
      *error = FourCCText(request.fourcc) + " at " + std::to_string(request.width) + "x" +
               std::to_string(request.height) + " is not offered by this camera (see: orvcam formats)";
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
    if (request.neutralImage) camera::SetNeutralImage();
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

// --compression, --zoom, --pan and --tilt, through the same controls an application uses.
bool ApplyCaptureControls(camera::Camera& camera, const CommandLine& line, std::string* error) {
  const std::pair<const char*, const char*> settings[] = {
      {"--compression", "compression"}, {"--zoom", "zoom"}, {"--pan", "pan"}, {"--tilt", "tilt"}};
  for (const auto& [option, control] : settings) {
    std::string text;
    long value = 0;
    if (!Option(line, option, &text)) continue;
    if (!ParseInteger(text, &value, error)) return *error = std::string(option) + ": " + *error, false;
    const camera::Status status = camera::SetControl(camera, control, static_cast<int32_t>(value));
    if (!NT_SUCCESS(status))
      return *error = "setting " + std::string(control) + ": " + camera::StatusText(status), false;
  }
  return true;
}

// Writes the frames as they come, counting them and their bytes.
class FrameSink {
 public:
  FrameSink(const CaptureRequest& request, const camera::StreamFormat& format)
      : m_request(request), m_progress(request.quiet), m_writer(request.target, format) {}

  bool Write(const camera::Frame& frame, std::string* error) {
    if (!m_writer.Write(m_written + 1, frame, error)) return false;
    ++m_written;
    m_bytes += frame.bytes;
    m_progress.Frame(m_written, m_request.frames);
    return true;
  }
  long Written() const { return m_written; }
  bool Done() const { return m_written >= m_request.frames; }
  bool Finish(camera::Camera& camera, std::string* error) {
    m_progress.End();
    camera::StreamCounts counts;
    if (!m_writer.Finish(NT_SUCCESS(camera.Counts(&counts)) ? counts.dropped : -1, error)) return false;
    PrintSummary(camera, m_written, m_bytes, m_progress, m_request.out);
    return true;
  }
  void Abandon() { m_progress.End(); }

 private:
  const CaptureRequest& m_request;
  Progress m_progress;
  CaptureWriter m_writer;
  long m_written = 0;
  unsigned long long m_bytes = 0;
};

// Reads still frames until the request has them all. A still gives the frames the camera takes for one;
// when they end before the request is met, another still is asked for.
bool ReadStills(camera::Camera& camera, const CaptureRequest& request, FrameSink* sink, std::string* error) {
  camera::Status status = camera.TriggerStill(static_cast<uint32_t>(request.frames));
  if (!NT_SUCCESS(status)) return *error = "asking for a still: " + camera::StatusText(status), false;
  bool inStill = false;
  for (long seen = 0; !sink->Done(); ++seen) {
    if (seen >= kStillFrameBound) {
      *error = "waiting for a still: none came in " + std::to_string(kStillFrameBound) +
               " frames (stills are full-size: open the format at the sensor's size)";
      return false;
    }
    camera::Frame frame;
    if (!ReadNext(camera, request, "still frame " + std::to_string(sink->Written() + 1), &frame, error))
      return false;
    if (frame.still) {
      if (!sink->Write(frame, error)) return false;
      inStill = true;
    } else if (inStill) {
      status = camera.TriggerStill(static_cast<uint32_t>(request.frames - sink->Written()));
      if (!NT_SUCCESS(status))
        return *error = "asking for another still: " + camera::StatusText(status), false;
      inStill = false;
      seen = 0;
    }
  }
  return true;
}

}  // namespace

int RunCapture(camera::Camera& camera, const CommandLine& line) {
  CaptureRequest request;
  std::string error;
  if (!ParseCaptureRequest(line, false, &request, &error)) return UsageError(error);
  CaptureStream stream(camera);
  if (!stream.Configure(request, &error) || !PrepareOutput(request.out, &error)) return Fail(error);
  if (!ApplyCaptureControls(camera, line, &error) || !stream.Start(&error)) return Fail(error);

  FrameSink sink(request, stream.Format());
  while (!sink.Done()) {
    camera::Frame frame;
    if (!ReadNext(camera, request, "frame " + std::to_string(sink.Written() + 1), &frame, &error) ||
        !sink.Write(frame, &error)) {
      sink.Abandon();
      return Fail(error);
    }
  }
  if (!sink.Finish(camera, &error)) return Fail(error);
  return 0;
}

int RunSnapshot(camera::Camera& camera, const CommandLine& line) {
  CaptureRequest request;
  std::string error;
  if (!ParseCaptureRequest(line, true, &request, &error)) return UsageError(error);
  if (request.width == 0) LargestSize(camera, &request);
  CaptureStream stream(camera);
  if (!stream.Configure(request, &error) || !PrepareOutput(request.out, &error) || !stream.Start(&error))
    return Fail(error);

  // One frame first, so the stream is known to run when the still is asked for.
  camera::Frame first;
  if (!ReadNext(camera, request, "the first frame", &first, &error)) return Fail(error);
  FrameSink sink(request, stream.Format());
  if (!ReadStills(camera, request, &sink, &error)) {
    sink.Abandon();
    return Fail(error);
  }
  if (!sink.Finish(camera, &error)) return Fail(error);
  return 0;
}

}  // namespace orvcam_cli
