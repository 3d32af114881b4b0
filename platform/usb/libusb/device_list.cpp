// Finding cameras on the bus: the listing for `orvcam devices` and the device `--camera usb[:...]` selects.
#include <algorithm>
#include <cstdio>

#include "platform/usb/libusb/libusb_backend.h"
#include "platform/usb/libusb/usb_camera.h"

namespace usb {
namespace {

// A libusb context and its device list, both let go at the end of the scope.
class DeviceList {
 public:
  // On failure the destructor still cleans up what was reached: if only the listing fails,
  // m_context stays set and is exited there.
  bool Start(std::string* error) {
    const int started = libusb_init(&m_context);
    if (started != LIBUSB_SUCCESS) {
      *error = std::string("starting libusb: ") + libusb_strerror(static_cast<libusb_error>(started));
      m_context = nullptr;
      return false;
    }
    // A negative count is a libusb error code, while zero is a valid empty list.
    const ssize_t count = libusb_get_device_list(m_context, &m_devices);
    if (count < 0) {
      *error = std::string("listing USB devices: ") + libusb_strerror(static_cast<libusb_error>(count));
      m_devices = nullptr;
      return false;
    }
    m_count = static_cast<size_t>(count);
    return true;
  }
  // The list goes before the context it came from, and the 1 also drops the list's reference on
  // each device. After ReleaseContext both pointers are null and nothing is done.
  ~DeviceList() {
    if (m_devices != nullptr) libusb_free_device_list(m_devices, 1);
    if (m_context != nullptr) libusb_exit(m_context);
  }
  size_t Count() const { return m_count; }
  // The pointer is borrowed from the list, so a caller that keeps it past the list must take its
  // own reference. `i` must be below Count().
  libusb_device* At(size_t i) const { return m_devices[i]; }
  // Hands the context to a backend: the list is freed here, the context no longer.
  libusb_context* ReleaseContext() {
    libusb_context* context = m_context;
    if (m_devices != nullptr) libusb_free_device_list(m_devices, 1);
    m_devices = nullptr;
    m_context = nullptr;
    return context;
  }

