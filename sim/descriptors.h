// The simulated camera's USB descriptors: one configuration with one video interface whose alternate settings
// are 0 (no bandwidth), 1 to 7 (isochronous, growing packet sizes) and 8 (bulk), each with the interrupt
// endpoint of the button.
#pragma once

#include <vector>

#include "platform/usb/usb.h"
#include "sim/camera_config.h"

namespace sim {

constexpr UCHAR kVideoInterface = 0;
constexpr UCHAR kDataEndpoint = 0x81;
constexpr UCHAR kInterruptEndpoint = 0x82;
constexpr UCHAR kBulkSetting = 8;
constexpr UCHAR kAlternateSettings = 9;
constexpr USHORT kBulkPacketSize = 64;
constexpr USHORT kInterruptPacketSize = 8;

// The data endpoint of an alternate setting.
struct DataEndpoint {
  UCHAR transferType;  // USB_ENDPOINT_TYPE_ISOCHRONOUS or USB_ENDPOINT_TYPE_BULK
  USHORT packetSize;   // 0 for the zero-bandwidth setting
};

// The data endpoint of `alternateSetting` (which must be below kAlternateSettings).
DataEndpoint DataEndpointOf(UCHAR alternateSetting);

USB_DEVICE_DESCRIPTOR BuildDeviceDescriptor(const CameraConfig& config);

// The whole configuration descriptor: configuration, then per alternate setting the interface descriptor
// followed by its data and interrupt endpoint descriptors.
std::vector<UCHAR> BuildConfigurationDescriptor();

}  // namespace sim
