// devices: the cameras on the USB bus that --camera usb can open, without opening any of them for long.
#include <cstdio>

#include "commands.h"
#include "messages.h"

namespace orvcam_cli {
namespace {

std::string StateText(const camera::UsbDevice& device) {
  if (!device.openable) return "cannot be opened: " + device.problem;
  return device.kernelDriverBound ? "openable (a kernel driver has it; detached while orvcam uses it)"
                                  : "openable";
}

}  // namespace

// One line per device: "bus 001 address 004  f1e0:2201  bcdDevice 0100  openable".
int RunDevices(const CommandLine& line) {
  const camera::UsbListing listing = camera::ListUsbDevices(line.camera);
  if (!listing.listed)
    return listing.badDescription ? UsageError(listing.error) : Fail("listing USB devices: " + listing.error);
  if (listing.devices.empty()) {
    std::printf("no camera on the USB bus (vendor f1e0)\n");
    return 0;
  }
  for (const camera::UsbDevice& device : listing.devices)
    std::printf("bus %03u address %03u  %04x:%04x  bcdDevice %04x  %s\n", device.bus, device.address,
                device.idVendor, device.idProduct, device.bcdDevice, StateText(device).c_str());
  return 0;
}

}  // namespace orvcam_cli
