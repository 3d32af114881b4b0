// The usbfs side of the emulated camera. URBs are copied out of the client when submitted and written back
// when reaped, the only times umockdev can reach the client's memory.
#include "tools/usbsim/usbfs_device.h"

// <sys/ioctl.h> must come before the usbfs header.
#include <sys/ioctl.h>
// clang-format off
#include <linux/usbdevice_fs.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/descriptors.h"

// After the platform headers (see usbfs_device.h).
#include <umockdev.h>

namespace usbsim {
namespace {

// These sizes set the offsets used below: a client URB is the fixed header followed directly by
// its packet descriptors. The assertion stops a build whose layout differs, because the bytes are
// copied as they are from and to the client.
constexpr size_t kUrbBytes = sizeof(usbdevfs_urb);
constexpr size_t kPacketDescriptorBytes = sizeof(usbdevfs_iso_packet_desc);
static_assert(kUrbBytes == 56 && kPacketDescriptorBytes == 12, "usbfs URB layout of a 64-bit build");

// The most packets one isochronous URB may carry (the kernel's limit).
constexpr int kMaxIsoPackets = 128;
// The name a bound kernel driver reports.
constexpr char kKernelDriverName[] = "orvcam-kernel";
// How long an empty reap is held, so the client's event loop does not spin on the always-ready node.
constexpr auto kEmptyReapHold = std::chrono::milliseconds(1);
// How long the interrupt thread waits for a report before it looks at its URB again.
constexpr ULONG kReportWaitMs = 20;

// The environment is looked up once, at the first call, so setting the variable later has no
// effect.
bool Debug() {
  static const bool on = std::getenv("ORVCAM_USBSIM_DEBUG") != nullptr;
  return on;
}

// Returns a copy made with memcpy, as the block is plain bytes. Changes to the copy reach the
// block only through WriteUrb.
usbdevfs_urb ReadUrb(const UMockdevIoctlData* header) {
  usbdevfs_urb urb{};
  std::memcpy(&urb, header->data, kUrbBytes);
  return urb;
}

void WriteUrb(UMockdevIoctlData* header, const usbdevfs_urb& urb) {
  std::memcpy(header->data, &urb, kUrbBytes);
}

// Packet descriptors start right behind the header, so packet 2 is at byte 56 + 12 * 2 = 80. The
// index is not checked here; the block must have been resolved with room for that many packets, as
// ResolveUrb does for isochronous URBs.
usbdevfs_iso_packet_desc ReadPacket(const UMockdevIoctlData* header, int index) {
  usbdevfs_iso_packet_desc packet{};
  std::memcpy(&packet, header->data + kUrbBytes + kPacketDescriptorBytes * index, kPacketDescriptorBytes);
  return packet;
}

void WritePacket(UMockdevIoctlData* header, int index, const usbdevfs_iso_packet_desc& packet) {
  std::memcpy(header->data + kUrbBytes + kPacketDescriptorBytes * index, &packet, kPacketDescriptorBytes);
}

// The argument's block of `size` bytes at the client's pointer (a reference the caller owns), or null.
UMockdevIoctlData* ResolveArgument(UMockdevIoctlClient* client, size_t size) {
  // A failure is printed and ends as a null return, which the callers answer with EFAULT.
  GError* error = nullptr;
  UMockdevIoctlData* data =
      umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &error);
  if (error != nullptr) {
    std::fprintf(stderr, "orvcam-usbsim: cannot read an ioctl argument of the client: %s\n", error->message);
    g_error_free(error);
  }
  return data;
}

// Completes the client's ioctl with a return value and an errno. Each path through a handler must
// end in one such call, since the client waits for its answer.
void Answer(UMockdevIoctlClient* client, long result, int error) {
  umockdev_ioctl_client_complete(client, result, error);
}

// Gives the negative errno that usbfs puts in a URB's status. SetInterface negates it again to get
// a plain errno for the ioctl. Anything without its own case ends as -EPROTO.
int UsbfsStatusOf(usb::TransferStatus status) {
  switch (status) {
    case usb::TransferStatus::kOk:
      return 0;
    case usb::TransferStatus::kStall:
      return -EPIPE;
    case usb::TransferStatus::kNoDevice:
      return -ESHUTDOWN;
    case usb::TransferStatus::kCancelled:
      return -ENOENT;
    case usb::TransferStatus::kTimeout:
      return -ETIMEDOUT;
    case usb::TransferStatus::kFailed:
      break;
  }
  return -EPROTO;
}

}  // namespace

