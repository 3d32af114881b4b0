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
// Faults: drop=PERMILLE, short=PACKET:BYTES, truncate=FRAME:BYTES, corrupt=PERMILLE, burst=BYTES,
// unplug-after-frames=N, stall=REQUEST, short-answer=REQUEST:BYTES, config=HEX.
bool ParseCameraOptions(const std::string& options, CameraConfig* config, std::string* error);

// One fault option (a name above) applied to `config`; false with a message for an unknown name or a bad
// value, leaving `config` unchanged.
bool ParseFaultOption(const std::string& name, const std::string& value, CameraConfig* config,
                      std::string* error);

// Why a camera of this configuration cannot start or offers no stream format ("" when nothing is known to
// be wrong): for messages after the start-up fails or finds no format.
std::string StartupHint(const CameraConfig& config);

}  // namespace sim
