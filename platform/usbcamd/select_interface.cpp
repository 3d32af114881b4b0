// Selecting an alternate setting: the device switches, and the interface record gets that setting's pipes
// from the device's configuration descriptor, read and walked within the bytes the device returned.
#include <vector>

#include "platform/kernel/trace.h"
#include "platform/usbcamd/library_device.h"

namespace {

// Switches a device to an alternate setting and describes that setting in the caller's interface
// record. The configuration descriptor is read first, then walked for the interface descriptor and
// its endpoints, and only once both the setting and the record's size have passed their checks is
// the device told to switch. The record is filled last, so a failed call leaves it as it was. The
// descriptor pointers gathered by the walk point into the byte buffer and hold only while that
// buffer is alive and unchanged.
struct SettingDescriptors {
  const USB_INTERFACE_DESCRIPTOR* interface = nullptr;
  std::vector<const USB_ENDPOINT_DESCRIPTOR*> endpoints;
};

// Finds the interface descriptor of (interfaceNumber, alternateSetting) and the endpoint descriptors that
// follow it up to the next interface descriptor. A descriptor whose length is too small or runs past the end
// ends the walk.
SettingDescriptors FindSetting(const std::vector<UCHAR>& bytes, UCHAR interfaceNumber,
                               UCHAR alternateSetting) {
  SettingDescriptors found;
  size_t offset = 0;
  // Two bytes, length and type, must remain before either is read. With a 9-byte configuration
  // descriptor, a 9-byte interface and two 7-byte endpoints, the offsets are 0, 9, 18 and 25, and
  // the walk ends at 32.
  while (offset + 2 <= bytes.size()) {
    UCHAR length = bytes[offset];
    UCHAR type = bytes[offset + 1];
    // A length of 0 would keep the offset in place and loop forever.
    if (length < 2 || offset + length > bytes.size()) break;
    const UCHAR* at = bytes.data() + offset;
    if (type == USB_INTERFACE_DESCRIPTOR_TYPE) {
      // Any further interface descriptor closes the match, even one too short to be read as such,
      // so its endpoints are not taken for this setting's.
      if (found.interface) break;
      if (length >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
        auto* interface = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(at);
        if (interface->bInterfaceNumber == interfaceNumber &&
            interface->bAlternateSetting == alternateSetting)
          found.interface = interface;
      }
    } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && found.interface &&
               length >= sizeof(USB_ENDPOINT_DESCRIPTOR)) {
      found.endpoints.push_back(reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(at));
    }
    // Descriptors of other types are stepped over by their own length.
    offset += length;
  }
  return found;
}

}  // namespace

NTSTATUS USBCAMD_SelectAlternateInterface(PVOID deviceContext, USBD_INTERFACE_INFORMATION* interface) {
  usbcamd::Device* device = usbcamd::Device::FromContext(deviceContext);
  if (!device || !interface) return STATUS_INVALID_PARAMETER;

  // 0xFFFF is the largest length a USHORT can pass, so the cast below loses nothing.
  std::vector<UCHAR> bytes(0xFFFF);
  usb::TransferResult read =
      device->Backend()->GetConfigurationDescriptor(bytes.data(), static_cast<USHORT>(bytes.size()));
  if (read.status != usb::TransferStatus::kOk) {
    ORV_TRACE_ERROR(kUsbcamd, "select interface %u setting %u: configuration descriptor read %s; %s",
                    interface->InterfaceNumber, interface->AlternateSetting,
                    usbcamd::TransferStatusName(read.status),
                    NtStatusName(usbcamd::StatusOfTransfer(read.status)));
    return usbcamd::StatusOfTransfer(read.status);
  }
  // Cuts the buffer to the bytes received, so the walk cannot take the zero fill for descriptors.
  bytes.resize(read.length < bytes.size() ? read.length : bytes.size());

  SettingDescriptors setting = FindSetting(bytes, interface->InterfaceNumber, interface->AlternateSetting);
  if (!setting.interface) {
    ORV_TRACE_ERROR(
        kUsbcamd,
        "select interface %u setting %u: no such setting in the %zu-byte configuration descriptor; "
        "STATUS_INVALID_PARAMETER",
        interface->InterfaceNumber, interface->AlternateSetting, bytes.size());
    return STATUS_INVALID_PARAMETER;
  }
  // Checked before the switch: a record that is too small leaves the device on its current
  // setting.
  if (interface->Length < GET_USBD_INTERFACE_SIZE(static_cast<ULONG>(setting.endpoints.size()))) {
    ORV_TRACE_ERROR(kUsbcamd,
                    "select interface %u setting %u: record of %u bytes holds fewer than its %zu pipes; "
                    "STATUS_BUFFER_TOO_SMALL",
                    interface->InterfaceNumber, interface->AlternateSetting, interface->Length,
                    setting.endpoints.size());
    return STATUS_BUFFER_TOO_SMALL;
  }

  usb::TransferStatus selected =
      device->Backend()->SelectAlternateSetting(interface->InterfaceNumber, interface->AlternateSetting);
  if (selected != usb::TransferStatus::kOk) {
    ORV_TRACE_ERROR(kUsbcamd, "select interface %u setting %u: device %s; %s", interface->InterfaceNumber,
                    interface->AlternateSetting, usbcamd::TransferStatusName(selected),
                    NtStatusName(usbcamd::StatusOfTransfer(selected)));
    return usbcamd::StatusOfTransfer(selected);
  }

  interface->Class = setting.interface->bInterfaceClass;
  interface->SubClass = setting.interface->bInterfaceSubClass;
  interface->Protocol = setting.interface->bInterfaceProtocol;
  interface->InterfaceHandle = device;
  interface->NumberOfPipes = static_cast<ULONG>(setting.endpoints.size());
  // Pipes keep the order of the endpoint descriptors; a setting without endpoints gives zero
  // pipes.
  for (ULONG i = 0; i < interface->NumberOfPipes; ++i) {
    const USB_ENDPOINT_DESCRIPTOR* endpoint = setting.endpoints[i];
    USBD_PIPE_INFORMATION& pipe = interface->Pipes[i];
    pipe.MaximumPacketSize = endpoint->wMaxPacketSize;
    pipe.EndpointAddress = endpoint->bEndpointAddress;
    pipe.Interval = endpoint->bInterval;
    // The mask keeps the transfer type alone: attributes 0x05 give 1, isochronous.
    pipe.PipeType = static_cast<USBD_PIPE_TYPE>(endpoint->bmAttributes & USB_ENDPOINT_TYPE_MASK);
    pipe.PipeHandle = &pipe;  // any non-null value names the pipe
    // A non-zero limit from the caller is kept, so the caller must have initialised this field.
    if (pipe.MaximumTransferSize == 0) pipe.MaximumTransferSize = 4096;
  }
  return STATUS_SUCCESS;
}