// Drops the references taken in ResolveUrb. Either may be null: the buffer when the URB carries no
// data, the header when resolving stopped halfway.
Urb::~Urb() {
  if (buffer != nullptr) g_object_unref(buffer);
  if (header != nullptr) g_object_unref(header);
}

UsbfsDevice::UsbfsDevice(const sim::CameraConfig& config, const DeviceFaults& faults,
                         std::function<void()> leave)
    : m_camera(config),
      m_faults(faults),
      m_leave(std::move(leave)),
      m_kernelDriverBound(faults.kernelDriver) {
  // The stall applies to vendor requests with this request number. It is registered before the
  // threads start and before any client can send a control URB.
  if (faults.stallRequest) {
    sim::RequestFault stall;
    stall.requestType = USB_TYPE_VENDOR;
    stall.bRequest = static_cast<UCHAR>(*faults.stallRequest);
    stall.kind = sim::RequestFaultKind::kStall;
    m_camera.AddRequestFault(stall);
  }
  // The threads start last, in the body, because they use the camera, the queues and the mutex at
  // once and need every member to be constructed.
  m_dataThread = std::thread(&UsbfsDevice::RunDataPipe, this);
  m_interruptThread = std::thread(&UsbfsDevice::RunInterruptPipe, this);
}

// Stopping goes in three steps: set the flag under the mutex so that a waiting thread cannot miss
// it, cancel the camera reads that may be blocking, then join. The joins come before the members
// are destroyed, as both threads use them.
UsbfsDevice::~UsbfsDevice() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    m_changed.notify_all();
  }
  m_camera.CancelPendingReads(usb::Pipe::kData);
  m_camera.CancelPendingReads(usb::Pipe::kInterrupt);
  m_dataThread.join();
  m_interruptThread.join();
}

// Answers one ioctl, or returns false for a request it does not know, leaving the client
// unanswered. The mutex is held only for the unplug check, because the handlers take it themselves
// and it is not recursive.
bool UsbfsDevice::HandleIoctl(UMockdevIoctlClient* client) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  if (Debug())
    std::fprintf(stderr, "orvcam-usbsim: ioctl 0x%lx from %p\n", request, static_cast<void*>(client));
  {
    // Gone: only the URBs handed back at the unplug can still be reaped.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Looks for completed URBs of this client only. After an unplug such a client can keep reaping
    // until its last URB is out, and from then on gets ENODEV like the others.
    const bool ownReapable = std::any_of(m_reapable.begin(), m_reapable.end(),
                                         [&](const UrbPtr& urb) { return urb->owner == client; });
    if (m_unplugged && !(request == USBDEVFS_REAPURBNDELAY && ownReapable)) {
      Answer(client, -1, ENODEV);
      return true;
    }
  }
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES:
      GetCapabilities(client);
      return true;
    case USBDEVFS_GETDRIVER:
      GetDriver(client);
      return true;
    case USBDEVFS_IOCTL:
      DriverIoctl(client);
      return true;
    case USBDEVFS_CLAIMINTERFACE:
      ClaimInterface(client);
      return true;
    // Claims are not recorded, so a release has nothing to undo. These requests succeed without
    // changing any state here.
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
      Answer(client, 0, 0);
      return true;
    case USBDEVFS_SETINTERFACE:
      SetInterface(client);
      return true;
    case USBDEVFS_SUBMITURB:
      SubmitUrb(client);
      return true;
    case USBDEVFS_DISCARDURB:
      DiscardUrb(client);
      return true;
    case USBDEVFS_REAPURBNDELAY:
      ReapUrb(client);
      return true;
    default:
      return false;
  }
}

// ---- Device and interface requests ----

