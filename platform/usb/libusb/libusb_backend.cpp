// Opening, control transfers, alternate settings and the event thread of the libusb backend.
#include "platform/usb/libusb/libusb_backend.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/kernel/trace.h"
#include "platform/usb/libusb/usb_camera.h"

namespace usb {
namespace {

// Transfers kept in flight on each pipe. Isochronous: 8 transfers of 32 packets keep 256 packets queued at
// the host controller, 32 ms of a high-speed endpoint (8 packets per millisecond), so an event thread held up
// for a few milliseconds loses nothing. Bulk: one packet per transfer, which keeps each packet's boundary (a
// zero-length packet ends a frame), 32 in flight. Interrupt: one report at a time.
constexpr int kIsoTransfers = 8;
constexpr int kIsoPacketsPerTransfer = 32;
constexpr int kBulkTransfers = 32;
constexpr int kInterruptTransfers = 1;
// Packets held for a reader that fell behind: about four 640x480 raw frames at 1023 bytes a packet.
constexpr size_t kMaxQueuedDataPackets = 1200;
constexpr size_t kMaxQueuedReports = 64;

// A control request that the device does not answer within this time fails with kTimeout.
constexpr unsigned kControlTimeoutMs = 1000;
// A data read with no packet for this long returns kTimeout; the library's pump then reads again.
constexpr ULONG kDataReadTimeoutMs = 1000;
// How long the event thread waits in libusb before it looks at its stop flag.
constexpr int kEventWaitUs = 100 * 1000;

// Bytes per packet of an endpoint: wMaxPacketSize bits 10..0, times 1 + the extra transactions of
// bits 12..11.
ULONG PacketBytes(uint16_t wMaxPacketSize) {
  return static_cast<ULONG>(wMaxPacketSize & 0x7FF) * (1u + ((wMaxPacketSize >> 11) & 3u));
}

PipeLayout LayoutOf(const libusb_endpoint_descriptor& endpoint) {
  PipeLayout layout;
  layout.endpoint = endpoint.bEndpointAddress;
  layout.transferType = endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
  layout.packetSize = PacketBytes(endpoint.wMaxPacketSize);
  switch (layout.transferType) {
    case USB_ENDPOINT_TYPE_ISOCHRONOUS:
      layout.transfers = kIsoTransfers;
      layout.packetsPerTransfer = kIsoPacketsPerTransfer;
      layout.maxQueuedPackets = kMaxQueuedDataPackets;
      break;
    case USB_ENDPOINT_TYPE_BULK:
      layout.transfers = kBulkTransfers;
      layout.maxQueuedPackets = kMaxQueuedDataPackets;
      break;
    default:
      layout.transfers = kInterruptTransfers;
      layout.maxQueuedPackets = kMaxQueuedReports;
      break;
  }
  return layout;
}

std::string LibusbText(int error) { return libusb_strerror(static_cast<libusb_error>(error)); }

}  // namespace

LibusbBackend::LibusbBackend(libusb_context* context, libusb_device_handle* handle)
    : m_context(context),
      m_handle(handle),
      m_data(handle, &m_gone, [this] { MarkGone("a data transfer ended with no device"); }),
      m_interrupt(handle, &m_gone, [this] { MarkGone("an interrupt transfer ended with no device"); }) {}

std::unique_ptr<LibusbBackend> LibusbBackend::Open(libusb_context* context, libusb_device* device,
                                                   std::string* error) {
  libusb_device_handle* handle = nullptr;
  const int opened = libusb_open(device, &handle);
  if (opened != LIBUSB_SUCCESS) {
    char place[48];
    std::snprintf(place, sizeof place, "bus %u address %u", libusb_get_bus_number(device),
                  libusb_get_device_address(device));
    if (opened == LIBUSB_ERROR_ACCESS)
      *error = std::string("opening the camera at ") + place + ": permission denied; install the udev rule " +
               kUdevRuleName + ", which gives the camera to the video group: " + kUdevRuleInstall;
    else
      *error = std::string("opening the camera at ") + place + ": " + LibusbText(opened);
    libusb_exit(context);
    return nullptr;
  }
  std::unique_ptr<LibusbBackend> backend(new LibusbBackend(context, handle));
  if (!backend->ReadSettings(error) || !backend->Claim(error)) return nullptr;
  backend->StartEvents();
  // The interface starts at setting 0; its pipes run once the driver selects a setting.
  if (const SettingPipes* setting = backend->Setting(0)) {
    backend->m_data.Resume(setting->data);
    backend->m_interrupt.Resume(setting->interrupt);
  }
  return backend;
}

// The video interface is the configuration's first; each of its settings has a data endpoint (isochronous
// or bulk IN) and the interrupt IN endpoint of the button.
bool LibusbBackend::ReadSettings(std::string* error) {
  libusb_config_descriptor* config = nullptr;
  const int read = libusb_get_active_config_descriptor(libusb_get_device(m_handle), &config);
  if (read != LIBUSB_SUCCESS || config->bNumInterfaces == 0) {
    *error =
        "reading the camera's configuration: " + (read != LIBUSB_SUCCESS ? LibusbText(read) : "no interface");
    if (config != nullptr) libusb_free_config_descriptor(config);
    return false;
  }
  const libusb_interface& interface = config->interface[0];
  for (int i = 0; i < interface.num_altsetting; ++i) {
    const libusb_interface_descriptor& setting = interface.altsetting[i];
    m_interface = setting.bInterfaceNumber;
    if (m_settings.size() <= setting.bAlternateSetting) m_settings.resize(setting.bAlternateSetting + 1u);
    SettingPipes& pipes = m_settings[setting.bAlternateSetting];
    for (int e = 0; e < setting.bNumEndpoints; ++e) {
      const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
      if (!(endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN)) continue;
      const PipeLayout layout = LayoutOf(endpoint);
      if (layout.transferType == USB_ENDPOINT_TYPE_INTERRUPT && pipes.interrupt.endpoint == 0)
        pipes.interrupt = layout;
      else if (layout.transferType != USB_ENDPOINT_TYPE_INTERRUPT && pipes.data.endpoint == 0)
        pipes.data = layout;
    }
  }
  libusb_free_config_descriptor(config);
  return true;
}

bool LibusbBackend::Claim(std::string* error) {
  const int active = libusb_kernel_driver_active(m_handle, m_interface);
  if (active == 1) {
    const int detached = libusb_detach_kernel_driver(m_handle, m_interface);
    if (detached != LIBUSB_SUCCESS) {
      *error = "detaching the kernel driver from the camera's interface: " + LibusbText(detached);
      return false;
    }
    m_detachedKernelDriver = true;
  }
  const int claimed = libusb_claim_interface(m_handle, m_interface);
  if (claimed != LIBUSB_SUCCESS) {
    *error = "claiming the camera's interface: " + LibusbText(claimed) +
             (claimed == LIBUSB_ERROR_BUSY ? " (another program has it)" : "");
    return false;
  }
  m_claimed = true;
  return true;
}

void LibusbBackend::StartEvents() {
  if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
    libusb_device_descriptor descriptor{};
    libusb_get_device_descriptor(libusb_get_device(m_handle), &descriptor);
    m_hotplugRegistered =
        libusb_hotplug_register_callback(m_context, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, LIBUSB_HOTPLUG_NO_FLAGS,
                                         descriptor.idVendor, descriptor.idProduct, LIBUSB_HOTPLUG_MATCH_ANY,
                                         OnHotplug, this, &m_hotplug) == LIBUSB_SUCCESS;
  }
  m_eventThread = std::thread(&LibusbBackend::RunEvents, this);
}

