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
  OpenResult result;
  if (!camera->Start(settings.registry, &error, &result.status)) {
    // The simulated camera knows what in its options keeps it from starting: say it.
    const std::string hint = sim::StartupHint(config);
    result.error = hint.empty() ? error : error + " (" + hint + ")";
    return result;
  }
  result.camera = std::move(camera);
  result.status = STATUS_SUCCESS;
  return result;
}

CameraListing ListSimCameras(const std::string& options) {
  CameraListing listing;
  sim::CameraConfig config;
  if (!sim::ParseCameraOptions(options, &config, &listing.error)) {
    listing.error = "--camera: " + listing.error;
    listing.badDescription = true;
    return listing;
  }
  ListedCamera camera;
  camera.kind = SourceKind::kSim;
  camera.source = options.empty() ? "sim" : "sim:" + options;
  camera.name = "simulated camera";
  camera.device.idVendor = config.idVendor;
  camera.device.idProduct = config.idProduct;
  camera.device.bcdDevice = config.bcdDevice;
  camera.device.openable = true;
  listing.cameras.push_back(std::move(camera));
  listing.listed = true;
  return listing;
}

}  // namespace camera