void UsbfsDevice::GetCapabilities(UMockdevIoctlClient* client) {
  // Reports a capability mask of zero, so the client is offered none of the optional usbfs
  // features.
  UMockdevIoctlData* caps = ResolveArgument(client, sizeof(uint32_t));
  if (caps == nullptr) return Answer(client, -1, EFAULT);
  const uint32_t none = 0;
  std::memcpy(caps->data, &none, sizeof none);
  g_object_unref(caps);
  Answer(client, 0, 0);
}

void UsbfsDevice::GetDriver(UMockdevIoctlClient* client) {
  // The flag is copied under the mutex because DriverIoctl can change it from another client's
  // ioctl. ENODATA is how usbfs says that no driver is bound.
  bool bound;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    bound = m_kernelDriverBound;
  }
  if (!bound) return Answer(client, -1, ENODATA);
  UMockdevIoctlData* arg = ResolveArgument(client, sizeof(usbdevfs_getdriver));
  if (arg == nullptr) return Answer(client, -1, EFAULT);
  usbdevfs_getdriver driver{};
  std::memcpy(&driver, arg->data, sizeof driver);
  std::snprintf(driver.driver, sizeof driver.driver, "%s", kKernelDriverName);
  std::memcpy(arg->data, &driver, sizeof driver);
  g_object_unref(arg);
  Answer(client, 0, 0);
}

// Disconnecting unbinds the kernel driver; connecting binds it again.
void UsbfsDevice::DriverIoctl(UMockdevIoctlClient* client) {
  // The command is a wrapper whose ioctl_code names the real request. It is copied out and its
  // block released before the mutex is taken, so the returns below have nothing to free.
  UMockdevIoctlData* arg = ResolveArgument(client, sizeof(usbdevfs_ioctl));
  if (arg == nullptr) return Answer(client, -1, EFAULT);
  usbdevfs_ioctl command{};
  std::memcpy(&command, arg->data, sizeof command);
  g_object_unref(arg);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (command.ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
    // A second disconnect finds nothing bound and gets ENODATA, as GetDriver answers in that
    // state.
    if (!m_kernelDriverBound) return Answer(client, -1, ENODATA);
    m_kernelDriverBound = false;
    std::fprintf(stderr, "orvcam-usbsim: kernel driver detached\n");
    return Answer(client, 0, 0);
  }
  if (command.ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
    // Only a device configured with a kernel driver gets it back. Without one, connecting still
    // succeeds but binds nothing.
    m_kernelDriverBound = m_faults.kernelDriver;
    if (m_kernelDriverBound) std::fprintf(stderr, "orvcam-usbsim: kernel driver attached\n");
    return Answer(client, 0, 0);
  }
  Answer(client, -1, ENOTTY);
}

void UsbfsDevice::ClaimInterface(UMockdevIoctlClient* client) {
  UMockdevIoctlData* arg = ResolveArgument(client, sizeof(unsigned int));
  if (arg == nullptr) return Answer(client, -1, EFAULT);
  unsigned int interface = 0;
  std::memcpy(&interface, arg->data, sizeof interface);
  g_object_unref(arg);
  // The camera offers just the video interface here; another number gets ENOENT. A claim refused
  // with EBUSY can succeed after the client disconnects the driver through DriverIoctl.
  if (interface != sim::kVideoInterface) return Answer(client, -1, ENOENT);
  std::lock_guard<std::mutex> lock(m_mutex);
  // The interface belongs to the kernel driver while it is bound.
  Answer(client, m_kernelDriverBound ? -1 : 0, m_kernelDriverBound ? EBUSY : 0);
}

