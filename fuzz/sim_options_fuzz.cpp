// libFuzzer target: the simulated camera's option string (`--camera sim:OPTIONS`) and its start-up hint.
// A refused string leaves the configuration as it was; an accepted one builds a camera.
#include <string>

#include "sim/camera_options.h"
#include "sim/sim_camera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string options(reinterpret_cast<const char*>(data), size);
  sim::CameraConfig config;
  config.revision = 0x1234;
  std::string error;
  if (!sim::ParseCameraOptions(options, &config, &error)) {
    if (config.revision != 0x1234 || error.empty()) __builtin_trap();
    return 0;
  }
  sim::StartupHint(config);
  if (config.sensorWidth <= 1024 && config.sensorHeight <= 1024) sim::SimCamera camera(config);
  return 0;
}