bool LibusbBackend::EventThreadClock(clockid_t* clock) {
  return m_eventThread.joinable() && pthread_getcpuclockid(m_eventThread.native_handle(), clock) == 0;
}

void LibusbBackend::RunEvents() {
  while (!m_stopEvents.load()) {
    timeval wait{0, kEventWaitUs};
    libusb_handle_events_timeout_completed(m_context, &wait, nullptr);
  }
}

int LIBUSB_CALL LibusbBackend::OnHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event,
                                         void* self) {
  auto* backend = static_cast<LibusbBackend*>(self);
  if (device == libusb_get_device(backend->m_handle)) backend->MarkGone("libusb reported it left the bus");
  return 0;
}

void LibusbBackend::MarkGone(const char* how) {
  {
    std::lock_guard<std::mutex> lock(m_goneLock);
    if (!m_gone.exchange(true)) ORV_TRACE_WARNING(kUsb, "the camera was unplugged: %s", how);
    m_goneSignal.notify_all();
  }
  m_data.Wake();
  m_interrupt.Wake();
}

bool LibusbBackend::WaitUntilGone(ULONG timeoutMs) {
  std::unique_lock<std::mutex> lock(m_goneLock);
  return m_goneSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_gone.load(); });
}

// Closing: the pipes' transfers end, the interface goes back (and to the kernel driver that had it), and
// the event thread stops once the handle is closed.
LibusbBackend::~LibusbBackend() {
  m_data.Close();
  m_interrupt.Close();
  if (m_claimed) libusb_release_interface(m_handle, m_interface);
  if (m_detachedKernelDriver && !m_gone.load()) {
    const int attached = libusb_attach_kernel_driver(m_handle, m_interface);
    if (attached != LIBUSB_SUCCESS)
      ORV_TRACE_WARNING(kUsb, "the kernel driver could not be attached again to interface %u: %s",
                        m_interface, LibusbText(attached).c_str());
  }
  if (m_hotplugRegistered) libusb_hotplug_deregister_callback(m_context, m_hotplug);
  m_stopEvents = true;
  libusb_interrupt_event_handler(m_context);
  if (m_eventThread.joinable()) m_eventThread.join();
  libusb_close(m_handle);
  libusb_exit(m_context);
}

