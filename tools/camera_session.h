// One camera as the program uses it: the driver loaded, the simulated camera built from --camera, the
// registry settings of --registry on its device, and the device arrived at the stream class.
#pragma once

#include <memory>
#include <string>

#include "cli.h"
#include "platform/streamclass/stream_device.h"
#include "sim/sim_camera.h"

namespace orvcam_cli {

class CameraSession {
 public:
  CameraSession() = default;
  ~CameraSession();
  CameraSession(const CameraSession&) = delete;
  CameraSession& operator=(const CameraSession&) = delete;

  // Builds the camera and brings it up; `framesPerSecond` (when not negative) overrides the sim's pacing.
  bool Start(const CommandLine& line, long framesPerSecond, std::string* error);

  streamclass::CameraDevice& Device() { return *m_device; }
  sim::SimCamera& Camera() { return *m_camera; }

 private:
  std::unique_ptr<sim::SimCamera> m_camera;
  std::unique_ptr<streamclass::CameraDevice> m_device;
};

// The stream format (four-character code text, RGB24 for 0) of a bitmap compression code.
std::string FourCCText(unsigned long code);
// A driver status as text: "STATUS_NO_MATCH (0xC0000272)".
std::string StatusText(NTSTATUS status);

}  // namespace orvcam_cli
