// The camera as the program sees it: one abstract class that every camera source implements (the simulated
// camera, and a real one on the USB bus). A camera is opened from its source description, the text of
// --camera; each open camera is its own object, so several can be open in one process.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "include/orvcam/guid.h"
#include "include/orvcam/status.h"

// A camera's state of the driver's image-processing module (opaque here).
struct IspContext;

namespace camera {

// The result of a camera call: a status code of include/orvcam/status.h.
using Status = int32_t;

// A status for messages: "no format matches (STATUS_NO_MATCH 0xC0000272)".
std::string StatusText(Status status);

// ---- Opening ----

// The kinds of camera source.
enum class SourceKind {
  kSim,  // the built-in simulated camera
  kUsb,  // a camera on the USB bus, through libusb
};

// A parsed source description: "sim", "sim:OPTIONS", "usb" or "usb:OPTIONS".
struct SourceDescription {
  SourceKind kind = SourceKind::kSim;
  std::string options;  // after the kind's colon; the source parses it when it opens
};

// Parses the text of --camera against the table of source kinds: an unknown kind is refused with a message
// naming the kinds there are.
bool ParseSource(const std::string& text, SourceDescription* source, std::string* error);

// The kinds' names in the table's order, by index from 0; null past the last.
const char* SourceKindNameAt(size_t index);

// A driver setting stored in the device's registry key before the device starts.
struct RegistrySetting {
  std::string name;
  uint32_t value = 0;
};

// Parses the driver's settings as --registry gives them: "NAME=VALUE,..." with the names UseBulkMode,
// PropertySetsID, DisableRGBSupport and DisableZoom, each value a 32-bit word (decimal, or hex after 0x).
// False with the mistake in `error`.
bool ParseRegistrySettings(const std::string& text, std::vector<RegistrySetting>* settings,
                           std::string* error);

struct OpenSettings {
  std::vector<RegistrySetting> registry;
  std::optional<uint32_t> framesPerSecond;  // overrides the source's pacing where it has one (sim)
};

// ---- What a camera reports ----

// The identity the camera reports; -1 where it did not answer.
struct CameraInfo {
  int64_t usbId = -1;  // vendor id << 16 | product id
  int64_t firmwareRevision = -1;
  int64_t hardwareRevision = -1;
  int64_t sensorMaker = -1;
  int64_t sensorModel = -1;
  int64_t sensorWidth = 0;
  int64_t sensorHeight = 0;
  int64_t memoryInfo[2] = {-1, -1};
  // The streaming settings: read with this status; 0 in use is bulk, else the isochronous setting.
  Status transferStatus = STATUS_UNSUCCESSFUL;
  int64_t transferInUse = 0;
  int64_t isochronousSettings = 0;  // settings 1..N are isochronous
};

// One stream format the camera offers: bitmap compression (0 for RGB24), size, bits per pixel, and the
// application buffer each frame gets.
struct StreamFormat {
  uint32_t fourcc = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitCount = 0;
  uint32_t sampleSize = 0;
  // Frame intervals in 100 ns units, as the format advertises them; 0 when it gives none.
  int64_t minFrameInterval = 0;
  int64_t maxFrameInterval = 0;
  int64_t defaultFrameInterval = 0;

  // Frames of this format begin with the 12-byte frame header.
  bool HasFrameHeader() const;
  bool SameAs(uint32_t code, int32_t w, int32_t h) const {
    return fourcc == code && width == w && height == h;
  }
};

// A property item: the set it belongs to and its id in that set.
struct ControlId {
  GUID set{};
  uint32_t item = 0;
};

struct ControlRange {
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t step = 0;
};

struct Control {
  std::string name;     // "red-gain"; unnamed items are "<set name>-<id>"
  std::string setName;  // "vendor", "camera", "procamp", ...
  ControlId id;
  bool readable = false;
  bool writable = false;
  bool numeric = true;  // false for records read as bytes (descriptors, the vendor-request pass-through)
  std::optional<ControlRange> range;
  std::optional<int32_t> defaultValue;
};

// One frame as the application received it.
struct Frame {
  std::vector<uint8_t> data;              // the application buffer: the open format's sample size
  uint32_t bytes = 0;                     // the part the driver filled
  uint64_t sequence = 0;                  // 1 for the first frame read after the stream started
  std::chrono::nanoseconds timestamp{0};  // when it was received, from the start of the stream
  bool hasHeader = false;                 // begins with the 12-byte frame header (known from the format)
  bool still = false;                     // a still frame
};

// The stream's counts since it started.
struct StreamCounts {
  int64_t delivered = 0;
  int64_t dropped = 0;
};

// ---- The camera ----

class Camera {
 public:
  virtual ~Camera() = default;

  virtual CameraInfo Info() = 0;
  virtual std::vector<StreamFormat> Formats() const = 0;
  // Where the camera is: its serial number, or without one its bus path ("sim" for the simulated camera);
  // with the USB id it names the camera's settings profile.
  virtual std::string Location() const { return ""; }