TransferStatus LibusbBackend::StatusOfError(int error) {
  switch (error) {
    case LIBUSB_ERROR_PIPE:
      return TransferStatus::kStall;
    case LIBUSB_ERROR_TIMEOUT:
      return TransferStatus::kTimeout;
    case LIBUSB_ERROR_NO_DEVICE:
      MarkGone("a request ended with LIBUSB_ERROR_NO_DEVICE");
      return TransferStatus::kNoDevice;
    default:
      return TransferStatus::kFailed;
  }
}

const LibusbBackend::SettingPipes* LibusbBackend::Setting(UCHAR alternateSetting) const {
  return alternateSetting < m_settings.size() ? &m_settings[alternateSetting] : nullptr;
}

// ---- Control pipe ----

TransferResult LibusbBackend::ControlTransfer(const USB_SETUP_PACKET& setup, UCHAR* data) {
  if (m_gone.load()) return {TransferStatus::kNoDevice, 0};
  if (data == nullptr && setup.wLength > 0) return {TransferStatus::kFailed, 0};
  const int moved = libusb_control_transfer(m_handle, setup.bmRequestType, setup.bRequest, setup.wValue,
                                            setup.wIndex, data, setup.wLength, kControlTimeoutMs);
  if (moved < 0) return {StatusOfError(moved), 0};
  return {TransferStatus::kOk, std::min<ULONG>(static_cast<ULONG>(moved), setup.wLength)};
}

TransferStatus LibusbBackend::GetDeviceDescriptor(USB_DEVICE_DESCRIPTOR* descriptor) {
  if (descriptor == nullptr) return TransferStatus::kFailed;
  if (m_gone.load()) return TransferStatus::kNoDevice;
  libusb_device_descriptor d{};
  const int read = libusb_get_device_descriptor(libusb_get_device(m_handle), &d);
  if (read != LIBUSB_SUCCESS) return StatusOfError(read);
  *descriptor = USB_DEVICE_DESCRIPTOR{
      d.bLength,         d.bDescriptorType, d.bcdUSB,        d.bDeviceClass,      d.bDeviceSubClass,
      d.bDeviceProtocol, d.bMaxPacketSize0, d.idVendor,      d.idProduct,         d.bcdDevice,
      d.iManufacturer,   d.iProduct,        d.iSerialNumber, d.bNumConfigurations};
  return TransferStatus::kOk;
}

