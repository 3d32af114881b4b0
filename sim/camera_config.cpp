// Presets of the simulated camera.
#include "sim/camera_config.h"

namespace sim {

std::array<UCHAR, 64> CameraConfig::DefaultBlock() {
  // A recognisable pattern, so that a test sees which bytes came from the chip.
  std::array<UCHAR, 64> block{};
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<UCHAR>(0x30 + i * 7);
  return block;
}

std::optional<CameraConfig> PresetConfig(const std::string& name) {
  CameraConfig config;
  if (name == "default") return config;
  if (name == "jpeg") {
    config.revision = kRevisionJpegBayer;
    config.capabilities = {kCapabilityBayer8, kCapabilityYuv422};
    return config;
  }
  if (name == "qxlite") {
    config.revision = kRevisionQXLite;
    return config;
  }
  if (name == "icm105") {
    config.sensorManufacturer = 1;
    config.sensorModel = 0;
    return config;
  }
  return std::nullopt;
}

const char* PresetNames() { return "default, jpeg, qxlite, icm105"; }

}  // namespace sim
