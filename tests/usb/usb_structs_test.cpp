// The USB stack structures: field offsets of the published layouts and the get-descriptor URB builder.
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/usb/usb.h"
#include "support/fixtures.h"

namespace {

// Pointer size decides the offsets of the fields that follow a handle, so the expectations below
// come in pairs, 64-bit first.
constexpr bool k64 = sizeof(void*) == 8;

class UsbStructs : public orvcam_test::PlatformTest {};

TEST_F(UsbStructs, InterfaceInformationHasThePublishedOffsets) {
  EXPECT_EQ(offsetof(USBD_INTERFACE_INFORMATION, AlternateSetting), 3u);
  EXPECT_EQ(offsetof(USBD_INTERFACE_INFORMATION, InterfaceHandle), 8u);
  // The handle before it starts at 8 and is pointer-sized: 8 + 8 = 16, or 8 + 4 = 12.
  EXPECT_EQ(offsetof(USBD_INTERFACE_INFORMATION, NumberOfPipes), k64 ? 16u : 12u);
  // On 64-bit the pipe count ends at 20, and the pipe array moves on to 24 because its entries
  // hold a handle that needs 8-byte alignment. On 32-bit it follows directly at 16.
  EXPECT_EQ(offsetof(USBD_INTERFACE_INFORMATION, Pipes), k64 ? 24u : 16u);
  EXPECT_EQ(offsetof(USBD_PIPE_INFORMATION, PipeType), 4u);
  EXPECT_EQ(offsetof(USBD_PIPE_INFORMATION, MaximumTransferSize), k64 ? 16u : 12u);
  // Two pipes: the record and one more pipe entry.
  EXPECT_EQ(GET_USBD_INTERFACE_SIZE(2), k64 ? 72u : 56u);
  // The record already contains one pipe entry, so asking for no pipes still gives the whole
  // record and nothing is subtracted. With two pipes on 64-bit the size is 24 + 2 x 24 = 72.
  EXPECT_EQ(GET_USBD_INTERFACE_SIZE(0), sizeof(USBD_INTERFACE_INFORMATION));
}

TEST_F(UsbStructs, DescriptorsKeepTheirWireOffsets) {
  // These structures are laid over bytes exchanged with the device, so their offsets are the same
  // for both pointer sizes.
  EXPECT_EQ(offsetof(USB_DEVICE_DESCRIPTOR, idVendor), 8u);
  EXPECT_EQ(offsetof(USB_DEVICE_DESCRIPTOR, bcdDevice), 12u);
  EXPECT_EQ(offsetof(USB_CONFIGURATION_DESCRIPTOR, wTotalLength), 2u);
  EXPECT_EQ(offsetof(USB_ENDPOINT_DESCRIPTOR, wMaxPacketSize), 4u);
  EXPECT_EQ(offsetof(USB_SETUP_PACKET, wLength), 6u);
}

TEST_F(UsbStructs, TheGetDescriptorRequestIsFilledAsTheStackBuildsIt) {
  // Starting from zeros means that the function code, length, type and buffer checked below can
  // only have come from the builder.
  URB urb{};
  USB_DEVICE_DESCRIPTOR descriptor{};
  UsbBuildGetDescriptorRequest(&urb, sizeof(URB_CONTROL_DESCRIPTOR_REQUEST), USB_DEVICE_DESCRIPTOR_TYPE, 0, 0,
                               &descriptor, nullptr, sizeof(descriptor), nullptr);
  const URB_CONTROL_DESCRIPTOR_REQUEST& r = urb.UrbControlDescriptorRequest;
  EXPECT_EQ(r.Hdr.Function, URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE);
  EXPECT_EQ(r.Hdr.Length, sizeof(URB_CONTROL_DESCRIPTOR_REQUEST));
  EXPECT_EQ(r.DescriptorType, USB_DEVICE_DESCRIPTOR_TYPE);
  EXPECT_EQ(r.Index, 0);
  EXPECT_EQ(r.LanguageId, 0);
  EXPECT_EQ(r.TransferBuffer, &descriptor);
  // A device descriptor is 18 bytes long, so this also checks that the structure has no padding at
  // its end.
  EXPECT_EQ(r.TransferBufferLength, 18u);
  EXPECT_EQ(r.TransferBufferMDL, nullptr);
  EXPECT_EQ(r.UrbLink, nullptr);
}

}  // namespace
