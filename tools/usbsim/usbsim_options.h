// The command line of orvcam-usbsim: the simulated camera's options, the faults of the emulated USB device
// and the command to run against it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/camera_config.h"

namespace usbsim {

// Faults of the emulated device, each off by default.
struct DeviceFaults {
  unsigned long unplugAfterFrames = 0;     // the device leaves after this many whole frames
  std::optional<unsigned> stallRequest;    // this vendor request code is stalled
  unsigned lostPacketsPermille = 0;        // isochronous packets reaped with an error status
  std::optional<unsigned> refusedSetting;  // SET_INTERFACE to this alternate setting fails
  bool kernelDriver = false;               // a kernel driver is bound until detached
};

struct Options {
  sim::CameraConfig camera;
  DeviceFaults faults;
  std::vector<std::string> command;  // program and arguments
};

// Parses argv[1..]. On bad input returns false with the message in `error`.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

// The one-paragraph usage text.
const char* UsageText();

}  // namespace usbsim
