// Opening a camera from its source description, and the helpers every source shares.
#include "camera.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "include/orvcam/formats.h"
#include "platform/kernel/trace.h"
#include "sources.h"

namespace camera {
namespace {

using OpenFunction = OpenResult (*)(const std::string& options, const OpenSettings& settings);
using ListFunction = CameraListing (*)(const std::string& options);

// Every source kind: the name --camera gives it, and how a camera of the kind is opened and listed. A new
// kind is one line here.
struct SourceKindEntry {
  const char* name;
  SourceKind kind;
  OpenFunction open;
  ListFunction list;
};

constexpr SourceKindEntry kSources[] = {
    {"sim", SourceKind::kSim, OpenSimCamera, ListSimCameras},
    {"usb", SourceKind::kUsb, OpenUsbCamera, ListUsbCameras},
};

const SourceKindEntry* FindKind(SourceKind kind) {
  for (const SourceKindEntry& entry : kSources)
    if (entry.kind == kind) return &entry;
  return nullptr;
}

std::string KnownSources() {
  std::string names;
  for (const SourceKindEntry& source : kSources)
    names += (names.empty() ? "" : ", ") + std::string(source.name) + "[:OPTIONS]";
  return names;
}

// One kind's cameras added to the listing; its failure is kept, the other kinds still list.
void ListKind(const SourceKindEntry& entry, const std::string& options, CameraListing* listing) {
  CameraListing kind = entry.list(options);
  for (ListedCamera& camera : kind.cameras) listing->cameras.push_back(std::move(camera));
  if (kind.listed) return;
  listing->listed = false;
  listing->badDescription = listing->badDescription || kind.badDescription;
  if (listing->error.empty()) listing->error = kind.error;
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
  for (const SourceKindEntry& known : kSources) {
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

const char* SourceKindNameAt(size_t index) {
  return index < std::size(kSources) ? kSources[index].name : nullptr;
}

OpenResult Open(const SourceDescription& source, const OpenSettings& settings) {
  const SourceKindEntry* entry = FindKind(source.kind);
  if (!entry) return {nullptr, "unknown camera kind", true};
  return entry->open(source.options, settings);
}

CameraListing ListCameras(const SourceDescription* source) {
  CameraListing listing;
  listing.listed = true;
  for (const SourceKindEntry& entry : kSources)
    if (!source || entry.kind == source->kind) ListKind(entry, source ? source->options : "", &listing);
  return listing;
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
