// A camera on the USB bus as a camera source: libusb's backend for the device the options select, driven
// through the driver like the simulated camera. Without libusb at build time the source is there but says
// so when asked for.
#include <cstdio>

#include "sources.h"

#ifdef ORVCAM_WITH_LIBUSB
#include "driver_camera.h"
#include "platform/usb/libusb/usb_camera.h"
#endif

namespace camera {

#ifdef ORVCAM_WITH_LIBUSB

namespace {

std::string SelectionText(const std::string& options) { return options.empty() ? "usb" : "usb:" + options; }

// A selection that matches none of the listed devices names no camera there is.
bool NothingMatches(const usb::CameraSelection& selection) {
  std::vector<usb::VendorProduct> also;
  if (selection.vidpid) also.push_back(*selection.vidpid);
  std::vector<usb::CameraListing> cameras;
  std::string error;
  if (!usb::ListCameras(&cameras, &error, also)) return false;
  for (const usb::CameraListing& camera : cameras) {
    const bool identity = !selection.vidpid || (camera.idVendor == selection.vidpid->idVendor &&
                                                camera.idProduct == selection.vidpid->idProduct);
    const bool place =
        !selection.bus || (camera.bus == *selection.bus && camera.address == selection.address);
    if (identity && place) return false;
  }
  return true;
}

}  // namespace

OpenResult OpenUsbCamera(const std::string& options, const OpenSettings& settings) {
  usb::CameraSelection selection;
  OpenResult result;
  if (!usb::ParseCameraSelection(SelectionText(options), &selection, &result.error)) {
    result.error = "--camera: " + result.error;
    result.badDescription = true;
    return result;
  }
  std::string location;
  std::unique_ptr<usb::Backend> backend = usb::OpenCamera(SelectionText(options), &result.error, &location);
  if (!backend) {
    result.notFound = NothingMatches(selection);
    return result;
  }
  auto camera = std::make_unique<DriverCamera>(std::move(backend));
  // Settings kept by `set` belong to the camera in this port.
  camera->SetLocation(location);
  if (!camera->Start(settings.registry, &result.error, &result.status)) return result;
  result.camera = std::move(camera);
  result.status = STATUS_SUCCESS;
  return result;
}

namespace {

// A USB device as a camera: with the description that opens it where it is.
ListedCamera AsCamera(const usb::CameraListing& found) {
  const UsbDevice device{found.bus,       found.address,  found.idVendor,          found.idProduct,
                         found.bcdDevice, found.openable, found.kernelDriverBound, found.problem};
  char text[96];
  std::snprintf(text, sizeof text, "USB camera %04X:%04X at %u-%u", device.idVendor, device.idProduct,
                device.bus, device.address);
  ListedCamera camera;
  camera.kind = SourceKind::kUsb;
  camera.source = "usb:bus=" + std::to_string(device.bus) + ",address=" + std::to_string(device.address);
  camera.name = text;
  camera.device = device;
  return camera;
}

}  // namespace

// The USB devices of the camera's vendor, and those of the identity `options` names by vidpid=.
CameraListing ListUsbCameras(const std::string& options) {
  CameraListing listing;
  std::vector<usb::VendorProduct> also;
  usb::CameraSelection selection;
  if (!usb::ParseCameraSelection(SelectionText(options), &selection, &listing.error)) {
    listing.error = "--camera: " + listing.error;
    listing.badDescription = true;
    return listing;
  }
  if (selection.vidpid) also.push_back(*selection.vidpid);
  std::vector<usb::CameraListing> found;
  if (!usb::ListCameras(&found, &listing.error, also)) return listing;
  for (const usb::CameraListing& device : found) listing.cameras.push_back(AsCamera(device));
  listing.listed = true;
  return listing;
}

#else

namespace {
constexpr char kNoLibusb[] = "this orvcam was built without libusb-1.0: it reaches no camera on the USB bus";
}  // namespace

OpenResult OpenUsbCamera(const std::string&, const OpenSettings&) {
  OpenResult result;
  result.error = kNoLibusb;
  result.status = STATUS_NOT_SUPPORTED;
  return result;
}

CameraListing ListUsbCameras(const std::string&) { return {false, {}, kNoLibusb, false}; }

#endif

}  // namespace camera