// Switches the alternate setting in a fixed order: check the numbers, apply a configured refusal,
// end the streaming URBs, wake blocked reads, then ask the camera. A refused setting returns
// before any URB is touched, so streaming goes on as it was.
void UsbfsDevice::SetInterface(UMockdevIoctlClient* client) {
  UMockdevIoctlData* arg = ResolveArgument(client, sizeof(usbdevfs_setinterface));
  if (arg == nullptr) return Answer(client, -1, EFAULT);
  usbdevfs_setinterface setting{};
  std::memcpy(&setting, arg->data, sizeof setting);
  g_object_unref(arg);
  if (setting.interface != sim::kVideoInterface || setting.altsetting >= sim::kAlternateSettings)
    return Answer(client, -1, EINVAL);
  // A refused setting: the device stalls the request.
  if (m_faults.refusedSetting && *m_faults.refusedSetting == setting.altsetting) {
    std::fprintf(stderr, "orvcam-usbsim: alternate setting %u refused\n", setting.altsetting);
    return Answer(client, -1, EPIPE);
  }
  // As the host does, the interface's endpoints are disabled for the switch: their URBs end with -ESHUTDOWN.
  {
    // URBs in flight are marked before their reads are cancelled. In the other order a streaming
    // thread could wake, see no end status and start reading again for the same URB. The mutex is
    // released before the camera is called.
    std::lock_guard<std::mutex> lock(m_mutex);
    EndStreamingUrbsLocked(-ESHUTDOWN);
  }
  m_camera.CancelPendingReads(usb::Pipe::kData);
  m_camera.CancelPendingReads(usb::Pipe::kInterrupt);
  const usb::TransferStatus status = m_camera.SelectAlternateSetting(static_cast<UCHAR>(setting.interface),
                                                                     static_cast<UCHAR>(setting.altsetting));
  // The status function gives zero or a negative errno, so a stall becomes result -1 with errno
  // EPIPE, and success becomes 0 with 0.
  Answer(client, status == usb::TransferStatus::kOk ? 0 : -1, -UsbfsStatusOf(status));
}

// ---- URBs ----

// The argument holds the client's URB address. Resolving replaces it with umockdev's own, so it is saved
// first; an isochronous URB is resolved again with its packet descriptors.
UsbfsDevice::UrbPtr UsbfsDevice::ResolveUrb(UMockdevIoctlData* arg, int* error) {
  *error = EFAULT;
  // The error starts as EFAULT, so the plain null returns below mean unreadable client memory; the
  // two range checks replace it with EINVAL. On each early return the Urb's destructor releases
  // what was resolved so far.
  uint64_t address = 0;
  std::memcpy(&address, arg->data, sizeof address);
  GError* failure = nullptr;
  auto urb = std::make_unique<Urb>();
  // The client's own address is kept because DiscardUrb gets that address to name the URB.
  urb->clientAddress = address;
  urb->header = umockdev_ioctl_data_resolve(arg, 0, kUrbBytes, &failure);
  if (urb->header == nullptr) {
    if (failure != nullptr) g_error_free(failure);
    return nullptr;
  }
  // The packet count is known only after the fixed header has been read, hence the two passes for
  // isochronous URBs. With 32 packets the second pass resolves 56 + 12 * 32 = 440 bytes.
  usbdevfs_urb fields = ReadUrb(urb->header);
  if (fields.type == USBDEVFS_URB_TYPE_ISO) {
    if (fields.number_of_packets <= 0 || fields.number_of_packets > kMaxIsoPackets) {
      *error = EINVAL;
      return nullptr;
    }
    g_object_unref(urb->header);
    // Cleared so that the destructor does not release the same reference twice if the reload or
    // the second resolve fails.
    urb->header = nullptr;
    if (!umockdev_ioctl_data_reload(arg, &failure)) {
      if (failure != nullptr) g_error_free(failure);
      return nullptr;
    }
    // Puts the saved client address in the argument, so that the next resolve follows the client's
    // pointer and not umockdev's.
    std::memcpy(arg->data, &address, sizeof address);
    urb->header = umockdev_ioctl_data_resolve(
        arg, 0, kUrbBytes + kPacketDescriptorBytes * static_cast<size_t>(fields.number_of_packets), &failure);
    if (urb->header == nullptr) {
      if (failure != nullptr) g_error_free(failure);
      return nullptr;
    }
    fields = ReadUrb(urb->header);
  }
  if (fields.buffer_length < 0) {
    *error = EINVAL;
    return nullptr;
  }
  // A zero length leaves the buffer null. Code that uses the buffer later must allow for that, as
  // SubmitUrb, FillDataUrb and RunInterruptPipe do.
  if (fields.buffer_length > 0) {
    urb->buffer = umockdev_ioctl_data_resolve(urb->header, offsetof(usbdevfs_urb, buffer),
                                              static_cast<size_t>(fields.buffer_length), &failure);
    if (urb->buffer == nullptr) {
      if (failure != nullptr) g_error_free(failure);
      return nullptr;
    }
  }
  urb->type = fields.type;
  urb->endpoint = fields.endpoint;
  *error = 0;
  return urb;
}