// Asked of the device itself: its header first, then as much of the whole as both sides allow, so a large
// request never goes out for a small descriptor.
TransferResult LibusbBackend::GetConfigurationDescriptor(UCHAR* buffer, USHORT wLength) {
  const auto request = [&](USHORT length) {
    const USB_SETUP_PACKET setup{USB_DIR_IN | USB_TYPE_STANDARD | USB_RECIPIENT_DEVICE,
                                 USB_REQUEST_GET_DESCRIPTOR, USB_CONFIGURATION_DESCRIPTOR_TYPE << 8, 0,
                                 length};
    return ControlTransfer(setup, buffer);
  };
  if (wLength <= sizeof(USB_CONFIGURATION_DESCRIPTOR)) return request(wLength);
  TransferResult head = request(sizeof(USB_CONFIGURATION_DESCRIPTOR));
  if (head.status != TransferStatus::kOk || head.length < 4) return head;
  const USHORT total = static_cast<USHORT>(buffer[2] | buffer[3] << 8);
  return request(std::min(wLength, std::max<USHORT>(total, static_cast<USHORT>(head.length))));
}

// The pipes stop before the switch: the host ends the transfers of the old endpoints itself, and one ended
// so must not be taken for an unplug. They start again on the new setting's endpoints with the next read.
TransferStatus LibusbBackend::SelectAlternateSetting(UCHAR interfaceNumber, UCHAR alternateSetting) {
  if (m_gone.load()) return TransferStatus::kNoDevice;
  std::lock_guard<std::mutex> guard(m_settingLock);
  m_data.Suspend();
  m_interrupt.Suspend();
  const int result = libusb_set_interface_alt_setting(m_handle, interfaceNumber, alternateSetting);
  TransferStatus status = TransferStatus::kOk;
  UCHAR running = alternateSetting;
  if (result != LIBUSB_SUCCESS) {
    ORV_TRACE_WARNING(kUsb, "alternate setting %u of interface %u refused: %s; setting %u stays",
                      alternateSetting, interfaceNumber, LibusbText(result).c_str(), m_runningSetting);
    status = StatusOfError(result);
    running = m_runningSetting;
  }
  m_runningSetting = running;
  const SettingPipes* setting = Setting(running);
  const SettingPipes none{};
  m_data.Resume(setting != nullptr ? setting->data : none.data);
  m_interrupt.Resume(setting != nullptr ? setting->interrupt : none.interrupt);
  return status;
}

// ---- Data and interrupt pipes ----

TransferResult LibusbBackend::ReadDataPacket(UCHAR* buffer, ULONG capacity) {
  return m_data.Read(buffer, capacity, kDataReadTimeoutMs);
}

// The packets of the completed transfers go over under one hold of the pipe's lock.
ULONG LibusbBackend::ReadDataPackets(UCHAR* buffer, ULONG capacity, TransferResult* results,
                                     ULONG maxPackets) {
  return m_data.ReadBatch(buffer, capacity, results, maxPackets, kDataReadTimeoutMs);
}

bool LibusbBackend::DataPacketReady() { return m_data.HasPacket(); }

TransferResult LibusbBackend::ReadInterruptReport(UCHAR* buffer, ULONG capacity, ULONG timeoutMs) {
  return m_interrupt.Read(buffer, capacity, timeoutMs);
}

void LibusbBackend::CancelPendingReads(Pipe pipe) {
  (pipe == Pipe::kData ? m_data : m_interrupt).CancelReads();
}

}  // namespace usb
