// Checking the settings of one capture against its format and sensor, and sending them.
#include "capture_settings.h"

#include <algorithm>

#include "camera_queries.h"
#include "text.h"

namespace orvcam_cli {
namespace {

// The zoom steps: each halves the window, from the widest view the sensor allows down to 1:1.
constexpr long kMaxZoomSteps = 2;

bool IsCompressedFormat(uint32_t fourcc) {
  return fourcc == ORVCAM_FORMAT_TBYR || fourcc == ORVCAM_FORMAT_OJPG || fourcc == ORVCAM_FORMAT_LBYR;
}

// Zoom changes the window only for the compressed formats and RGB24; the others always send the image size.
bool FormatZooms(uint32_t fourcc) { return IsCompressedFormat(fourcc) || fourcc == ORVCAM_FORMAT_RGB24; }

// How many times the window can be halved from the widest view before it is the image itself.
long ZoomSteps(long image, long sensor) {
  long steps = 0;
  while (steps < kMaxZoomSteps && image > 0 && (image << (steps + 1)) <= sensor) ++steps;
  return steps;
}

// A compression value that contradicts the format is refused with the reason: the frames (or the file
// name) would say one thing and hold another.
bool CheckCompression(uint32_t fourcc, const std::string& text, std::string* error) {
  long value = 0;
  if (!ParseInteger(text, &value, error)) return *error = "compression: " + *error, false;
  const std::string format = FourCCText(fourcc);
  if (IsCompressedFormat(fourcc) && value == 0)
    return *error = format +
                    " frames are compressed: compression 0 would send raw Bayer; use 1 to 5, or OBYR for "
                    "uncompressed frames",
           false;
  if ((fourcc == ORVCAM_FORMAT_OBYR || fourcc == ORVCAM_FORMAT_YVYU || fourcc == FourCCOf("YUY2")) &&
      value != 0)
    return *error = format +
                    " frames are uncompressed: compression must be 0 (TBYR, OJPG and LBYR are the "
                    "compressed formats)",
           false;
  return true;
}

// Zoom is checked against what the open size allows on this sensor; the control's own range is checked when
// it is sent.
bool CheckZoom(orvcam::Camera& camera, uint32_t fourcc, long width, long height, const std::string& text,
               std::string* error) {
  long value = 0;
  if (!ParseInteger(text, &value, error)) return *error = "zoom: " + *error, false;
  if (!FormatZooms(fourcc))
    return *error = "zoom acts on TBYR, OJPG, LBYR and RGB24 frames only: " + FourCCText(fourcc) +
                    " frames are always the image size at 1:1",
           false;
  const orvcam_identity identity = IdentityOf(camera);
  const long steps =
      std::min(ZoomSteps(width, identity.sensor_width), ZoomSteps(height, identity.sensor_height));
  if (value < 0 || value > steps)
    return *error = "zoom at " + SizeText(width, height) + " on a " +
                    SizeText(identity.sensor_width, identity.sensor_height) + " sensor goes from 0 to " +
                    std::to_string(steps) + ", got '" + text + "'",
           false;
  return true;
}

// The run's settings: the kept ones, --set in order, then --compression, --zoom, --pan and --tilt.
bool CollectSettings(orvcam::Camera& camera, const CommandLine& line, RunSettings* settings,
                     std::string* error) {
  if (!CollectRunSettings(camera, line, settings, error)) return false;
  const std::pair<const char*, const char*> options[] = {
      {"--compression", "compression"}, {"--zoom", "zoom"}, {"--pan", "pan"}, {"--tilt", "tilt"}};
  for (const auto& [option, control] : options) {
    auto given = line.options.find(option);
    if (given != line.options.end()) settings->Put(control, given->second);
  }
  return true;
}

// Whether the command line (not only the kept profile) asks for the control.
bool AskedFor(const CommandLine& line, const std::string& name) {
  if (line.options.count("--" + name)) return true;
  for (const std::string& item : line.settings)
    if (item.compare(0, name.size() + 1, name + "=") == 0) return true;
  return false;
}

// The reason pan or tilt cannot move the window, for the message after STATUS_UNSUCCESSFUL.
std::string WhyWindowCannotMove(orvcam::Camera& camera, const std::string& name) {
  const orvcam_identity identity = IdentityOf(camera);
  if (identity.sensor_maker == 1) return name + " is not available on this sensor";
  return name + " moves the capture window across the sensor, and the window is as " +
         (name == "pan" ? "wide" : "tall") + " as the sensor (" +
         SizeText(identity.sensor_width, identity.sensor_height) + "): choose a smaller size, or zoom in";
}

// Checks the settings against the format before anything is opened, and splits off pan and tilt.
bool CheckRunSettings(orvcam::Camera& camera, const CommandLine& line, uint32_t fourcc, long width,
                      long height, RunSettings* settings, RunSettings* window, std::string* error) {
  std::string text;
  if (settings->Take("compression", &text)) {
    std::string cause;
    if (CheckCompression(fourcc, text, &cause)) {
      settings->Put("compression", text);
    } else if (AskedFor(line, "compression")) {
      return *error = cause, false;
    }  // a kept compression that contradicts this format is left out: the format's own applies
  }
  if (settings->Take("zoom", &text)) {
    std::string cause;
    if (CheckZoom(camera, fourcc, width, height, text, &cause)) {
      settings->Put("zoom", text);
    } else if (AskedFor(line, "zoom")) {
      return *error = cause, false;
    }  // a kept zoom that does not fit this format or size is left out
  }
  for (const char* name : {"pan", "tilt"})
    if (settings->Take(name, &text)) window->Put(name, text);
  return true;
}

}  // namespace

bool PlanCaptureSettings(orvcam::Camera& camera, const CommandLine& line, uint32_t fourcc, long width,
                         long height, CaptureSettings* settings, std::string* error) {
  return CollectSettings(camera, line, &settings->beforeStart, error) &&
         CheckRunSettings(camera, line, fourcc, width, height, &settings->beforeStart, &settings->afterStart,
                          error);
}

bool SendSettings(orvcam::Camera& camera, const CommandLine& line, const RunSettings& settings,
                  std::string* error, bool* usage) {
  for (const auto& [name, text] : settings.Entries()) {
    if (!ApplyRunSetting(camera, line, name, text, error, usage)) {
      if (name == "pan" || name == "tilt") {
        if (!*usage) *error += ": " + WhyWindowCannotMove(camera, name);
      }
      return false;
    }
  }
  return true;
}

}  // namespace orvcam_cli