// Control URBs run to their end inside this call and are reapable when it returns. Data and
// interrupt URBs are only queued, and their streaming thread completes them later. Success here
// says that the URB was accepted; how the transfer went is in the URB's status.
void UsbfsDevice::SubmitUrb(UMockdevIoctlClient* client) {
  int error = 0;
  UrbPtr urb = ResolveUrb(umockdev_ioctl_client_get_arg(client), &error);
  if (!urb) return Answer(client, -1, error);
  urb->owner = client;
  // The buffer must hold at least the setup packet, because RunControl subtracts its size from the
  // buffer length without checking.
  if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
    if (urb->buffer == nullptr || urb->buffer->data_len < static_cast<int>(sizeof(USB_SETUP_PACKET)))
      return Answer(client, -1, EINVAL);
    // Runs without the mutex, so a slow request does not hold up the streaming threads or other
    // clients.
    RunControl(urb.get());
    std::lock_guard<std::mutex> lock(m_mutex);
    // The status RunControl stored is read back and passed on, since CompleteLocked overwrites
    // that field with its argument.
    const int status = ReadUrb(urb->header).status;
    CompleteLocked(std::move(urb), status);
    return Answer(client, 0, 0);
  }
  // The endpoint and the URB type must fit together: the data endpoint takes isochronous or bulk
  // URBs, the interrupt endpoint interrupt URBs. Other pairs get EINVAL, as no thread would ever
  // complete them.
  const bool data = urb->endpoint == sim::kDataEndpoint &&
                    (urb->type == USBDEVFS_URB_TYPE_ISO || urb->type == USBDEVFS_URB_TYPE_BULK);
  const bool interrupt = urb->endpoint == sim::kInterruptEndpoint && urb->type == USBDEVFS_URB_TYPE_INTERRUPT;
  if (!data && !interrupt) return Answer(client, -1, EINVAL);
  std::lock_guard<std::mutex> lock(m_mutex);
  // Unplugged while this URB was being read from the client: it is refused as every later one is.
  if (m_unplugged) return Answer(client, -1, ENODEV);
  (data ? m_dataUrbs : m_interruptUrbs).push_back(std::move(urb));
  m_changed.notify_all();
  Answer(client, 0, 0);
}

// A control URB: the setup packet, then the data stage. The answer's length does not count the setup bytes.
void UsbfsDevice::RunControl(Urb* urb) {
  // A buffer of 72 bytes has room for 64 data bytes after the 8 of setup. A wLength of 65 then
  // ends the URB with -EINVAL and the camera never sees the request.
  USB_SETUP_PACKET setup{};
  std::memcpy(&setup, urb->buffer->data, sizeof setup);
  const size_t room = static_cast<size_t>(urb->buffer->data_len) - sizeof setup;
  usbdevfs_urb fields = ReadUrb(urb->header);
  if (setup.wLength > room) {
    fields.status = -EINVAL;
    fields.actual_length = 0;
  } else {
    // The data stage goes through a buffer of its own. It is filled from the client for an OUT
    // request and copied back behind the setup packet for an IN request.
    std::vector<UCHAR> stage(setup.wLength);
    if (!(setup.bmRequestType & USB_DIR_IN) && setup.wLength > 0)
      std::memcpy(stage.data(), urb->buffer->data + sizeof setup, setup.wLength);
    const usb::TransferResult result =
        m_camera.ControlTransfer(setup, stage.empty() ? nullptr : stage.data());
    fields.status = UsbfsStatusOf(result.status);
    // Capped at wLength, so the copy below cannot run past the stage or the client's buffer.
    fields.actual_length = static_cast<int>(std::min<ULONG>(result.length, setup.wLength));
    if ((setup.bmRequestType & USB_DIR_IN) && fields.actual_length > 0)
      std::memcpy(urb->buffer->data + sizeof setup, stage.data(), static_cast<size_t>(fields.actual_length));
  }
  WriteUrb(urb->header, fields);
}

