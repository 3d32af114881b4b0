// The camera on a real USB bus, for the program: the `usb[:...]` option text, the list of attached cameras,
// and the backend that drives one through libusb. The driver never includes this header; it sees only
// usb::Backend.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/usb/backend.h"

namespace usb {

// The vendor of every camera this driver serves.
constexpr USHORT kCameraVendorId = 0xF1E0;

// The udev rule shipped with the project that gives the camera's device node to the video group.
constexpr char kUdevRuleName[] = "packaging/udev/70-orvcam.rules";
// How to install it, for the messages that name it.
constexpr char kUdevRuleInstall[] =
    "sudo cp packaging/udev/70-orvcam.rules /etc/udev/rules.d/ && sudo udevadm control --reload && "
    "sudo udevadm trigger (and be in the video group: sudo usermod -aG video $USER, then log in again)";

struct VendorProduct {
  USHORT idVendor = 0;
  USHORT idProduct = 0;
};

// Which device `--camera usb[:...]` names: by vendor:product, by bus and address, or the first camera.
struct CameraSelection {
  std::optional<VendorProduct> vidpid;
  std::optional<UCHAR> bus;
  std::optional<UCHAR> address;
};

// Parses "usb", "usb:vidpid=VVVV:PPPP" (hexadecimal) or "usb:bus=B,address=A" (decimal). On bad input returns
// false with a message naming the mistake in `error`.
bool ParseCameraSelection(const std::string& text, CameraSelection* selection, std::string* error);

// One attached device this driver can serve.
struct CameraListing {
  UCHAR bus = 0;
  UCHAR address = 0;
  USHORT idVendor = 0;
  USHORT idProduct = 0;
  USHORT bcdDevice = 0;
  bool openable = false;           // libusb could open it
  bool kernelDriverBound = false;  // a kernel driver holds the video interface (it is detached while in use)
  std::string problem;             // why it cannot be opened, empty when it can
};

// Lists every attached device of vendor 0xF1E0, and of any vendor:product in `also`, in bus order. Opens each
// briefly to tell whether it can be used. False with a message when libusb cannot start.
bool ListCameras(std::vector<CameraListing>* cameras, std::string* error,
                 const std::vector<VendorProduct>& also = {});

// Opens the camera that `optionText` ("usb[:...]") selects and returns its backend, or null with a message
// that names the step and the cause in `error`. `location`, when given, receives the device's place on the
// bus ("usb-1-2.4": bus, then the port path), which stays the same while it stays plugged into that port.
std::unique_ptr<Backend> OpenCamera(const std::string& optionText, std::string* error,
                                    std::string* location = nullptr);

}  // namespace usb
