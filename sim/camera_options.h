// The option string of `--camera sim:OPTIONS`: comma-separated key=value pairs that build a camera
// configuration, e.g. "preset=jpeg,sensor=352x288,sensorid=0x17".
#pragma once

#include <string>

#include "sim/camera_config.h"

namespace sim {

// Parses `options` into `config`, starting from the preset named by a `preset=` key (or the default camera)
// and applying the other keys in order. Keys: preset, revision, caps (capability words joined by '+'),
// sensor (WxH), maker, model, sensorid, vidpid (hex VVVV:PPPP), bcd, hwrev, mem (first+second memory byte),
// validlen, capcount, zeros (zero-length packets after a frame), fps (0: as fast as the host reads), scene
// (a PNG filmed instead of the built-in scene; read here, so a bad file is refused with its reason).
// Numbers are decimal or 0x-prefixed hexadecimal. On bad input returns false with a message in `error`
// and leaves `config` unchanged.
bool ParseCameraOptions(const std::string& options, CameraConfig* config, std::string* error);

}  // namespace sim
