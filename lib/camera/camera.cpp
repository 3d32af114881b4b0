// Opening a camera from its source description, and the helpers every source shares.
#include "camera.h"

#include <cstdio>
#include <cstdlib>

#include "include/orvcam/formats.h"
#include "platform/kernel/trace.h"
#include "sources.h"

namespace camera {
namespace {

struct SourceName {
  const char* name;
  SourceKind kind;
};

// Every source kind, by the name --camera gives it.
constexpr SourceName kSources[] = {
    {"sim", SourceKind::kSim},
    {"usb", SourceKind::kUsb},
};

std::string KnownSources() {
  std::string names;
  for (const SourceName& source : kSources)
    names += (names.empty() ? "" : ", ") + std::string(source.name) + "[:OPTIONS]";
  return names;
}

}  // namespace

// A camera that is no longer connected was unplugged (or lost its power): the program says so in words a
// user knows.
std::string StatusText(Status status) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
  const std::string meaning =
      status == STATUS_DEVICE_NOT_CONNECTED ? "the camera was unplugged" : NtStatusMeaning(status);
  return meaning + " (" + NtStatusName(status) + " " + hex + ")";
}

bool ParseSource(const std::string& text, SourceDescription* source, std::string* error) {
  const size_t colon = text.find(':');
  const std::string kind = text.substr(0, colon);
  for (const SourceName& known : kSources) {
    if (kind != known.name) continue;
    source->kind = known.kind;
    source->options = colon == std::string::npos ? "" : text.substr(colon + 1);
    return true;
  }
  *error = "unknown camera '" + kind + "' (available: " + KnownSources() + ")";
  return false;
}

void ShowDriverTrace() { trace::Enable(trace::Level::kWarning); }

void ShowUsbBackendReports() {
  if (std::getenv("ORVCAM_TRACE") == nullptr) trace::SetLevel(trace::kUsb, trace::Level::kWarning);
}

OpenResult Open(const SourceDescription& source, const OpenSettings& settings) {
  switch (source.kind) {
    case SourceKind::kSim:
      return OpenSimCamera(source.options, settings);
    case SourceKind::kUsb:
      return OpenUsbCamera(source.options, settings);
  }
  return {nullptr, "unknown camera kind", true};
}

bool StreamFormat::HasFrameHeader() const { return OrvFormatHasFrameHeader(fourcc); }

std::optional<Control> FindControl(const Camera& camera, std::string_view name) {
  for (Control& control : camera.Controls())
    if (control.name == name) return std::move(control);
  return std::nullopt;
}

Status GetControl(Camera& camera, std::string_view name, int32_t* value) {
  std::optional<Control> control = FindControl(camera, name);
  return control ? camera.GetControl(control->id, value) : STATUS_NOT_FOUND;
}

Status SetControl(Camera& camera, std::string_view name, int32_t value) {
  std::optional<Control> control = FindControl(camera, name);
  return control ? camera.SetControl(control->id, value) : STATUS_NOT_FOUND;
}

}  // namespace camera