// The argument is the URB's address itself.
void UsbfsDevice::DiscardUrb(UMockdevIoctlClient* client) {
  // A queued URB is completed at once; one in flight is only marked and its read cancelled. Either
  // way the client still has to reap it. Address and owner must both match, because two clients
  // can use the same address. EINVAL means the URB is already completed or was never submitted.
  uint64_t address = 0;
  std::memcpy(&address, umockdev_ioctl_client_get_arg(client)->data, sizeof address);
  std::unique_lock<std::mutex> lock(m_mutex);
  for (std::deque<UrbPtr>* queue : {&m_dataUrbs, &m_interruptUrbs}) {
    for (auto it = queue->begin(); it != queue->end(); ++it) {
      if ((*it)->clientAddress != address || (*it)->owner != client) continue;
      UrbPtr urb = std::move(*it);
      queue->erase(it);
      CompleteLocked(std::move(urb), -ENOENT);
      return Answer(client, 0, 0);
    }
  }
  for (usb::Pipe pipe : {usb::Pipe::kData, usb::Pipe::kInterrupt}) {
    // This pointer may be used only under the mutex: the streaming thread clears it there before
    // it hands the URB on.
    Urb* busy = pipe == usb::Pipe::kData ? m_dataInFlight : m_interruptInFlight;
    if (busy == nullptr || busy->clientAddress != address || busy->owner != client) continue;
    // The streaming thread ends it with -ENOENT.
    busy->endStatus = -ENOENT;
    // The mark is set before the unlock and the cancel, so the woken thread finds it and does not
    // read again.
    lock.unlock();
    m_camera.CancelPendingReads(pipe);
    return Answer(client, 0, 0);
  }
  Answer(client, -1, EINVAL);
}

// Nothing to reap: EAGAIN. The node always polls ready, so the client's event loop comes straight back; an
// empty reap that follows an empty one is held until a URB completes or briefly, so that loop does not spin.
void UsbfsDevice::ReapUrb(UMockdevIoctlClient* client) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Finds the client's oldest completed URB, so each client reaps in order of completion and never
  // gets another client's URB.
  auto own = [&] {
    return std::find_if(m_reapable.begin(), m_reapable.end(),
                        [&](const UrbPtr& urb) { return urb->owner == client; });
  };
  // An empty reap right after a successful one is answered at once, which lets a client drain its
  // URBs until EAGAIN without delay. The condition is tested again on each wake-up, because
  // submissions notify the same variable.
  if (own() == m_reapable.end() && m_lastReapGaveUrb.count(client) == 0)
    m_changed.wait_for(lock, kEmptyReapHold, [&] { return own() != m_reapable.end() || m_stop; });
  const auto found = own();
  if (found == m_reapable.end()) {
    m_lastReapGaveUrb.erase(client);
    return Answer(client, -1, EAGAIN);
  }
  // The URB leaves the list under the mutex, so no second reap can find it. The client's memory is
  // then accessed without the lock.
  UrbPtr urb = std::move(*found);
  m_reapable.erase(found);
  m_lastReapGaveUrb.insert(client);
  lock.unlock();
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  GError* failure = nullptr;
  UMockdevIoctlData* variable = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &failure);
  if (variable == nullptr) {
    if (failure != nullptr) g_error_free(failure);
    return Answer(client, -1, EFAULT);
  }
  // Stores the URB through its resolved header, so that the client gets back the address it
  // submitted, with the results in it.
  umockdev_ioctl_data_set_ptr(variable, 0, urb->header);
  g_object_unref(variable);
  Answer(client, 0, 0);
}

// The one way into the reapable list; the caller holds the mutex and gives up the URB. A discarded
// or shut down URB reports no data, even if some packets had arrived: its length and those of its
// packets are set to zero.
void UsbfsDevice::CompleteLocked(UrbPtr urb, int status) {
  usbdevfs_urb fields = ReadUrb(urb->header);
  fields.status = status;
  if (status == -ENOENT || status == -ESHUTDOWN) {
    fields.actual_length = 0;
    for (int i = 0; fields.type == USBDEVFS_URB_TYPE_ISO && i < fields.number_of_packets; ++i) {
      usbdevfs_iso_packet_desc packet = ReadPacket(urb->header, i);
      packet.actual_length = 0;
      packet.status = static_cast<unsigned int>(status);
      WritePacket(urb->header, i, packet);
    }
  }
  WriteUrb(urb->header, fields);
  m_reapable.push_back(std::move(urb));
  m_changed.notify_all();
}

