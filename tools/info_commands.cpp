// The commands that describe the camera: info, formats, controls, get and set.
#include <cstdint>
#include <cstdio>
#include <optional>

#include "commands.h"
#include "messages.h"

namespace orvcam_cli {
namespace {

// The streaming settings: the transfer interface in use (0: bulk) and the largest isochronous setting.
std::string InterfaceSettings(const camera::CameraInfo& info) {
  if (!NT_SUCCESS(info.transferStatus)) return "unknown (" + camera::StatusText(info.transferStatus) + ")";
  const std::string inUse =
      info.transferInUse == 0 ? "bulk" : "isochronous setting " + std::to_string(info.transferInUse);
  return "isochronous settings 1.." + std::to_string(info.isochronousSettings) + ", streams on " + inUse;
}

// The formats' names, each once, in the camera's order.
std::string FormatNames(const std::vector<camera::StreamFormat>& formats) {
  std::string names;
  for (const camera::StreamFormat& format : formats) {
    std::string name = FourCCText(format.fourcc);
    if (names.find(name) == std::string::npos) names += (names.empty() ? "" : " ") + name;
  }
  return names;
}

std::string AccessText(const camera::Control& control) {
  if (control.readable && control.writable) return "rw";
  return control.readable ? "r" : "w";
}

std::string RangeText(const camera::Control& control) {
  if (!control.range) return "-";
  return std::to_string(control.range->minimum) + ".." + std::to_string(control.range->maximum) + " step " +
         std::to_string(control.range->step);
}

std::string ValueText(camera::Camera& camera, const camera::Control& control) {
  if (!control.numeric) return "(record)";
  if (!control.readable) return "-";
  int32_t value = 0;
  const camera::Status status = camera.GetControl(control.id, &value);
  return NT_SUCCESS(status) ? std::to_string(value) : std::string(NtStatusName(status));
}

void PrintRecord(const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) std::printf("%02X%s", bytes[i], (i % 16 == 15) ? "\n" : " ");
  std::printf("\n");
}

std::optional<camera::Control> NamedControl(camera::Camera& camera, const std::string& name) {
  std::optional<camera::Control> control = camera::FindControl(camera, name);
  if (!control) Fail("no control named '" + name + "' (see: orvcam controls)");
  return control;
}

}  // namespace

int RunInfo(camera::Camera& camera, const CommandLine&) {
  const camera::CameraInfo info = camera.Info();
  const unsigned long id = static_cast<unsigned long>(info.usbId) & 0xFFFFFFFFul;
  std::printf("usb id            %04lX:%04lX\n", id >> 16, id & 0xFFFF);
  std::printf("firmware revision 0x%04lX\n", static_cast<unsigned long>(info.firmwareRevision) & 0xFFFF);
  std::printf("hardware revision 0x%06lX\n", static_cast<unsigned long>(info.hardwareRevision) & 0xFFFFFFul);
  std::printf("sensor            maker %lld, model %lld, %lldx%lld\n",
              static_cast<long long>(info.sensorMaker), static_cast<long long>(info.sensorModel),
              static_cast<long long>(info.sensorWidth), static_cast<long long>(info.sensorHeight));
  std::printf("memory info       %lld, %lld\n", static_cast<long long>(info.memoryInfo[0]),
              static_cast<long long>(info.memoryInfo[1]));
  std::printf("formats           %s\n", FormatNames(camera.Formats()).c_str());
  std::printf("interface         %s\n", InterfaceSettings(info).c_str());
  return 0;
}

int RunFormats(camera::Camera& camera, const CommandLine&) {
  for (const camera::StreamFormat& format : camera.Formats())
    std::printf("%-5s %ldx%ld %u %lu\n", FourCCText(format.fourcc).c_str(), static_cast<long>(format.width),
                static_cast<long>(format.height), static_cast<unsigned>(format.bitCount),
                static_cast<unsigned long>(format.sampleSize));
  return 0;
}

int RunControls(camera::Camera& camera, const CommandLine&) {
  std::printf("%-20s %-12s %-6s %-18s %-8s %s\n", "NAME", "SET", "ACCESS", "RANGE", "DEFAULT", "VALUE");
  for (const camera::Control& control : camera.Controls()) {
    const std::string byDefault = control.defaultValue ? std::to_string(*control.defaultValue) : "-";
    std::printf("%-20s %-12s %-6s %-18s %-8s %s\n", control.name.c_str(), control.setName.c_str(),
                AccessText(control).c_str(), RangeText(control).c_str(), byDefault.c_str(),
                ValueText(camera, control).c_str());
  }
  return 0;
}

int RunGet(camera::Camera& camera, const CommandLine& line) {
  std::optional<camera::Control> control = NamedControl(camera, line.arguments[0]);
  if (!control) return kExitFailure;
  if (!control->readable) return Fail("'" + control->name + "' cannot be read");
  const std::string step = "reading '" + control->name + "'";
  if (!control->numeric) {
    std::vector<uint8_t> bytes;
    const camera::Status status = camera.GetControlRecord(control->id, &bytes);
    if (!NT_SUCCESS(status)) return Fail(step, status);
    PrintRecord(bytes);
    return 0;
  }
  int32_t value = 0;
  const camera::Status status = camera.GetControl(control->id, &value);
  if (!NT_SUCCESS(status)) return Fail(step, status);
  std::printf("%ld\n", static_cast<long>(value));
  return 0;
}

int RunSet(camera::Camera& camera, const CommandLine& line) {
  std::optional<camera::Control> control = NamedControl(camera, line.arguments[0]);
  if (!control) return kExitFailure;
  if (!control->writable || !control->numeric) return Fail("'" + control->name + "' cannot be set");
  long value = 0;
  std::string error;
  if (!ParseInteger(line.arguments[1], &value, &error)) return UsageError(control->name + ": " + error);
  if (value < INT32_MIN || value > INT32_MAX) return UsageError(control->name + ": needs a 32-bit number");
  camera::Status status = camera.SetControl(control->id, static_cast<int32_t>(value));
  if (!NT_SUCCESS(status)) return Fail("setting '" + control->name + "'", status);
  int32_t now = static_cast<int32_t>(value);
  if (control->readable) camera.GetControl(control->id, &now);
  std::printf("%s = %ld\n", control->name.c_str(), static_cast<long>(now));
  return 0;
}

}  // namespace orvcam_cli
