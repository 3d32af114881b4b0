// The published item ids, flags and data records of the kernel-streaming video-capture property sets
// (proc amp, camera control, video control, video compression).
#pragma once

#include "platform/ks/ks.h"

// Property type of a 32-bit signed value.
constexpr ULONG VT_I4 = 3;

// ---- Proc amp ----
constexpr ULONG KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS = 0;
// Separate bits, used in both Flags and Capabilities. A control that can do both has Capabilities
// 3, while Flags says which mode applies to Value.
constexpr ULONG KSPROPERTY_VIDEOPROCAMP_FLAGS_AUTO = 0x0001;
constexpr ULONG KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL = 0x0002;

// The request leads the record, so Value starts at byte 24. With 4-byte alignment throughout there
// is no padding: 24 + 3 * 4 = 36.
struct KSPROPERTY_VIDEOPROCAMP_S {
  KSPROPERTY Property;
  LONG Value;
  ULONG Flags;
  ULONG Capabilities;
};
static_assert(sizeof(KSPROPERTY_VIDEOPROCAMP_S) == 36, "proc amp record is 36 bytes");

// ---- Camera control ----
constexpr ULONG KSPROPERTY_CAMERACONTROL_PAN = 0;
constexpr ULONG KSPROPERTY_CAMERACONTROL_TILT = 1;
constexpr ULONG KSPROPERTY_CAMERACONTROL_ROLL = 2;
constexpr ULONG KSPROPERTY_CAMERACONTROL_ZOOM = 3;
constexpr ULONG KSPROPERTY_CAMERACONTROL_EXPOSURE = 4;
constexpr ULONG KSPROPERTY_CAMERACONTROL_FLAGS_AUTO = 0x0001;
constexpr ULONG KSPROPERTY_CAMERACONTROL_FLAGS_MANUAL = 0x0002;

// Same layout as the proc amp record but a separate type; only the set in Property.Set tells the
// two apart in memory.
struct KSPROPERTY_CAMERACONTROL_S {
  KSPROPERTY Property;
  LONG Value;
  ULONG Flags;
  ULONG Capabilities;
};
static_assert(sizeof(KSPROPERTY_CAMERACONTROL_S) == 36, "camera control record is 36 bytes");

// ---- Video control ----
constexpr ULONG KSPROPERTY_VIDEOCONTROL_CAPS = 0;
constexpr ULONG KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE = 1;
constexpr ULONG KSPROPERTY_VIDEOCONTROL_FRAME_RATES = 2;
constexpr ULONG KSPROPERTY_VIDEOCONTROL_MODE = 3;
// These bits combine: 0x0003 is both flips. The same bits serve in VideoControlCaps, for what the
// stream can do, and in Mode, for what is switched on.
constexpr ULONG KS_VideoControlFlag_FlipHorizontal = 0x0001;
constexpr ULONG KS_VideoControlFlag_FlipVertical = 0x0002;
constexpr ULONG KS_VideoControlFlag_ExternalTriggerEnable = 0x0004;
constexpr ULONG KS_VideoControlFlag_Trigger = 0x0008;

struct KSPROPERTY_VIDEOCONTROL_CAPS_S {
  KSPROPERTY Property;
  ULONG StreamIndex;
  ULONG VideoControlCaps;
};
static_assert(sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S) == 32, "video control caps record is 32 bytes");

// Mode is signed, unlike VideoControlCaps, though it holds the same flag bits.
struct KSPROPERTY_VIDEOCONTROL_MODE_S {
  KSPROPERTY Property;
  ULONG StreamIndex;
  LONG Mode;
};
static_assert(sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S) == 32, "video control mode record is 32 bytes");

// The caller names the stream, the range and the picture size; the two rates are the answer. Both
// are times per frame in 100 ns units, so a smaller number is a faster rate: 333333 is about 30
// frames per second and 666666 about 15.
struct KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S {
  KSPROPERTY Property;
  ULONG StreamIndex;
  ULONG RangeIndex;
  KS_SIZE Dimensions;
  // Starts at byte 40, already a multiple of 8, so the record has no padding.
  LONGLONG CurrentActualFrameRate;
  LONGLONG CurrentMaxAvailableFrameRate;
};
static_assert(sizeof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S) == 56,
              "actual frame rate record is 56 bytes");

// ---- Video compression ----
constexpr ULONG KSPROPERTY_VIDEOCOMPRESSION_GETINFO = 0;
constexpr ULONG KSPROPERTY_VIDEOCOMPRESSION_KEYFRAME_RATE = 1;
constexpr ULONG KSPROPERTY_VIDEOCOMPRESSION_PFRAMES_PER_KEYFRAME = 2;
constexpr ULONG KSPROPERTY_VIDEOCOMPRESSION_QUALITY = 3;
// Bits of the Capabilities field below, to be tested one by one: 0x0005 means quality and
// key-frame rate can be set, and nothing else.
constexpr ULONG KS_CompressionCaps_CanQuality = 0x0001;
constexpr ULONG KS_CompressionCaps_CanCrunch = 0x0002;
constexpr ULONG KS_CompressionCaps_CanKeyFrame = 0x0004;
constexpr ULONG KS_CompressionCaps_CanBFrame = 0x0008;
constexpr ULONG KS_CompressionCaps_CanWindow = 0x0010;

struct KSPROPERTY_VIDEOCOMPRESSION_GETINFO_S {
  KSPROPERTY Property;
  ULONG StreamIndex;
  LONG DefaultKeyFrameRate;
  LONG DefaultPFrameRate;
  LONG DefaultQuality;
  LONG NumberOfQualitySettings;
  LONG Capabilities;
};
static_assert(sizeof(KSPROPERTY_VIDEOCOMPRESSION_GETINFO_S) == 48, "compression info record is 48 bytes");

struct KSPROPERTY_VIDEOCOMPRESSION_S {
  KSPROPERTY Property;
  ULONG StreamIndex;
  LONG Value;
};
static_assert(sizeof(KSPROPERTY_VIDEOCOMPRESSION_S) == 32, "compression record is 32 bytes");
