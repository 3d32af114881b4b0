// Bringing the simulated camera up through the driver and the stream class, as an application would.
#include "camera_session.h"

#include <cstdio>

#include "driver/usb_vcap.h"
#include "platform/kernel/registry.h"
#include "sim/camera_options.h"

namespace orvcam_cli {
namespace {

// The driver is loaded once per process, as the system loads it once.
NTSTATUS LoadDriver() {
  // These statics are initialized in order on the first call; path must precede registryPath,
  // which points into it. A failed status is kept too, so later calls return it without retrying.
  static DRIVER_OBJECT driverObject{};
  static WCHAR path[] = u"orvcam";
  // Length leaves out the terminator and MaximumLength counts it: 12 and 14 bytes for the six
  // letters here.
  static UNICODE_STRING registryPath{sizeof(path) - sizeof(WCHAR), sizeof(path), path};
  static NTSTATUS status = DriverEntry(&driverObject, &registryPath);
  return status;
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

// The lowest byte is the first character: 0x56595559 gives "YUYV".
std::string FourCCText(unsigned long code) {
  if (code == 0) return "RGB24";
  std::string text;
  for (int i = 0; i < 4; ++i) text += static_cast<char>((code >> (8 * i)) & 0xFF);
  return text;
}

std::string StatusText(NTSTATUS status) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
  return std::string(NtStatusName(status)) + " (" + hex + ")";
}

bool CameraSession::Start(const CommandLine& line, long framesPerSecond, std::string* error) {
  sim::CameraConfig config;
  if (!sim::ParseCameraOptions(line.cameraOptions, &config, error)) {
    *error = "--camera: " + *error;
    return false;
  }
  // Applied after parsing, so it wins over a rate in the options; 0 counts as an override.
  if (framesPerSecond >= 0) config.framesPerSecond = static_cast<ULONG>(framesPerSecond);
  NTSTATUS status = LoadDriver();
  if (!NT_SUCCESS(status)) {
    *error = "the driver did not load: " + StatusText(status);
    return false;
  }
  m_camera = std::make_unique<sim::SimCamera>(config);
  m_device = std::make_unique<streamclass::CameraDevice>(m_camera.get());
  // Written before Arrive so that the settings are already in place when the device starts.
  for (const RegistrySetting& setting : line.registry)
    registry::SetDword(m_device->PhysicalDeviceObject(), Wide(setting.name), setting.value);
  status = m_device->Arrive();
  if (!NT_SUCCESS(status)) {
    *error = "the camera did not start: " + StatusText(status);
    return false;
  }
  if (m_device->StreamCount() == 0) {
    *error = "the camera reports no video stream";
    return false;
  }
  return true;
}

// Also cleans up after a Start that failed partway, hence the checks. The device holds a raw
// pointer to the camera and supplies the registry key object, so it departs, has its settings
// cleared and is destroyed before the camera.
CameraSession::~CameraSession() {
  if (m_device) {
    if (m_device->Arrived()) m_device->Depart();
    registry::Clear(m_device->PhysicalDeviceObject());
    m_device.reset();
  }
  m_camera.reset();
}

}  // namespace orvcam_cli
