// A simulated camera behind the camera class library (the LibraryDeviceTest layer); helpers to start the
// camera device on it and to read what the chip received.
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

using orvcam_test::kEventPipe;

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

class SimCameraTest : public orvcam_test::LibraryDeviceTest {
 protected:
  // Attaches and creates the camera device as the configuration callback does.
  NTSTATUS Start(const sim::CameraConfig& config = sim::CameraConfig{}) {
    Attach(config);
    return CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor());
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
};

inline USHORT Le16(const UCHAR* at) { return static_cast<USHORT>(at[0] | at[1] << 8); }