  // Controls: the items of every property set the camera reported, in its order.
  virtual std::vector<Control> Controls() const = 0;
  virtual Status GetControl(const ControlId& id, int32_t* value) = 0;
  // A record item's bytes after its property header.
  virtual Status GetControlRecord(const ControlId& id, std::vector<uint8_t>* bytes) = 0;
  virtual Status SetControl(const ControlId& id, int32_t value) = 0;

  // The stream: configure a format (negotiated and opened, not yet running), start, read, stop (stops and
  // closes). One stream at a time; controls set between configure and start apply to that format.
  virtual Status ConfigureStream(const StreamFormat& format) = 0;
  virtual Status StartStream() = 0;
  // Waits at most `timeoutMs` for the next frame: STATUS_CANCELLED when none came in time. The frame's
  // buffer is reused: pass the same Frame again and buffers cycle without being allocated.
  virtual Status ReadFrame(Frame* frame, uint32_t timeoutMs) = 0;
  virtual Status StopStream() = 0;
  virtual Status Counts(StreamCounts* counts) = 0;

  // Asks for a still of `frames` frames on the running stream; the frames read afterwards carry `still`.
  virtual Status TriggerStill(uint32_t frames) = 0;
  // Called before StartStream when stills will be asked for: a source that tells stills of formats without
  // a frame header by counting frames reads them one at a time, so no ordinary frame is taken for one.
  virtual void PrepareForStills() {}

  // Stops the stream and lets the device go; the destructor does it too.
  virtual void Close() = 0;

  // The camera's own image-processing state: what its image controls set and what its frames are turned
  // into pictures with (FrameToRgb), so that two cameras never see each other's settings. Null for a camera
  // without one (not started, or gone).
  virtual IspContext* ImageProcessing() const { return nullptr; }
  // ---- A reader on a thread of its own ----
  // ReadFrame may wait on one thread while another thread makes the other calls, one at a time, except
  // ConfigureStream, StartStream, StopStream and Close, which wait until no ReadFrame runs. CancelReads ends
  // that wait: the ReadFrame waiting, and every one after it until the stream is configured again, returns
  // at once without a frame.
  virtual void CancelReads() = 0;
};

// What opening a camera gave: the camera, or null with a message. `badDescription` tells a description the
// source refused (a usage error) from a camera that did not start.
struct OpenResult {
  std::unique_ptr<Camera> camera;
  std::string error;
  bool badDescription = false;
  // For callers that answer with a code: no camera of that description is there, and the driver's status
  // behind a camera that did not start (STATUS_UNSUCCESSFUL when the cause was not the driver's).
  bool notFound = false;
  Status status = STATUS_UNSUCCESSFUL;
};

// Opens the camera a source description names.
OpenResult Open(const SourceDescription& source, const OpenSettings& settings);

// ---- Cameras on the USB bus ----

// One attached USB device the driver can serve, as `orvcam devices` lists it.
struct UsbDevice {
  uint8_t bus = 0;
  uint8_t address = 0;
  uint16_t idVendor = 0;
  uint16_t idProduct = 0;
  uint16_t bcdDevice = 0;
  bool openable = false;
  bool kernelDriverBound = false;  // detached while orvcam uses the camera, attached again after
  std::string problem;             // why it cannot be opened; empty when it can
};

// ---- Every camera there is ----

// One camera a source kind can open, as a listing shows it.
struct ListedCamera {
  SourceKind kind = SourceKind::kSim;
  std::string source;  // the description that opens it: "sim", "usb:bus=1,address=5"
  std::string name;    // for people: "simulated camera", "USB camera F1E0:2201 at 1-5"
  UsbDevice device;    // its USB identity, and for a USB camera its place and whether it can be opened
};

// What listing gave: the cameras, and for a kind that could not list its own, a message (the cameras of the
// other kinds are still there). `badDescription` as for OpenResult.
struct CameraListing {
  bool listed = false;  // every kind asked for listed its cameras
  std::vector<ListedCamera> cameras;
  std::string error;
  bool badDescription = false;
};

// Lists the cameras of the kind `source` names, its options narrowing or widening the list as that kind
// takes them (usb:vidpid=VVVV:PPPP adds the devices of that USB identity); every kind's when `source` is
// null.
CameraListing ListCameras(const SourceDescription* source);

// Shows the driver's trace on standard error: errors and warnings of every part (the -v of the program),
// on top of whatever ORVCAM_TRACE already asked for.
void ShowDriverTrace();
// Shows what the USB backend reports on standard error (an unplug, a refused setting, transfers that fail),
// errors and warnings, unless ORVCAM_TRACE chose the trace itself. A program calls it; a plugin leaves the
// trace to its host.
void ShowUsbBackendReports();

// ---- By name ----
std::optional<Control> FindControl(const Camera& camera, std::string_view name);
// STATUS_NOT_FOUND when the camera has no control of that name.
Status GetControl(Camera& camera, std::string_view name, int32_t* value);
Status SetControl(Camera& camera, std::string_view name, int32_t value);

}  // namespace camera