// ---- Streaming ----

void UsbfsDevice::RunDataPipe() {
  // Takes one URB at a time in submission order. The mutex is held except while the URB is filled
  // and during the unplug check, as the first may block in the camera and the second takes the
  // mutex itself.
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [&] { return m_stop || (!m_dataUrbs.empty() && !m_unplugged); });
    if (m_stop) return;
    UrbPtr urb = std::move(m_dataUrbs.front());
    m_dataUrbs.pop_front();
    // Lets DiscardUrb and EndStreamingUrbsLocked reach the URB while this thread owns it outside
    // the queue.
    m_dataInFlight = urb.get();
    lock.unlock();
    int status = FillDataUrb(urb.get());
    lock.lock();
    m_dataInFlight = nullptr;
    // A status set from outside replaces the transfer's own result, and an unplug replaces both.
    if (urb->endStatus != 0) status = urb->endStatus;
    if (m_unplugged) status = -ESHUTDOWN;
    CompleteLocked(std::move(urb), status);
    // Only a successful URB can trigger the unplug, and it is already reapable by then, so the
    // client can still collect the frame data that led to it.
    if (status == 0) {
      lock.unlock();
      CheckUnplugAfterFrames();
      lock.lock();
    }
  }
}

// Each packet of an isochronous URB is one packet of the camera's data pipe; a bulk URB takes one packet.
int UsbfsDevice::FillDataUrb(Urb* urb) {
  // Called without the mutex; the lambda takes it for each check. The caller must still own the
  // URB, whose header and buffer are written here.
  usbdevfs_urb fields = ReadUrb(urb->header);
  UCHAR* bytes = urb->buffer != nullptr ? urb->buffer->data : nullptr;
  const size_t size = urb->buffer != nullptr ? static_cast<size_t>(urb->buffer->data_len) : 0;
  auto ended = [&] {
    std::lock_guard<std::mutex> lock(m_mutex);
    return urb->endStatus != 0 || m_unplugged || m_stop;
  };
  if (fields.type == USBDEVFS_URB_TYPE_BULK) {
    usb::TransferResult result{usb::TransferStatus::kCancelled, 0};
    // A cancelled read ends the URB only if the URB itself has ended. Otherwise the cancel was
    // meant for something else and the read is repeated.
    while (!ended()) {
      result = m_camera.ReadDataPacket(bytes, static_cast<ULONG>(size));
      if (result.status != usb::TransferStatus::kCancelled) break;
    }
    fields.actual_length = result.status == usb::TransferStatus::kOk ? static_cast<int>(result.length) : 0;
    fields.status = UsbfsStatusOf(result.status);
    WriteUrb(urb->header, fields);
    return fields.status;
  }
  size_t offset = 0;
  int errors = 0, moved = 0;
  for (int i = 0; i < fields.number_of_packets; ++i) {
    usbdevfs_iso_packet_desc packet = ReadPacket(urb->header, i);
    packet.actual_length = 0;
    packet.status = 0;
    // A packet that would overrun the buffer, or that comes after the URB has ended, is marked
    // -EXDEV without reading from the camera.
    if (ended() || offset + packet.length > size) {
      packet.status = static_cast<unsigned int>(-EXDEV);
    } else {
      const usb::TransferResult result = m_camera.ReadDataPacket(bytes + offset, packet.length);
      // The loss is drawn after a successful read, so a lost packet has been taken from the camera
      // and its data is missing from the stream.
      if (result.status == usb::TransferStatus::kOk && !TakeLostPacket()) {
        packet.actual_length = result.length;
      } else {
        packet.status = static_cast<unsigned int>(-EXDEV);
      }
    }
    if (packet.status != 0) ++errors;
    moved += static_cast<int>(packet.actual_length);
    // The offset moves by the requested length, not the received one. With packets of 1024 bytes,
    // the second starts at byte 1024 even if the first brought only 100.
    offset += packet.length;
    WritePacket(urb->header, i, packet);
  }
  fields.actual_length = moved;
  fields.error_count = errors;
  fields.start_frame = 0;
  // Packet failures show in the packet descriptors and the error count, while the URB as a whole
  // succeeds, as isochronous URBs do in usbfs.
  fields.status = 0;
  WriteUrb(urb->header, fields);
  return 0;
}

