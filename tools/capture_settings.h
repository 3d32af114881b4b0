// The settings of one capture: the kept ones, --set, and --compression, --zoom, --pan and --tilt, checked
// against the format and the sensor before anything starts. Opening a stream sets the format's own size,
// zoom and compression, and starting it centres the window, so the settings go out in two parts: before the
// start those the start keeps, after it pan and tilt.
#pragma once

#include <string>

#include "cli.h"
#include "include/orvcam/camera.hpp"
#include "settings.h"

namespace orvcam_cli {

struct CaptureSettings {
  RunSettings beforeStart;  // everything but pan and tilt
  RunSettings afterStart;   // pan and tilt
};

// Collects and checks the run's settings for the format at that size. A compression or zoom that does not
// fit is refused when the line asks for it, and left out when only the profile keeps it.
bool PlanCaptureSettings(orvcam::Camera& camera, const CommandLine& line, uint32_t fourcc, long width,
                         long height, CaptureSettings* settings, std::string* error);
// Sends the settings in order, each checked against its control. `usage` tells a bad value from a device
// failure; a pan or tilt the camera refuses gets the reason.
bool SendSettings(orvcam::Camera& camera, const CommandLine& line, const RunSettings& settings,
                  std::string* error, bool* usage);

}  // namespace orvcam_cli
