// Descriptor builders of the simulated camera.
#include "sim/descriptors.h"

#include <cstring>

namespace sim {
namespace {

// Builds the camera's USB descriptors in memory: the device descriptor from the configured ids,
// and the configuration block as one byte string in bus order. DataEndpointOf supplies the
// transfer type and packet size of each data endpoint, so the block advertises what its other
// callers are told. The table is indexed by alternate setting and stops before kBulkSetting.
constexpr USHORT kIsochronousPacketSizes[kBulkSetting] = {0, 128, 256, 384, 512, 680, 800, 1023};

// Copies the struct's memory as it stands, so T must be packed and laid out exactly as it goes
// over the bus.
template <typename T>
void Append(std::vector<UCHAR>* bytes, const T& descriptor) {
  const UCHAR* raw = reinterpret_cast<const UCHAR*>(&descriptor);
  bytes->insert(bytes->end(), raw, raw + sizeof(T));
}

USB_ENDPOINT_DESCRIPTOR Endpoint(UCHAR address, UCHAR transferType, USHORT packetSize, UCHAR interval) {
  return USB_ENDPOINT_DESCRIPTOR{sizeof(USB_ENDPOINT_DESCRIPTOR),
                                 USB_ENDPOINT_DESCRIPTOR_TYPE,
                                 address,
                                 transferType,
                                 packetSize,
                                 interval};
}

}  // namespace

// The bulk setting is answered first because the table has eight entries, 0 to 7, and index 8
// would read past them.
DataEndpoint DataEndpointOf(UCHAR alternateSetting) {
  if (alternateSetting == kBulkSetting) return {USB_ENDPOINT_TYPE_BULK, kBulkPacketSize};
  return {USB_ENDPOINT_TYPE_ISOCHRONOUS, kIsochronousPacketSizes[alternateSetting]};
}

USB_DEVICE_DESCRIPTOR BuildDeviceDescriptor(const CameraConfig& config) {
  USB_DEVICE_DESCRIPTOR d{};
  d.bLength = sizeof(USB_DEVICE_DESCRIPTOR);
  d.bDescriptorType = USB_DEVICE_DESCRIPTOR_TYPE;
  d.bcdUSB = 0x0110;
  d.bDeviceClass = 0xFF;
  d.bDeviceSubClass = 0xFF;
  d.bDeviceProtocol = 0xFF;
  d.bMaxPacketSize0 = 8;
  d.idVendor = config.idVendor;
  d.idProduct = config.idProduct;
  d.bcdDevice = config.bcdDevice;
  d.bNumConfigurations = 1;
  return d;
}

std::vector<UCHAR> BuildConfigurationDescriptor() {
  // 9 + 9 x (9 + 2 x 7) = 216 bytes, sent as the total length; it must change with whatever the
  // loop appends.
  constexpr USHORT kTotal =
      sizeof(USB_CONFIGURATION_DESCRIPTOR) +
      kAlternateSettings * (sizeof(USB_INTERFACE_DESCRIPTOR) + 2 * sizeof(USB_ENDPOINT_DESCRIPTOR));
  std::vector<UCHAR> bytes;
  bytes.reserve(kTotal);
  // 0x80 means bus powered; 250 counts units of 2 mA, so 500 mA.
  Append(&bytes, USB_CONFIGURATION_DESCRIPTOR{sizeof(USB_CONFIGURATION_DESCRIPTOR),
                                              USB_CONFIGURATION_DESCRIPTOR_TYPE, kTotal, 1, 1, 0, 0x80, 250});
  for (UCHAR setting = 0; setting < kAlternateSettings; ++setting) {
    Append(&bytes, USB_INTERFACE_DESCRIPTOR{sizeof(USB_INTERFACE_DESCRIPTOR), USB_INTERFACE_DESCRIPTOR_TYPE,
                                            kVideoInterface, setting, 2, 0xFF, 0xFF, 0xFF, 0});
    DataEndpoint data = DataEndpointOf(setting);
    Append(&bytes, Endpoint(kDataEndpoint, data.transferType, data.packetSize,
                            data.transferType == USB_ENDPOINT_TYPE_BULK ? 0 : 1));
    Append(&bytes, Endpoint(kInterruptEndpoint, USB_ENDPOINT_TYPE_INTERRUPT, kInterruptPacketSize, 10));
  }
  return bytes;
}

}  // namespace sim