bool UsbfsDevice::TakeLostPacket() {
  // The early return leaves the generator unused when no loss is configured. With 50 permille, the
  // remainders 0 to 49 out of 1000 count as lost.
  if (m_faults.lostPacketsPermille == 0) return false;
  return m_lossRandom() % 1000 < m_faults.lostPacketsPermille;
}

void UsbfsDevice::CheckUnplugAfterFrames() {
  // Zero means that the device is never unplugged this way. The count is tested after whole URBs,
  // so a few more frames than the limit may have been sent.
  if (m_faults.unplugAfterFrames == 0 || m_camera.FramesSent() < m_faults.unplugAfterFrames) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Makes the unplug happen once, so the leave callback is not called again for later URBs.
    if (m_unplugged) return;
    std::fprintf(stderr, "orvcam-usbsim: unplugged after %lu frames\n", m_faults.unplugAfterFrames);
    m_camera.Unplug();
    UnplugLocked();
  }
  // Called after the mutex is released, so ioctls can still be answered while the callback
  // announces the removal.
  if (m_leave) m_leave();
}

void UsbfsDevice::EndStreamingUrbsLocked(int status) {
  // Queued URBs are completed here; those in flight are only marked, because their threads still
  // write to them and complete them themselves. The caller holds the mutex and has to wake blocked
  // camera reads on its own.
  for (std::deque<UrbPtr>* queue : {&m_dataUrbs, &m_interruptUrbs}) {
    while (!queue->empty()) {
      UrbPtr urb = std::move(queue->front());
      queue->pop_front();
      CompleteLocked(std::move(urb), status);
    }
  }
  for (Urb* busy : {m_dataInFlight, m_interruptInFlight})
    if (busy != nullptr) busy->endStatus = status;
  m_changed.notify_all();
}

void UsbfsDevice::UnplugLocked() {
  // Set before the URBs end and under the same lock, so SubmitUrb cannot add one to a queue that
  // has just been emptied.
  m_unplugged = true;
  EndStreamingUrbsLocked(-ESHUTDOWN);
}

void UsbfsDevice::RunInterruptPipe() {
  // Works like RunDataPipe, but polls with a short timeout: an interrupt URB stays pending until
  // the camera has a report, and the end conditions are looked at between waits.
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [&] { return m_stop || (!m_interruptUrbs.empty() && !m_unplugged); });
    if (m_stop) return;
    UrbPtr urb = std::move(m_interruptUrbs.front());
    m_interruptUrbs.pop_front();
    m_interruptInFlight = urb.get();
    usb::TransferResult result{usb::TransferStatus::kTimeout, 0};
    while (urb->endStatus == 0 && !m_unplugged && !m_stop) {
      lock.unlock();
      UCHAR* bytes = urb->buffer != nullptr ? urb->buffer->data : nullptr;
      const ULONG size = urb->buffer != nullptr ? static_cast<ULONG>(urb->buffer->data_len) : 0;
      result = m_camera.ReadInterruptReport(bytes, size, kReportWaitMs);
      lock.lock();
      // A timeout or a cancelled read is no result for the client, so the loop goes round and
      // checks the URB again. Any other status, a stall for example, completes it.
      if (result.status != usb::TransferStatus::kTimeout && result.status != usb::TransferStatus::kCancelled)
        break;
    }
    m_interruptInFlight = nullptr;
    usbdevfs_urb fields = ReadUrb(urb->header);
    fields.actual_length = result.status == usb::TransferStatus::kOk ? static_cast<int>(result.length) : 0;
    WriteUrb(urb->header, fields);
    int status = UsbfsStatusOf(result.status);
    // An end status wins even over a report that arrived at the same moment; CompleteLocked then
    // clears the length written above.
    if (urb->endStatus != 0) status = urb->endStatus;
    if (m_unplugged) status = -ESHUTDOWN;
    CompleteLocked(std::move(urb), status);
  }
}

}  // namespace usbsim
