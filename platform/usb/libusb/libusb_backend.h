// The USB backend for a real camera, over libusb-1.0. It claims the camera's video interface for the session
// (detaching a kernel driver bound to it, and attaching it again at close), answers control transfers
// synchronously, and reads the data and interrupt pipes with asynchronous transfers that one event thread
// completes. Once the device is gone (a transfer or a request finds no device, or libusb reports it left),
// every call ends with kNoDevice.
#pragma once

#include <libusb.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/usb/backend.h"
#include "platform/usb/libusb/transfer_pipe.h"

namespace usb {

class LibusbBackend : public Backend {
 public:
  // Takes `context` (and exits it at close) and opens `device`. Null with a message on failure.
  static std::unique_ptr<LibusbBackend> Open(libusb_context* context, libusb_device* device,
                                             std::string* error);
  ~LibusbBackend() override;

  TransferStatus GetDeviceDescriptor(USB_DEVICE_DESCRIPTOR* descriptor) override;
  TransferResult GetConfigurationDescriptor(UCHAR* buffer, USHORT wLength) override;
  TransferResult ControlTransfer(const USB_SETUP_PACKET& setup, UCHAR* data) override;
  TransferStatus SelectAlternateSetting(UCHAR interfaceNumber, UCHAR alternateSetting) override;
  TransferResult ReadDataPacket(UCHAR* buffer, ULONG capacity) override;
  ULONG ReadDataPackets(UCHAR* buffer, ULONG capacity, TransferResult* results, ULONG maxPackets) override;
  bool DataPacketReady() override;
  TransferResult ReadInterruptReport(UCHAR* buffer, ULONG capacity, ULONG timeoutMs) override;
  void CancelPendingReads(Pipe pipe) override;

  bool Gone() const { return m_gone.load(); }
  // Waits until the device is gone, at most `timeoutMs`; true when it is.
  bool WaitUntilGone(ULONG timeoutMs);
  // True when a kernel driver was detached at open (it is attached again at close).
  bool DetachedKernelDriver() const { return m_detachedKernelDriver; }
  // The CPU-time clock of the event thread, where libusb completes every transfer: for measuring its cost.
  // False when the system gives none.
  bool EventThreadClock(clockid_t* clock);

 private:
  // The data and interrupt endpoints of one alternate setting of the video interface.
  struct SettingPipes {
    PipeLayout data;
    PipeLayout interrupt;
  };

  LibusbBackend(libusb_context* context, libusb_device_handle* handle);
  bool Claim(std::string* error);
  bool ReadSettings(std::string* error);
  void StartEvents();
  void RunEvents();
  static int LIBUSB_CALL OnHotplug(libusb_context* context, libusb_device* device, libusb_hotplug_event event,
                                   void* self);
  // The device is gone: every later call ends with kNoDevice. The first detection traces `how` it was seen.
  void MarkGone(const char* how);
  TransferStatus StatusOfError(int error);
  const SettingPipes* Setting(UCHAR alternateSetting) const;

  libusb_context* const m_context;
  libusb_device_handle* const m_handle;
  UCHAR m_interface = 0;
  bool m_claimed = false;
  bool m_detachedKernelDriver = false;
  std::vector<SettingPipes> m_settings;  // by alternate setting number

  std::atomic<bool> m_gone{false};
  std::mutex m_goneLock;
  std::condition_variable m_goneSignal;
  std::atomic<bool> m_stopEvents{false};
  std::thread m_eventThread;
  bool m_hotplugRegistered = false;
  libusb_hotplug_callback_handle m_hotplug = 0;

  std::mutex m_settingLock;    // one interface switch at a time
  UCHAR m_runningSetting = 0;  // guarded by m_settingLock
  TransferPipe m_data;
  TransferPipe m_interrupt;
};

}  // namespace usb
