// The simulated camera's USB identity and descriptors, read through the backend as a host reads them.
#include "sim/descriptors.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sim_helpers.h"
#include "support/fixtures.h"

namespace {

// Two checks run on the simulated camera's descriptors: that their bytes parse into the expected
// identity and settings, and that reads and setting changes react properly to bad arguments and
// injected faults. ReadConfiguration fetches the raw bytes and ParseSettings cuts them into one
// Setting per interface descriptor, which the tests then compare with fixed values. ParseSettings
// relies on wTotalLength, so a caller has to check it against the bytes actually received before
// parsing. Each test builds its own cameras, so a fault or replaced descriptor does not reach
// another test.
struct Setting {
  UCHAR alternate;
  UCHAR endpoints;
  USB_ENDPOINT_DESCRIPTOR data;
  USB_ENDPOINT_DESCRIPTOR interrupt;
};

// Walks interface descriptors each followed by their endpoint descriptors, within wTotalLength.
std::vector<Setting> ParseSettings(const std::vector<UCHAR>& bytes) {
  std::vector<Setting> settings;
  USB_CONFIGURATION_DESCRIPTOR config;
  std::memcpy(&config, bytes.data(), sizeof(config));
  // The first interface descriptor follows the 9-byte configuration header directly.
  size_t offset = sizeof(config);
  // The bound is the length the header claims, not bytes.size(), so a header claiming more than
  // was read would send the copies below past the end of the vector.
  while (offset + sizeof(USB_INTERFACE_DESCRIPTOR) <= config.wTotalLength) {
    USB_INTERFACE_DESCRIPTOR interface;
    std::memcpy(&interface, bytes.data() + offset, sizeof(interface));
    EXPECT_EQ(interface.bDescriptorType, USB_INTERFACE_DESCRIPTOR_TYPE);
    offset += sizeof(interface);
    Setting setting{interface.bAlternateSetting, interface.bNumEndpoints, {}, {}};
    // The copies and the step below assume exactly two endpoints. A different count is reported
    // here, but the walk still moves on by two.
    EXPECT_EQ(interface.bNumEndpoints, 2);
    std::memcpy(&setting.data, bytes.data() + offset, sizeof(USB_ENDPOINT_DESCRIPTOR));
    // An endpoint descriptor is 7 bytes, so the interrupt endpoint starts 7 bytes after the data
    // endpoint.
    std::memcpy(&setting.interrupt, bytes.data() + offset + 7, sizeof(USB_ENDPOINT_DESCRIPTOR));
    offset += 2 * sizeof(USB_ENDPOINT_DESCRIPTOR);
    settings.push_back(setting);
  }
  // A tail shorter than an interface descriptor ends the loop without being parsed; it shows here
  // as an offset below wTotalLength.
  EXPECT_EQ(offset, config.wTotalLength);
  return settings;
}

// Asks for up to wLength bytes and shrinks the vector to what was transferred, so its size tells
// the caller how long the camera's answer was.
std::vector<UCHAR> ReadConfiguration(sim::SimCamera& camera, USHORT wLength) {
  std::vector<UCHAR> bytes(wLength);
  usb::TransferResult result = camera.GetConfigurationDescriptor(bytes.data(), wLength);
  EXPECT_EQ(result.status, usb::TransferStatus::kOk);
  bytes.resize(result.length);
  return bytes;
}

class SimDescriptors : public orvcam_test::PlatformTest {};

TEST_F(SimDescriptors, DeviceDescriptorCarriesTheIdentity) {
  sim::SimCamera camera;
  USB_DEVICE_DESCRIPTOR d{};
  ASSERT_EQ(camera.GetDeviceDescriptor(&d), usb::TransferStatus::kOk);
  EXPECT_EQ(d.bLength, 18);
  EXPECT_EQ(d.bDescriptorType, USB_DEVICE_DESCRIPTOR_TYPE);
  EXPECT_EQ(d.idVendor, 0xF1E0);
  EXPECT_EQ(d.idProduct, 0x2201);
  EXPECT_EQ(d.bcdDevice, 0x0100);
  EXPECT_EQ(d.bNumConfigurations, 1);

  sim::CameraConfig config;
  config.idProduct = 0x2207;
  config.bcdDevice = 0x8001;
  // The same `d` is filled again from a second camera, so the changed product and revision can
  // only come from its configuration.
  sim::SimCamera other(config);
  ASSERT_EQ(other.GetDeviceDescriptor(&d), usb::TransferStatus::kOk);
  EXPECT_EQ(d.idProduct, 0x2207);
  EXPECT_EQ(d.bcdDevice, 0x8001);
}

TEST_F(SimDescriptors, ConfigurationHasNineSettingsWithTheirPacketSizes) {
  sim::SimCamera camera;
  // Reads in two steps: the 9-byte header gives wTotalLength, then an oversized request must
  // return exactly that many bytes.
  std::vector<UCHAR> head = ReadConfiguration(camera, 9);
  ASSERT_EQ(head.size(), 9u);
  USB_CONFIGURATION_DESCRIPTOR config;
  std::memcpy(&config, head.data(), sizeof(config));
  EXPECT_EQ(config.bDescriptorType, USB_CONFIGURATION_DESCRIPTOR_TYPE);
  // Nine settings, each with one interface and two endpoint descriptors of 9 + 7 + 7 = 23 bytes,
  // give 9 + 207 = 216.
  EXPECT_EQ(config.wTotalLength, 9 + 9 * (9 + 7 + 7));
  EXPECT_EQ(config.bNumInterfaces, 1);

  std::vector<UCHAR> all = ReadConfiguration(camera, 0xFFFF);
  // Has to hold before ParseSettings runs, because the walk trusts wTotalLength.
  ASSERT_EQ(all.size(), config.wTotalLength);
  std::vector<Setting> settings = ParseSettings(all);
  ASSERT_EQ(settings.size(), 9u);
  // Indexed by alternate setting: 0 carries no data, 1 to 7 are isochronous with rising sizes, and
  // 8 is the bulk setting.
  const USHORT sizes[] = {0, 128, 256, 384, 512, 680, 800, 1023, 64};
  for (UCHAR i = 0; i < 9; ++i) {
    SCOPED_TRACE(static_cast<int>(i));
    EXPECT_EQ(settings[i].alternate, i);
    EXPECT_EQ(settings[i].data.bDescriptorType, USB_ENDPOINT_DESCRIPTOR_TYPE);
    EXPECT_EQ(settings[i].data.bmAttributes & USB_ENDPOINT_TYPE_MASK,
              i == 8 ? USB_ENDPOINT_TYPE_BULK : USB_ENDPOINT_TYPE_ISOCHRONOUS);
    EXPECT_EQ(settings[i].data.wMaxPacketSize, sizes[i]);
    EXPECT_EQ(settings[i].data.bEndpointAddress & USB_ENDPOINT_DIRECTION_MASK, USB_ENDPOINT_DIRECTION_MASK);
    EXPECT_EQ(settings[i].interrupt.bmAttributes & USB_ENDPOINT_TYPE_MASK, USB_ENDPOINT_TYPE_INTERRUPT);
    EXPECT_NE(settings[i].interrupt.bEndpointAddress, settings[i].data.bEndpointAddress);
  }
}

TEST_F(SimDescriptors, SelectingASettingIsCheckedAndCanBeFaulted) {
  sim::SimCamera camera;
  EXPECT_EQ(camera.SelectAlternateSetting(0, 7), usb::TransferStatus::kOk);
  EXPECT_EQ(camera.AlternateSetting(), 7);
  // Settings run from 0 to 8 and interface 0 is the only one, so setting 9 and interface 1 both
  // stall, and neither may disturb the selected setting 7.
  EXPECT_EQ(camera.SelectAlternateSetting(0, 9), usb::TransferStatus::kStall);
  EXPECT_EQ(camera.SelectAlternateSetting(1, 1), usb::TransferStatus::kStall);
  EXPECT_EQ(camera.AlternateSetting(), 7);

  // Example failure: a bandwidth walk-down where settings 7 and 6 cannot be selected.
  for (int setting : {7, 6})
    camera.AddRequestFault(
        {USB_TYPE_STANDARD, USB_REQUEST_SET_INTERFACE, setting, sim::RequestFaultKind::kFail});
  // The faults match on the requested setting, so 7 fails even though it is already selected,
  // while 5 has no fault and goes through.
  EXPECT_EQ(camera.SelectAlternateSetting(0, 7), usb::TransferStatus::kFailed);
  EXPECT_EQ(camera.SelectAlternateSetting(0, 6), usb::TransferStatus::kFailed);
  EXPECT_EQ(camera.SelectAlternateSetting(0, 5), usb::TransferStatus::kOk);
  EXPECT_EQ(camera.AlternateSetting(), 5);
}

TEST_F(SimDescriptors, DescriptorReadsCanFailOrBeReplaced) {
  sim::SimCamera camera;
  // The request's value holds the descriptor type in its high byte, here 1 << 8 = 0x0100. The
  // final 1 limits the fault to one read, which is why the second read succeeds.
  camera.AddRequestFault({USB_TYPE_STANDARD, USB_REQUEST_GET_DESCRIPTOR, USB_DEVICE_DESCRIPTOR_TYPE << 8,
                          sim::RequestFaultKind::kStall, 0, 1});
  USB_DEVICE_DESCRIPTOR d{};
  EXPECT_EQ(camera.GetDeviceDescriptor(&d), usb::TransferStatus::kStall);
  EXPECT_EQ(camera.GetDeviceDescriptor(&d), usb::TransferStatus::kOk);
  EXPECT_EQ(camera.GetDeviceDescriptor(nullptr), usb::TransferStatus::kFailed);

  camera.AddRequestFault({USB_TYPE_STANDARD, USB_REQUEST_GET_DESCRIPTOR, USB_DEVICE_DESCRIPTOR_TYPE << 8,
                          sim::RequestFaultKind::kShortAnswer, 10, 1});
  // Ten bytes are less than the 18 of a device descriptor, so the read counts as failed rather
  // than as a partial success.
  EXPECT_EQ(camera.GetDeviceDescriptor(&d), usb::TransferStatus::kFailed);

  // A configuration descriptor that lies about its length is returned as it stands.
  std::vector<UCHAR> lying = {9, 2, 200, 0, 1, 1, 0, 0x80, 250, 9, 4};
  // The header claims 200 bytes but only 11 exist. The result is compared raw, since ParseSettings
  // would follow the claimed length out of the buffer.
  camera.ReplaceConfigurationDescriptor(lying);
  EXPECT_EQ(ReadConfiguration(camera, 0xFFFF), lying);
}

}  // namespace
