// The commands that describe the camera: info, formats, controls, get and set.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "control_catalog.h"
#include "controls/hy_ctrl.h"

namespace orvcam_cli {
namespace {

// A numeric control's value, or a failure message.
bool ReadNamed(CameraSession& session, const char* name, long* value) {
  std::vector<ControlInfo> controls = ListControls(session.Device());
  const ControlInfo* control = FindControl(controls, name);
  return control && NT_SUCCESS(ReadControl(session.Device(), *control, value));
}

// The device-information item answers for the selector written to it first.
long DeviceInfo(CameraSession& session, long selector) {
  std::vector<ControlInfo> controls = ListControls(session.Device());
  const ControlInfo* control = FindControl(controls, "device-info");
  long value = -1;
  if (control && NT_SUCCESS(WriteControl(session.Device(), *control, selector)))
    ReadControl(session.Device(), *control, &value);
  return value;
}

// The streaming settings: the transfer interface in use (0: bulk) and the largest isochronous setting.
std::string InterfaceSettings(CameraSession& session) {
  ORVCAM_PROPERTY_S record{};
  NTSTATUS status = session.Device().GetProperty(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_TRANSFER_INTERFACE,
                                                 &record, sizeof record);
  if (!NT_SUCCESS(status)) return "unknown (" + StatusText(status) + ")";
  const std::string inUse =
      record.Value == 0 ? "bulk" : "isochronous setting " + std::to_string(record.Value);
  return "isochronous settings 1.." + std::to_string(static_cast<LONG>(record.Capabilities)) +
         ", streams on " + inUse;
}

std::string FormatFlags(CameraSession& session) {
  std::string names;
  for (const KSDATARANGE* range : session.Device().Formats()) {
    const auto* video = reinterpret_cast<const KS_DATARANGE_VIDEO*>(range);
    std::string name = FourCCText(video->VideoInfoHeader.bmiHeader.biCompression);
    if (names.find(name) == std::string::npos) names += (names.empty() ? "" : " ") + name;
  }
  return names;
}

}  // namespace

int Fail(const std::string& message) {
  std::fprintf(stderr, "orvcam: %s\n", message.c_str());
  return 1;
}

int RunInfo(CameraSession& session) {
  const unsigned long id = static_cast<unsigned long>(DeviceInfo(session, 2)) & 0xFFFFFFFFul;
  long maxResolution = 0;
  ReadNamed(session, "max-resolution", &maxResolution);
  std::printf("usb id            %04lX:%04lX\n", id >> 16, id & 0xFFFF);
  std::printf("firmware revision 0x%04lX\n", static_cast<unsigned long>(DeviceInfo(session, 0)) & 0xFFFF);
  std::printf("hardware revision 0x%06lX\n", static_cast<unsigned long>(DeviceInfo(session, 1)) & 0xFFFFFFul);
  std::printf("sensor            maker %ld, model %ld, %ldx%ld\n", DeviceInfo(session, 4),
              DeviceInfo(session, 5), maxResolution & 0xFFFF, (maxResolution >> 16) & 0xFFFF);
  std::printf("memory info       %ld, %ld\n", DeviceInfo(session, 6), DeviceInfo(session, 7));
  std::printf("formats           %s\n", FormatFlags(session).c_str());
  std::printf("interface         %s\n", InterfaceSettings(session).c_str());
  return 0;
}

int RunFormats(CameraSession& session) {
  for (const KSDATARANGE* range : session.Device().Formats()) {
    const auto* video = reinterpret_cast<const KS_DATARANGE_VIDEO*>(range);
    const KS_BITMAPINFOHEADER& bitmap = video->VideoInfoHeader.bmiHeader;
    std::printf("%-5s %ldx%ld %u %lu\n", FourCCText(bitmap.biCompression).c_str(),
                static_cast<long>(bitmap.biWidth), static_cast<long>(bitmap.biHeight), bitmap.biBitCount,
                static_cast<unsigned long>(range->SampleSize));
  }
  return 0;
}

int RunControls(CameraSession& session) {
  std::printf("%-20s %-12s %-6s %-18s %-8s %s\n", "NAME", "SET", "ACCESS", "RANGE", "DEFAULT", "VALUE");
  for (const ControlInfo& control : ListControls(session.Device())) {
    const bool get = control.item->GetPropertyHandler != nullptr;
    const bool set = control.item->SetPropertyHandler != nullptr;
    std::string value = "-";
    long current = 0;
    if (get && control.numeric) {
      NTSTATUS status = ReadControl(session.Device(), control, &current);
      value = NT_SUCCESS(status) ? std::to_string(current) : std::string(NtStatusName(status));
    } else if (!control.numeric) {
      value = "(record)";
    }
    std::string range = RangeText(control), byDefault = DefaultText(control);
    std::printf("%-20s %-12s %-6s %-18s %-8s %s\n", control.name.c_str(), control.setName.c_str(),
                get && set ? "rw"
                : get      ? "r"
                           : "w",
                range.empty() ? "-" : range.c_str(), byDefault.empty() ? "-" : byDefault.c_str(),
                value.c_str());
  }
  return 0;
}

int RunGet(CameraSession& session, const CommandLine& line) {
  std::vector<ControlInfo> controls = ListControls(session.Device());
  const ControlInfo* control = FindControl(controls, line.arguments[0]);
  if (!control) return Fail("no control named '" + line.arguments[0] + "' (see: orvcam controls)");
  if (!control->item->GetPropertyHandler) return Fail("'" + control->name + "' cannot be read");
  long value = 0;
  std::vector<UCHAR> bytes;
  NTSTATUS status = ReadControl(session.Device(), *control, &value, &bytes);
  if (!NT_SUCCESS(status)) return Fail("reading '" + control->name + "' failed: " + StatusText(status));
  if (control->numeric) {
    std::printf("%ld\n", value);
  } else {
    for (size_t i = 0; i < bytes.size(); ++i) std::printf("%02X%s", bytes[i], (i % 16 == 15) ? "\n" : " ");
    std::printf("\n");
  }
  return 0;
}

int RunSet(CameraSession& session, const CommandLine& line) {
  std::vector<ControlInfo> controls = ListControls(session.Device());
  const ControlInfo* control = FindControl(controls, line.arguments[0]);
  if (!control) return Fail("no control named '" + line.arguments[0] + "' (see: orvcam controls)");
  if (!control->item->SetPropertyHandler || !control->numeric)
    return Fail("'" + control->name + "' cannot be set");
  long value = 0;
  std::string error;
  if (!ParseInteger(line.arguments[1], &value, &error)) return Fail(control->name + ": " + error);
  NTSTATUS status = WriteControl(session.Device(), *control, value);
  if (!NT_SUCCESS(status)) return Fail("setting '" + control->name + "' failed: " + StatusText(status));
  long now = value;
  if (control->item->GetPropertyHandler) ReadControl(session.Device(), *control, &now);
  std::printf("%s = %ld\n", control->name.c_str(), now);
  return 0;
}

}  // namespace orvcam_cli
