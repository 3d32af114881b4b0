// A simulated camera behind the camera class library, with the device context as initialisation and the
// interface query leave it; helpers to start the camera device on it and to read what the chip received.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "adapter/usbvc_adapter.h"
#include "camdevice/usbvc_camdevice.h"
#include "platform/streamclass/streamclass_host.h"
#include "platform/usbcamd/library_device.h"
#include "sim/descriptors.h"
#include "sim/sim_camera.h"
#include "support/fixtures.h"

// The interrupt pipe's index in the library's pipe configuration.
constexpr ULONG kEventPipe = 1;

// Counts the library's pauses and restarts of the data pipe and lets a test wait for a restart.
class RecordingDataPipe : public usbcamd::DataPipe {
 public:
  void Pause() override {
    std::lock_guard<std::mutex> guard(lock_);
    ++pauses_;
  }
  void Resume() override {
    std::lock_guard<std::mutex> guard(lock_);
    ++resumes_;
    changed_.notify_all();
  }
  // Waits until the pipe has been restarted `count` times in all.
  void WaitForResumes(int count) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return resumes_ >= count; });
  }
  int Pauses() {
    std::lock_guard<std::mutex> guard(lock_);
    return pauses_;
  }
  int Resumes() {
    std::lock_guard<std::mutex> guard(lock_);
    return resumes_;
  }
  void ResetCounts() {
    std::lock_guard<std::mutex> guard(lock_);
    pauses_ = resumes_ = 0;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int pauses_ = 0;
  int resumes_ = 0;
};

class SimCameraTest : public orvcam_test::PlatformTest {
 protected:
  void TearDown() override {
    Release();
    orvcam_test::PlatformTest::TearDown();
  }

  // The simulated camera and the library's device for it; the context holds the device objects, the
  // stream class's extension and the version-0x201 interface.
  void Attach(const sim::CameraConfig& config = sim::CameraConfig{}) {
    sim_ = std::make_unique<sim::SimCamera>(config);
    library_ = std::make_unique<usbcamd::Device>(BackendFor(sim_.get()), sizeof(_ORVCAM_DEVICE_CONTEXT));
    context_ = static_cast<_ORVCAM_DEVICE_CONTEXT*>(library_->DeviceContext());
    context_->BusDeviceObject = library_->BusDeviceObject();
    context_->ClassDeviceObject = library_->ClassDeviceObject();
    context_->HwDeviceExtension = &hwDeviceExtension_;
    ASSERT_EQ(
        library_->QueryInterface(&GUID_USBCAMD_INTERFACE, USBCAMD_INTERFACE_SIZE_V201, USBCAMD_VERSION_201,
                                 reinterpret_cast<INTERFACE*>(&context_->UsbcamdInterface)),
        STATUS_SUCCESS);
    context_->pUsbcamdInterface = &context_->UsbcamdInterface;
    g_pDeviceContext = context_;
    descriptor_ = sim::BuildConfigurationDescriptor();
  }

  // Attaches and creates the camera device as the configuration callback does.
  NTSTATUS Start(const sim::CameraConfig& config = sim::CameraConfig{}) {
    Attach(config);
    return CAMDEVICE_AllocateCamera(context_, 1, ConfigurationDescriptor());
  }

  void Release() {
    if (!library_) return;
    library_->CancelBulkReadWrite(kEventPipe);
    workqueue::WaitIdle();
    ADAPTER_AllocateAdapter(context_, 0);
    CAMDEVICE_AllocateCamera(context_, 0, nullptr);
    g_pDeviceContext = nullptr;
    library_.reset();
    sim_.reset();
    context_ = nullptr;
  }

  // The backend the library talks to; a test may put something between the library and the simulated camera.
  virtual usb::Backend* BackendFor(sim::SimCamera* camera) { return camera; }

  USB_CONFIGURATION_DESCRIPTOR* ConfigurationDescriptor() {
    return reinterpret_cast<USB_CONFIGURATION_DESCRIPTOR*>(descriptor_.data());
  }

  OrvCameraDevice& camera() { return *context_->pCamera; }

  // The vendor requests the chip received since the log was last cleared.
  std::vector<sim::LoggedRequest> VendorRequests() const {
    std::vector<sim::LoggedRequest> vendor;
    for (const sim::LoggedRequest& request : sim_->RequestLog())
      if ((request.setup.bmRequestType & USB_TYPE_MASK) == USB_TYPE_VENDOR) vendor.push_back(request);
    return vendor;
  }

  // A vendor request fault of the simulated chip.
  static sim::RequestFault Fault(UCHAR request, int value, sim::RequestFaultKind kind, int count = -1) {
    sim::RequestFault fault;
    fault.requestType = USB_TYPE_VENDOR;
    fault.bRequest = request;
    fault.wValue = value;
    fault.kind = kind;
    fault.count = count;
    return fault;
  }

  std::unique_ptr<sim::SimCamera> sim_;
  std::unique_ptr<usbcamd::Device> library_;
  _ORVCAM_DEVICE_CONTEXT* context_ = nullptr;
  std::vector<UCHAR> descriptor_;
  int hwDeviceExtension_ = 0;
};

// Passes every call to the simulated camera; a test overrides what it wants to change.
class ForwardingBackend : public usb::Backend {
 public:
  explicit ForwardingBackend(usb::Backend* inner) : inner_(inner) {}
  usb::TransferStatus GetDeviceDescriptor(USB_DEVICE_DESCRIPTOR* descriptor) override {
    return inner_->GetDeviceDescriptor(descriptor);
  }
  usb::TransferResult GetConfigurationDescriptor(UCHAR* buffer, USHORT wLength) override {
    return inner_->GetConfigurationDescriptor(buffer, wLength);
  }
  usb::TransferResult ControlTransfer(const USB_SETUP_PACKET& setup, UCHAR* data) override {
    return inner_->ControlTransfer(setup, data);
  }
  usb::TransferStatus SelectAlternateSetting(UCHAR interfaceNumber, UCHAR alternateSetting) override {
    return inner_->SelectAlternateSetting(interfaceNumber, alternateSetting);
  }
  usb::TransferResult ReadDataPacket(UCHAR* buffer, ULONG capacity) override {
    return inner_->ReadDataPacket(buffer, capacity);
  }
  usb::TransferResult ReadInterruptReport(UCHAR* buffer, ULONG capacity, ULONG timeoutMs) override {
    return inner_->ReadInterruptReport(buffer, capacity, timeoutMs);
  }
  void CancelPendingReads(usb::Pipe pipe) override { inner_->CancelPendingReads(pipe); }

 private:
  usb::Backend* inner_;
};

inline USHORT Le16(const UCHAR* at) { return static_cast<USHORT>(at[0] | at[1] << 8); }
