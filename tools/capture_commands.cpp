// capture and snapshot: open a format, run the stream, write the frames as the application received them.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "commands.h"
#include "control_catalog.h"

namespace orvcam_cli {
namespace {

constexpr long kDefaultTimeoutMs = 10000;

struct CaptureRequest {
  unsigned long fourcc = 0;
  long width = 0, height = 0;
  long frames = 1;
  long timeoutMs = kDefaultTimeoutMs;
  std::string out;
  bool quiet = false;
};

bool Option(const CommandLine& line, const char* name, std::string* value) {
  auto it = line.options.find(name);
  if (it == line.options.end()) return false;
  *value = it->second;
  return true;
}

// A still: --size may be left out and defaults to the format's largest size (still frames are full-size, so
// a smaller format's buffer cannot hold them).
bool ParseCaptureRequest(const CommandLine& line, bool still, CaptureRequest* request, std::string* error) {
  const bool framesRequired = !still;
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
  } else if (framesRequired) {
    return *error = "--frames N is required", false;
  }
  if (Option(line, "--timeout-ms", &text) &&
      (!ParseInteger(text, &request->timeoutMs, error) || request->timeoutMs <= 0))
    return *error = "--timeout-ms needs a number above 0", false;
  if (!Option(line, "--out", &request->out) || request->out.empty())
    return *error = "--out DIR is required", false;
  request->quiet = line.options.count("--quiet") != 0;
  return true;
}

// The data range the stream offers for a format and size, or null.
const KSDATARANGE* FindRange(streamclass::CameraDevice& device, unsigned long fourcc, long width,
                             long height) {
  for (const KSDATARANGE* range : device.Formats()) {
    const KS_BITMAPINFOHEADER& bitmap =
        reinterpret_cast<const KS_DATARANGE_VIDEO*>(range)->VideoInfoHeader.bmiHeader;
    if (bitmap.biCompression == fourcc && bitmap.biWidth == width && bitmap.biHeight == height) return range;
  }
  return nullptr;
}

// Opens the stream with the format the driver answers for the range.
bool OpenStream(CameraSession& session, const CaptureRequest& request, std::string* error) {
  const KSDATARANGE* range = FindRange(session.Device(), request.fourcc, request.width, request.height);
  if (!range) {
    *error = FourCCText(request.fourcc) + " at " + std::to_string(request.width) + "x" +
             std::to_string(request.height) + " is not offered by this camera (see: orvcam formats)";
    return false;
  }
  std::vector<UCHAR> format;
  NTSTATUS status = session.Device().Intersect(range, &format);
  if (NT_SUCCESS(status))
    status = session.Device().Open(reinterpret_cast<const KSDATAFORMAT*>(format.data()));
  if (!NT_SUCCESS(status)) {
    *error = "opening the stream failed: " + StatusText(status);
    return false;
  }
  return true;
}

bool SetNamed(CameraSession& session, const std::string& name, long value, std::string* error) {
  std::vector<ControlInfo> controls = ListControls(session.Device());
  const ControlInfo* control = FindControl(controls, name);
  NTSTATUS status = control ? WriteControl(session.Device(), *control, value) : STATUS_NOT_SUPPORTED;
  if (!NT_SUCCESS(status)) *error = "setting " + name + " failed: " + StatusText(status);
  return NT_SUCCESS(status);
}

// --compression, --zoom, --pan and --tilt, through the same properties an application uses.
bool ApplyCaptureControls(CameraSession& session, const CommandLine& line, std::string* error) {
  const std::pair<const char*, const char*> settings[] = {
      {"--compression", "compression"}, {"--zoom", "zoom"}, {"--pan", "pan"}, {"--tilt", "tilt"}};
  for (const auto& [option, control] : settings) {
    std::string text;
    long value = 0;
    if (!Option(line, option, &text)) continue;
    if (!ParseInteger(text, &value, error)) return *error = std::string(option) + ": " + *error, false;
    if (!SetNamed(session, control, value, error)) return false;
  }
  return true;
}

std::string Extension(unsigned long fourcc) {
  std::string text = FourCCText(fourcc);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool WriteFrame(const std::string& dir, long index, unsigned long fourcc, const streamclass::Frame& frame,
                std::string* error) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%04ld.", index);
  const std::string path = dir + "/" + name + Extension(fourcc);
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(frame.data.data()), frame.bytes);
  if (!file) *error = "cannot write " + path;
  return static_cast<bool>(file);
}

class Progress {
 public:
  explicit Progress(bool quiet) : m_show(!quiet && isatty(STDERR_FILENO)), m_start(Clock::now()) {}
  void Frame(long done, long total) {
    if (!m_show) return;
    std::fprintf(stderr, "\rframe %ld/%ld  %.1f fps", done, total, Rate(done));
    std::fflush(stderr);
  }
  void End() {
    if (m_show) std::fprintf(stderr, "\n");
  }
  double Rate(long frames) const {
    const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
    return seconds > 0 ? frames / seconds : 0.0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool m_show;
  Clock::time_point m_start;
};

// Stops and closes the stream however the command ends.
class RunningStream {
 public:
  explicit RunningStream(streamclass::CameraDevice& device) : m_device(device) {}
  ~RunningStream() {
    if (m_device.IsOpen()) m_device.Close();
  }

