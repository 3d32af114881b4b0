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
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_pauses;
  }
  void Resume() override {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_resumes;
    m_changed.notify_all();
  }
  // Waits until the pipe has been restarted `count` times in all.
  void WaitForResumes(int count) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [&] { return m_resumes >= count; });
  }
  int Pauses() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pauses;
  }
  int Resumes() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_resumes;
  }
  void ResetCounts() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pauses = m_resumes = 0;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_pauses = 0;
  int m_resumes = 0;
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
    m_sim = std::make_unique<sim::SimCamera>(config);
    m_library = std::make_unique<usbcamd::Device>(BackendFor(m_sim.get()), sizeof(_ORVCAM_DEVICE_CONTEXT));
    m_context = static_cast<_ORVCAM_DEVICE_CONTEXT*>(m_library->DeviceContext());
    m_context->BusDeviceObject = m_library->BusDeviceObject();
    m_context->ClassDeviceObject = m_library->ClassDeviceObject();
    m_context->HwDeviceExtension = &m_hwDeviceExtension;
    ASSERT_EQ(
        m_library->QueryInterface(&GUID_USBCAMD_INTERFACE, USBCAMD_INTERFACE_SIZE_V201, USBCAMD_VERSION_201,
                                  reinterpret_cast<INTERFACE*>(&m_context->UsbcamdInterface)),
        STATUS_SUCCESS);
    m_context->pUsbcamdInterface = &m_context->UsbcamdInterface;
    g_pDeviceContext = m_context;
    m_descriptor = sim::BuildConfigurationDescriptor();
  }

  // Attaches and creates the camera device as the configuration callback does.
  NTSTATUS Start(const sim::CameraConfig& config = sim::CameraConfig{}) {
    Attach(config);
    return CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor());
  }

  void Release() {
    if (!m_library) return;
    m_library->CancelBulkReadWrite(kEventPipe);
    workqueue::WaitIdle();
    ADAPTER_AllocateAdapter(m_context, 0);
    CAMDEVICE_AllocateCamera(m_context, 0, nullptr);
    g_pDeviceContext = nullptr;
    m_library.reset();
    m_sim.reset();
    m_context = nullptr;
  }

  // The backend the library talks to; a test may put something between the library and the simulated camera.
  virtual usb::Backend* BackendFor(sim::SimCamera* camera) { return camera; }

  USB_CONFIGURATION_DESCRIPTOR* ConfigurationDescriptor() {
    return reinterpret_cast<USB_CONFIGURATION_DESCRIPTOR*>(m_descriptor.data());
  }

  OrvCameraDevice& camera() { return *m_context->pCamera; }

  // The vendor requests the chip received since the log was last cleared.
  std::vector<sim::LoggedRequest> VendorRequests() const {
    std::vector<sim::LoggedRequest> vendor;
    for (const sim::LoggedRequest& request : m_sim->RequestLog())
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

  std::unique_ptr<sim::SimCamera> m_sim;
  std::unique_ptr<usbcamd::Device> m_library;
  _ORVCAM_DEVICE_CONTEXT* m_context = nullptr;
  std::vector<UCHAR> m_descriptor;
  int m_hwDeviceExtension = 0;
};

inline USHORT Le16(const UCHAR* at) { return static_cast<USHORT>(at[0] | at[1] << 8); }
