// The simulated camera behind the kernel's usbfs interface: answers the ioctls that libusb issues on the
// device node (submitted and reaped URBs, alternate settings, claims, the kernel driver) from a
// sim::SimCamera, with the device faults of orvcam-usbsim. umockdev calls HandleIoctl on its worker thread;
// two streaming threads fill the data and interrupt URBs, so a paced camera never holds up a control request.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "sim/sim_camera.h"
#include "tools/usbsim/usbsim_options.h"

// umockdev's types, declared here so that its header (whose TRUE and FALSE macros clash with the platform's
// constants when they come first) is included only after the platform headers, in the .cpp files.
typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace usbsim {

// A URB the client submitted, held with umockdev's views of the client's memory until it is reaped.
struct Urb {
  const void* owner = nullptr;  // the connection (one open file of the node) that submitted it
  uint64_t clientAddress = 0;
  UMockdevIoctlData* header = nullptr;  // the URB and its packet descriptors (owned reference)
  UMockdevIoctlData* buffer = nullptr;  // its data buffer (owned reference), null when empty
  unsigned char type = 0;
  unsigned char endpoint = 0;
  int endStatus = 0;  // set while it is being filled: -ENOENT discarded, -ESHUTDOWN its endpoint went away
  Urb() = default;
  Urb(const Urb&) = delete;
  Urb& operator=(const Urb&) = delete;
  ~Urb();
};

class UsbfsDevice {
 public:
  // `leave` is called once, on a streaming thread, when the device unplugs itself (unplug-after-frames).
  UsbfsDevice(const sim::CameraConfig& config, const DeviceFaults& faults, std::function<void()> leave);
  ~UsbfsDevice();
  UsbfsDevice(const UsbfsDevice&) = delete;
  UsbfsDevice& operator=(const UsbfsDevice&) = delete;

  // Answers one ioctl; false for one the device does not know (umockdev then answers ENOTTY).
  bool HandleIoctl(UMockdevIoctlClient* client);

  sim::SimCamera& Camera() { return m_camera; }

 private:
  using UrbPtr = std::unique_ptr<Urb>;

  // ioctl handlers; each completes the client.
  void GetCapabilities(UMockdevIoctlClient* client);
  void GetDriver(UMockdevIoctlClient* client);
  void DriverIoctl(UMockdevIoctlClient* client);
  void ClaimInterface(UMockdevIoctlClient* client);
  void SetInterface(UMockdevIoctlClient* client);
  void SubmitUrb(UMockdevIoctlClient* client);
  void DiscardUrb(UMockdevIoctlClient* client);
  void ReapUrb(UMockdevIoctlClient* client);

  // Resolves the URB at the client's address with its packet descriptors and its buffer.
  UrbPtr ResolveUrb(UMockdevIoctlData* arg, int* error);
  void RunControl(Urb* urb);
  // Moves a URB to the reap queue with its final status. Called with m_mutex held.
  void CompleteLocked(UrbPtr urb, int status);

  // The streaming threads: data (isochronous or bulk) and interrupt URBs, in submission order.
  void RunDataPipe();
  void RunInterruptPipe();
  // Fills one data URB from the camera; returns its URB status.
  int FillDataUrb(Urb* urb);
  bool TakeLostPacket();
  void CheckUnplugAfterFrames();
  // Ends every URB waiting or being filled on the streaming endpoints with `status`.
  void EndStreamingUrbsLocked(int status);
  // Hands back every pending URB with -ESHUTDOWN; later calls fail with ENODEV.
  void UnplugLocked();

  sim::SimCamera m_camera;
  const DeviceFaults m_faults;
  std::function<void()> m_leave;

  std::mutex m_mutex;
  std::condition_variable m_changed;   // a URB submitted, completed or discarded; stop; unplug
  std::deque<UrbPtr> m_dataUrbs;       // waiting for the data thread
  std::deque<UrbPtr> m_interruptUrbs;  // waiting for the interrupt thread
  Urb* m_dataInFlight = nullptr;       // being filled by the data thread
  Urb* m_interruptInFlight = nullptr;  // being filled by the interrupt thread
  std::deque<UrbPtr> m_reapable;
  std::set<const void*> m_lastReapGaveUrb;  // connections whose last reap returned a URB
  bool m_kernelDriverBound = false;
  bool m_unplugged = false;
  bool m_stop = false;
  std::minstd_rand m_lossRandom{1};  // a fixed seed: the same packets are lost on every run

  std::thread m_dataThread;
  std::thread m_interruptThread;
};

}  // namespace usbsim
