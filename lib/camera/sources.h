// The camera sources behind camera::Open and camera::ListCameras, two functions each: one opens a camera of
// the kind, one lists the cameras of the kind there are. Each parses its own options.
#pragma once

#include <string>

#include "camera.h"

namespace camera {

// The built-in simulated camera, driven through the driver as a USB camera would be; `options` are the
// comma-separated key=value pairs after "sim:".
OpenResult OpenSimCamera(const std::string& options, const OpenSettings& settings);
// The one simulated camera, with the USB identity its options give it.
CameraListing ListSimCameras(const std::string& options);

// A camera on the USB bus through libusb; `options` are those after "usb:" (vidpid=VVVV:PPPP or
// bus=B,address=A), empty for the first camera found. The settings' frame rate does not apply: a real camera
// sends at its own rate.
OpenResult OpenUsbCamera(const std::string& options, const OpenSettings& settings);
// Every USB device of the camera's vendor, and those of the identity a vidpid= option names.
CameraListing ListUsbCameras(const std::string& options);

}  // namespace camera
