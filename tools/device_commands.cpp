// devices: the cameras on the USB bus that --camera usb can open, without opening any of them for long.
#include <cstdio>

#include "commands.h"
#include "messages.h"

namespace orvcam_cli {
namespace {

std::string StateText(const orvcam::CameraEntry& entry) {
  if (!entry.openable) return std::string("cannot be opened: ") + entry.problem;
  return entry.kernel_driver ? "openable (a kernel driver has it; detached while orvcam uses it)"
                             : "openable";
}

// The cameras asked about: those on the USB bus, and the device a usb description names by vidpid=.
std::string UsbFilter(const CommandLine& line) {
  return line.camera.kind == "usb" ? line.camera.Text() : "usb";
}

}  // namespace

// One line per device: "bus 001 address 004  f1e0:2201  bcdDevice 0100  openable".
int RunDevices(const CommandLine& line) {
  const orvcam::Result<std::vector<orvcam::CameraEntry>> listing = orvcam::ListCameras(UsbFilter(line));
  if (!listing.Ok()) {
    if (listing.Failure().Code() == ORVCAM_ERROR_BAD_DESCRIPTION)
      return UsageError("--camera: " + LibraryDetail(listing.Failure()));
    return Fail("listing USB devices: " + LibraryDetail(listing.Failure()));
  }
  bool any = false;
  for (const orvcam::CameraEntry& entry : *listing) {
    if (entry.kind != ORVCAM_SOURCE_USB) continue;
    any = true;
    std::printf("bus %03u address %03u  %04x:%04x  bcdDevice %04x  %s\n", entry.bus, entry.address,
                entry.vendor_id, entry.product_id, entry.bcd_device, StateText(entry).c_str());
  }
  if (!any) std::printf("no camera on the USB bus (vendor f1e0)\n");
  return 0;
}

}  // namespace orvcam_cli
