// A camera on the USB bus as a camera source: libusb's backend for the device the options select, driven
// through the driver like the simulated camera. Without libusb at build time the source is there but says
// so when asked for.
#include "sources.h"

#ifdef ORVCAM_WITH_LIBUSB
#include "driver_camera.h"
#include "platform/usb/libusb/usb_camera.h"
#endif

namespace camera {

#ifdef ORVCAM_WITH_LIBUSB

namespace {

std::string SelectionText(const std::string& options) { return options.empty() ? "usb" : "usb:" + options; }

}  // namespace

OpenResult OpenUsbCamera(const std::string& options, const OpenSettings& settings) {
  usb::CameraSelection selection;
  std::string error;
  if (!usb::ParseCameraSelection(SelectionText(options), &selection, &error))
    return {nullptr, "--camera: " + error, true};
  std::string location;
  std::unique_ptr<usb::Backend> backend = usb::OpenCamera(SelectionText(options), &error, &location);
  if (!backend) return {nullptr, error, false};
  auto camera = std::make_unique<DriverCamera>(std::move(backend));
  // Settings kept by `set` belong to the camera in this port.
  camera->SetLocation(location);
  if (!camera->Start(settings.registry, &error)) return {nullptr, error, false};
  return {std::move(camera), "", false};
}

UsbListing ListUsbDevices(const SourceDescription& source) {
  UsbListing listing;
  std::vector<usb::VendorProduct> also;
  if (source.kind == SourceKind::kUsb) {
    usb::CameraSelection selection;
    if (!usb::ParseCameraSelection(SelectionText(source.options), &selection, &listing.error)) {
      listing.error = "--camera: " + listing.error;
      listing.badDescription = true;
      return listing;
    }
    if (selection.vidpid) also.push_back(*selection.vidpid);
  }
  std::vector<usb::CameraListing> cameras;
  if (!usb::ListCameras(&cameras, &listing.error, also)) return listing;
  for (const usb::CameraListing& camera : cameras)
    listing.devices.push_back({camera.bus, camera.address, camera.idVendor, camera.idProduct,
                               camera.bcdDevice, camera.openable, camera.kernelDriverBound, camera.problem});
  listing.listed = true;
  return listing;
}

#else

namespace {
constexpr char kNoLibusb[] = "this orvcam was built without libusb-1.0: it reaches no camera on the USB bus";
}  // namespace

OpenResult OpenUsbCamera(const std::string&, const OpenSettings&) { return {nullptr, kNoLibusb, false}; }

UsbListing ListUsbDevices(const SourceDescription&) { return {false, {}, kNoLibusb, false}; }

#endif

}  // namespace camera