 private:
  streamclass::CameraDevice& m_device;
};

NTSTATUS ReadOne(CameraSession& session, const CaptureRequest& request, streamclass::Frame* frame) {
  return session.Device().ReadFrame(frame, static_cast<ULONG>(request.timeoutMs));
}

bool PrepareOutput(const std::string& dir, std::string* error) {
  std::error_code code;
  std::filesystem::create_directories(dir, code);
  if (code) *error = "cannot create " + dir + ": " + code.message();
  return !code;
}

void PrintSummary(CameraSession& session, long frames, unsigned long long bytes, const Progress& progress,
                  const std::string& dir) {
  KSPROPERTY_DROPPEDFRAMES_CURRENT_S dropped{};
  const bool haveDropped = NT_SUCCESS(session.Device().DroppedFrames(&dropped));
  std::printf("%ld frames, %lld dropped, %llu bytes, %.1f fps -> %s\n", frames,
              haveDropped ? static_cast<long long>(dropped.DropCount) : -1LL, bytes, progress.Rate(frames),
              dir.c_str());
}

}  // namespace

int RunCapture(CameraSession& session, const CommandLine& line) {
  CaptureRequest request;
  std::string error;
  if (!ParseCaptureRequest(line, false, &request, &error)) return Fail(error);
  if (!OpenStream(session, request, &error) || !PrepareOutput(request.out, &error)) return Fail(error);
  RunningStream running(session.Device());
  if (!ApplyCaptureControls(session, line, &error)) return Fail(error);
  NTSTATUS status = session.Device().SetState(KSSTATE_RUN);
  if (!NT_SUCCESS(status)) return Fail("starting the stream failed: " + StatusText(status));

  Progress progress(request.quiet);
  unsigned long long bytes = 0;
  for (long index = 1; index <= request.frames; ++index) {
    streamclass::Frame frame;
    status = ReadOne(session, request, &frame);
    if (!NT_SUCCESS(status)) {
      progress.End();
      return Fail("frame " + std::to_string(index) + " did not arrive" +
                  (status == STATUS_CANCELLED ? " within " + std::to_string(request.timeoutMs) + " ms" : "") +
                  ": " + StatusText(status));
    }
    if (!WriteFrame(request.out, index, request.fourcc, frame, &error)) return Fail(error);
    bytes += frame.bytes;
    progress.Frame(index, request.frames);
  }
  progress.End();
  PrintSummary(session, request.frames, bytes, progress, request.out);
  session.Device().SetState(KSSTATE_STOP);
  return 0;
}

// The largest size the stream offers a format at (0 x 0 when none).
static void LargestSize(streamclass::CameraDevice& device, unsigned long fourcc, long* width, long* height) {
  for (const KSDATARANGE* range : device.Formats()) {
    const KS_BITMAPINFOHEADER& bitmap =
        reinterpret_cast<const KS_DATARANGE_VIDEO*>(range)->VideoInfoHeader.bmiHeader;
    if (bitmap.biCompression == fourcc && bitmap.biWidth * bitmap.biHeight >= *width * *height) {
      *width = bitmap.biWidth;
      *height = bitmap.biHeight;
    }
  }
}

int RunSnapshot(CameraSession& session, const CommandLine& line) {
  CaptureRequest request;
  std::string error;
  if (!ParseCaptureRequest(line, true, &request, &error)) return Fail(error);
  if (request.width == 0) LargestSize(session.Device(), request.fourcc, &request.width, &request.height);
  if (!OpenStream(session, request, &error) || !PrepareOutput(request.out, &error)) return Fail(error);
  RunningStream running(session.Device());
  if (!SetNamed(session, "snapshot-mode", 1, &error)) return Fail(error);
  NTSTATUS status = session.Device().SetState(KSSTATE_RUN);
  if (!NT_SUCCESS(status)) return Fail("starting the stream failed: " + StatusText(status));

  // One frame first, so the stream is known to run; then the button takes the still.
  streamclass::Frame frame;
  if (!NT_SUCCESS(status = ReadOne(session, request, &frame)))
    return Fail("the stream delivered no frame: " + StatusText(status));
  session.Camera().PressButton();
  session.Camera().ReleaseButton();

  // Frames of the camera's own formats mark a still in their header; for the others, the frame in flight
  // when the button went down is passed over.
  const bool marked = frame.bytes >= 12 && frame.data[0] == 12 && frame.data[1] == 0;
  Progress progress(request.quiet);
  unsigned long long bytes = 0;
  long written = 0, skipped = 0;
  const long maxFrames = 200;
  for (long seen = 0; written < request.frames && seen < maxFrames; ++seen) {
    if (!NT_SUCCESS(status = ReadOne(session, request, &frame)))
      return Fail("the still did not arrive: " + StatusText(status));
    const bool still = marked ? (frame.bytes >= 12 && (frame.data[3] & 1)) : skipped++ > 0;
    if (!still) continue;
    if (!WriteFrame(request.out, ++written, request.fourcc, frame, &error)) return Fail(error);
    bytes += frame.bytes;
    progress.Frame(written, request.frames);
  }
  progress.End();
  if (written < request.frames)
    return Fail(
        "the camera sent no still frame (stills are full-size: open the format at the sensor's size)");
  PrintSummary(session, written, bytes, progress, request.out);
  session.Device().SetState(KSSTATE_STOP);
  return 0;
}

}  // namespace orvcam_cli
