// The driver's own property sets: their GUIDs, the vendor set's item ids and the layout of its record. The
// compression and video-control sets, and the standard item ids of the proc-amp and camera-control sets,
// are the published kernel-streaming ones.
#pragma once

#include <cstdint>

#include "guid.h"

// ---- Set GUIDs ----
extern const GUID PROPSETID_VENDOR_CONTROL;
extern const GUID PROPSETID_HEI_CONTROL;
// The camera-control and proc-amp sets come in two forms; the registry setting PropertySetsID picks one.
extern const GUID PROPSETID_CAMERACONTROL_0;
extern const GUID PROPSETID_PROCAMP_0;
extern const GUID PROPSETID_CAMERACONTROL_1;
extern const GUID PROPSETID_PROCAMP_1;

// ---- Vendor items ----
enum ORVCAM_PROPERTY : uint32_t {
  ORVCAM_PROPERTY_VERSION = 128,
  ORVCAM_PROPERTY_VIDEOFORMAT = 129,
  ORVCAM_PROPERTY_TRANSFER_INTERFACE = 131,
  ORVCAM_PROPERTY_INTEGRATION = 132,
  ORVCAM_PROPERTY_RESETLEVEL = 133,
  ORVCAM_PROPERTY_REDGAIN = 134,
  ORVCAM_PROPERTY_GREENGAIN = 135,
  ORVCAM_PROPERTY_BLUEGAIN = 136,
  ORVCAM_PROPERTY_COMPRESSION = 137,
  ORVCAM_PROPERTY_SENSOR_REGISTER = 138,
  ORVCAM_PROPERTY_MAX_RESOLUTION = 139,
  ORVCAM_PROPERTY_SNAPSHOT_MODE = 140,
  ORVCAM_PROPERTY_SNAPSHOT = 141,
  ORVCAM_PROPERTY_AUX_SELECT = 142,
  ORVCAM_PROPERTY_DEVICE_INFO = 143,
  ORVCAM_PROPERTY_STREAM_FLAG = 144,
  ORVCAM_PROPERTY_VENDOR_REQUEST = 145,
  ORVCAM_PROPERTY_DEVICE_DESCRIPTOR = 146,
  ORVCAM_PROPERTY_CONFIG_DESCRIPTOR = 147,
};

// Extra exposure selectors of the camera-control set.
constexpr uint32_t CAMERACONTROL_EXPOSURE_SEL1 = 128;
constexpr uint32_t CAMERACONTROL_EXPOSURE_SEL2 = 129;

// The vendor items' 48-byte record: the 24-byte property header, then the 32-bit Value, Flags and
// Capabilities, two reserved words, and DefaultInterface (read by the transfer-interface item only).
constexpr uint32_t ORVCAM_PROPERTY_RECORD_BYTES = 48;
constexpr uint32_t ORVCAM_PROPERTY_VALUE_OFFSET = 24;
constexpr uint32_t ORVCAM_PROPERTY_CAPABILITIES_OFFSET = 32;
constexpr uint32_t ORVCAM_PROPERTY_DEFAULT_INTERFACE_OFFSET = 44;

// Values of the device-information item: write the selector, then read the value it selects.
enum ORVCAM_DEVICE_INFO : uint32_t {
  ORVCAM_DEVICE_INFO_FIRMWARE_REVISION = 0,
  ORVCAM_DEVICE_INFO_HARDWARE_REVISION = 1,
  ORVCAM_DEVICE_INFO_USB_ID = 2,  // vendor id in the high 16 bits, product id in the low
  ORVCAM_DEVICE_INFO_PROCESSOR_FLAG = 3,
  ORVCAM_DEVICE_INFO_SENSOR_MAKER = 4,
  ORVCAM_DEVICE_INFO_SENSOR_MODEL = 5,
  ORVCAM_DEVICE_INFO_MEMORY_1 = 6,
  ORVCAM_DEVICE_INFO_MEMORY_2 = 7,
  ORVCAM_DEVICE_INFO_EXPOSURE = 8,
};
