// What a simulated camera is: its USB identity, its chip, its sensor and how it paces its stream. Presets
// give the cameras the driver knows; every field can also be set on its own.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/types.h"
#include "sim/identity.h"

namespace sim {

struct ScenePicture;

// Capability words of the chip information block.
constexpr USHORT kCapabilityBayer8 = 1;
constexpr USHORT kCapabilityYuv422 = 3;

// A control request the device mishandles on purpose: stalled, or its IN answer cut to `answerBytes`.
struct RequestFaultOption {
  UCHAR request = 0;
  bool stall = true;
  ULONG answerBytes = 0;
};

// Faults the camera shows from the start, as `--camera sim:` options give them. Zero: no such fault.
struct FaultOptions {
  ULONG dropPacketPermille = 0;  // data packets lost, per thousand
  ULONG shortPacketEvery = 0;    // every N-th data packet carries only shortPacketBytes bytes
  ULONG shortPacketBytes = 0;
  ULONG truncateFrameEvery = 0;  // every N-th frame is cut after truncateFrameBytes bytes
  ULONG truncateFrameBytes = 0;
  ULONG corruptFramePermille = 0;  // frames whose second half is scrambled, per thousand
  ULONG burstBytes = 0;            // once: the first frame is replaced by a burst of this many bytes
  ULONG unplugAfterFrames = 0;     // the device goes away once this many frames are out
  std::vector<RequestFaultOption> requests;
  std::vector<UCHAR> configurationDescriptor;  // when not empty, replaces the one the device returns
};

// Capability words the 256-byte chip information block has room for, besides its header and sensor bytes.
constexpr size_t kMaxCapabilityWords = 118;

struct CameraConfig {
  // USB identity.
  USHORT idVendor = kVendorId;
  USHORT idProduct = kProductId;
  USHORT bcdDevice = kBcdDevice;

  // Chip.
  USHORT revision = kRevisionTessel;
  std::vector<USHORT> capabilities{kCapabilityBayer8};
  UCHAR memoryInfo1 = 0x08;
  UCHAR memoryInfo2 = 0x01;
  // The 32-bit hardware revision answer; the top byte is not part of the revision and is sent anyway.
  ULONG hardwareRevision = 0x5A010203;
  std::array<UCHAR, 64> block = DefaultBlock();
  // Overrides of the chip information block's valid length (L) and capability count (N), for bad blocks.
  std::optional<USHORT> validLength;
  std::optional<USHORT> capabilityCount;

  // Sensor.
  USHORT sensorWidth = 640;
  USHORT sensorHeight = 480;
  UCHAR sensorManufacturer = 0;
  UCHAR sensorModel = 0;
  USHORT sensorId = 0x53;  // identification register 0x00

  // Stream: zero-length packets after each frame (a start of reading always sends at least two), and the
  // frame rate (0: frames follow one another as fast as the host reads).
  ULONG zeroRunLength = 3;
  ULONG framesPerSecond = 0;

  FaultOptions faults;
  // Scene: a still picture centred on the sensor (scene=PATH.png); null films the built-in moving scene.
  std::shared_ptr<const ScenePicture> scenePicture;

  static std::array<UCHAR, 64> DefaultBlock();
};

// The named presets: "default" (revision 0x0A11, Bayer, 640x480, manufacturer 0, sensor id 0x53), "jpeg"
// (revision 0x0A12 with capability words 1 and 3), "qxlite" (revision 0x0B43), "icm105" (manufacturer 1,
// model 0, 640x480). Null for an unknown name.
std::optional<CameraConfig> PresetConfig(const std::string& name);

// The preset names, comma-separated, for messages.
const char* PresetNames();

}  // namespace sim
