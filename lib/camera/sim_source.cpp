// The simulated camera as a camera source: its options build the simulated USB device, which the driver
// then drives like any USB camera.
#include "driver_camera.h"
#include "sim/camera_options.h"
#include "sim/sim_camera.h"
#include "sources.h"

namespace camera {

OpenResult OpenSimCamera(const std::string& options, const OpenSettings& settings) {
  sim::CameraConfig config;
  std::string error;
  if (!sim::ParseCameraOptions(options, &config, &error)) return {nullptr, "--camera: " + error, true};
  if (settings.framesPerSecond) config.framesPerSecond = *settings.framesPerSecond;
  auto camera = std::make_unique<DriverCamera>(std::make_unique<sim::SimCamera>(config));
  camera->SetLocation("sim");
  if (!camera->Start(settings.registry, &error)) {
    // The simulated camera knows what in its options keeps it from starting: say it.
    const std::string hint = sim::StartupHint(config);
    return {nullptr, hint.empty() ? error : error + " (" + hint + ")", false};
  }
  return {std::move(camera), "", false};
}

}  // namespace camera