 private:
  libusb_context* m_context = nullptr;
  libusb_device** m_devices = nullptr;
  size_t m_count = 0;
};

// Decides what ListCameras shows: every product of kCameraVendorId, plus exact vendor and product
// pairs from `also`.
bool Served(const libusb_device_descriptor& d, const std::vector<VendorProduct>& also) {
  if (d.idVendor == kCameraVendorId) return true;
  return std::any_of(also.begin(), also.end(), [&](const VendorProduct& id) {
    return id.idVendor == d.idVendor && id.idProduct == d.idProduct;
  });
}

// The bus and address pair picks one attached device whatever its vendor, while a vidpid can match
// several. Reading the address needs no check, because ParseCameraSelection refuses a bus without
// one.
bool Selected(libusb_device* device, const libusb_device_descriptor& d, const CameraSelection& selection) {
  if (selection.bus)
    return libusb_get_bus_number(device) == *selection.bus &&
           libusb_get_device_address(device) == *selection.address;
  if (selection.vidpid)
    return d.idVendor == selection.vidpid->idVendor && d.idProduct == selection.vidpid->idProduct;
  return d.idVendor == kCameraVendorId;
}

// Opens the device briefly to tell whether it can be used, and whether a kernel driver holds interface 0.
void Probe(libusb_device* device, CameraListing* listing) {
  libusb_device_handle* handle = nullptr;
  const int opened = libusb_open(device, &handle);
  if (opened != LIBUSB_SUCCESS) {
    listing->problem = opened == LIBUSB_ERROR_ACCESS
                           ? std::string("permission denied: install the udev rule ") + kUdevRuleName
                           : libusb_strerror(static_cast<libusb_error>(opened));
    return;
  }
  listing->openable = true;
  // libusb answers 1 for a bound driver, 0 for none and a negative code on error, so an error
  // counts as not bound.
  listing->kernelDriverBound = libusb_kernel_driver_active(handle, 0) == 1;
  libusb_close(handle);
}

std::string SelectionText(const CameraSelection& selection) {
  // The longest text, the vendor one, takes 39 characters, so 64 bytes hold each of the three.
  char text[64];
  if (selection.bus)
    std::snprintf(text, sizeof text, "no USB device at bus %u address %u", *selection.bus,
                  *selection.address);
  else if (selection.vidpid)
    std::snprintf(text, sizeof text, "no USB device %04x:%04x is attached", selection.vidpid->idVendor,
                  selection.vidpid->idProduct);
  else
    std::snprintf(text, sizeof text, "no camera (USB vendor %04x) is attached", kCameraVendorId);
  return text;
}

// "usb-1-2.4": the bus number, then the ports from the root hub down.
std::string BusPath(libusb_device* device) {
  std::string path = "usb-" + std::to_string(libusb_get_bus_number(device));
  uint8_t ports[8];
  // The result is negative on error, and then the loop adds nothing and the path stays at "usb-1".
  // Ports 2 and 4 give "-2" and then ".4".
  const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
  for (int i = 0; i < depth; ++i) {
    path += i == 0 ? '-' : '.';
    path += std::to_string(ports[i]);
  }
  return path;
}

}  // namespace

// `cameras` keeps its old contents if libusb cannot start or list; after that it is replaced. A
// camera that cannot be opened is still listed, with Probe's reason in `problem`.
bool ListCameras(std::vector<CameraListing>* cameras, std::string* error,
                 const std::vector<VendorProduct>& also) {
  DeviceList list;
  if (!list.Start(error)) return false;
  cameras->clear();
  for (size_t i = 0; i < list.Count(); ++i) {
    libusb_device* device = list.At(i);
    libusb_device_descriptor d{};
    // A device whose descriptor cannot be read is passed over, so it does not fail the whole
    // listing.
    if (libusb_get_device_descriptor(device, &d) != LIBUSB_SUCCESS || !Served(d, also)) continue;
    CameraListing listing;
    listing.bus = libusb_get_bus_number(device);
    listing.address = libusb_get_device_address(device);
    listing.idVendor = d.idVendor;
    listing.idProduct = d.idProduct;
    listing.bcdDevice = d.bcdDevice;
    Probe(device, &listing);
    cameras->push_back(listing);
  }
  // Sorting by bus and then address makes the output independent of libusb's order: bus 1 address
  // 9 comes before bus 2 address 3.
  std::sort(cameras->begin(), cameras->end(), [](const CameraListing& a, const CameraListing& b) {
    return a.bus != b.bus ? a.bus < b.bus : a.address < b.address;
  });
  return true;
}

// Takes the first match in libusb's own order, which is not sorted as in ListCameras. If that
// device fails to open, the result is null and later matches are not tried.
std::unique_ptr<Backend> OpenCamera(const std::string& optionText, std::string* error,
                                    std::string* location) {
  CameraSelection selection;
  if (!ParseCameraSelection(optionText, &selection, error)) {
    *error = "--camera: " + *error;
    return nullptr;
  }
  DeviceList list;
  if (!list.Start(error)) return nullptr;
  for (size_t i = 0; i < list.Count(); ++i) {
    libusb_device* device = list.At(i);
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(device, &d) != LIBUSB_SUCCESS || !Selected(device, d, selection))
      continue;
    // Set before the open, so the caller has the path even when opening fails.
    if (location) *location = BusPath(device);
    // The device outlives the list through its own reference, taken before the list goes.
    libusb_ref_device(device);
    // This must come before Open, which takes over the context and exits it on failure too; left
    // in `list`, it would be exited twice.
    libusb_context* context = list.ReleaseContext();
    std::unique_ptr<Backend> backend = LibusbBackend::Open(context, device, error);
    libusb_unref_device(device);
    return backend;
  }
  *error = "finding the camera: " + SelectionText(selection);
  return nullptr;
}

}  // namespace usb
