// The driver on a camera, brought up through the stream class as the program brings it up: either on the
// libusb backend (the camera served by orvcam-usbsim) or on the simulated camera directly, for comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "adapter/usbvc_adapter.h"
#include "controls/hy_ctrl.h"
#include "driver/usb_vcap.h"
#include "isp/clr_conv.h"
#include "platform/kernel/registry.h"
#include "platform/streamclass/stream_device.h"
#include "platform/usb/libusb/usb_camera.h"
#include "sim/sim_camera.h"
#include "stream/usbvc_stream.h"
#include "support/fixtures.h"
#include "testkit/stream_formats.h"

namespace usbtest {

// Reads end long before this; it only bounds a hang.
constexpr ULONG kReadTimeoutMs = 10000;
constexpr ULONG kOBYR = MakeFourCC('O', 'B', 'Y', 'R');

// True when this process runs with umockdev's preload, as orvcam-usbsim starts it.
inline bool UnderEmulator() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "umockdev-preload") != nullptr;
}

#define REQUIRE_EMULATOR()                         \
  if (!usbtest::UnderEmulator())                   \
  GTEST_SKIP() << "runs under orvcam-usbsim (see " \
                  "tests/usbsim/CMakeLists.txt)"

// One camera brought up through the driver: arrival, a format opened and running, frames read.
class DriverSession {
 public:
  explicit DriverSession(usb::Backend* backend)
      : m_device(std::make_unique<streamclass::CameraDevice>(backend)) {}
  ~DriverSession() { Leave(); }

  streamclass::CameraDevice& Device() { return *m_device; }

  NTSTATUS Arrive() { return m_device->Arrive(); }

  NTSTATUS OpenAndRun(ULONG fourcc, LONG width, LONG height) {
    return testkit::OpenAndRun(*m_device, fourcc, width, height);
  }

  // Frames as the application received them, `bytes` long each.
  NTSTATUS ReadFrames(size_t count, std::vector<std::vector<UCHAR>>* frames) {
    for (size_t i = 0; i < count; ++i) {
      streamclass::Frame frame;
      const NTSTATUS status = m_device->ReadFrame(&frame, kReadTimeoutMs);
      if (!NT_SUCCESS(status)) return status;
      frames->emplace_back(frame.data.begin(), frame.data.begin() + frame.bytes);
    }
    return STATUS_SUCCESS;
  }

  LONG TransferInterface() {
    ORVCAM_PROPERTY_S record{};
    std::vector<UCHAR> buffer(sizeof record);
    if (const KSPROPERTY_ITEM* item =
            m_device->FindDeviceProperty(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_TRANSFER_INTERFACE))
      buffer.resize(std::max<size_t>({buffer.size(), item->MinProperty, item->MinData}));
    EXPECT_EQ(m_device->GetProperty(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_TRANSFER_INTERFACE,
                                    buffer.data(), static_cast<ULONG>(buffer.size())),
              STATUS_SUCCESS);
    std::memcpy(&record, buffer.data(), sizeof record);
    return record.Value;
  }

  void Leave() {
    if (!m_device) return;
    if (m_device->Arrived()) m_device->Depart();
    registry::Clear(m_device->PhysicalDeviceObject());
    m_device.reset();
    ResetAdapterPropertyTable();
    FreeTesselWorkBuffer();
    ResetTesselState();
    ResetJPEGBayerState();
  }

 private:
  std::unique_ptr<streamclass::CameraDevice> m_device;
};

// The frames the simulated camera gives through the driver directly, from the start of its stream: the
// reference that frames through usbfs are found in.
inline std::vector<std::vector<UCHAR>> DirectFrames(size_t count, LONG width, LONG height) {
  sim::CameraConfig config;  // the camera orvcam-usbsim serves by default, unpaced
  config.framesPerSecond = 0;
  sim::SimCamera camera(config);
  std::vector<std::vector<UCHAR>> frames;
  DriverSession session(&camera);
  EXPECT_EQ(session.Arrive(), STATUS_SUCCESS);
  EXPECT_EQ(session.OpenAndRun(kOBYR, width, height), STATUS_SUCCESS);
  EXPECT_EQ(session.ReadFrames(count, &frames), STATUS_SUCCESS);
  EXPECT_EQ(session.Device().SetState(KSSTATE_STOP), STATUS_SUCCESS);
  return frames;
}

// Each frame equals one of `reference` (header and payload), later frames later ones: frames may be skipped,
// never altered. The scene moves with every frame, so an equal frame is the same frame of the stream.
inline void ExpectFramesFoundInOrder(const std::vector<std::vector<UCHAR>>& frames,
                                     const std::vector<std::vector<UCHAR>>& reference) {
  size_t next = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    size_t found = next;
    while (found < reference.size() && reference[found] != frames[i]) ++found;
    ASSERT_LT(found, reference.size())
        << "frame " << i << " (" << frames[i].size()
        << " bytes) is none of the simulated camera's frames after frame " << next;
    next = found + 1;
  }
}

}  // namespace usbtest

// Every case starts from reset module state with the driver loaded through its entry.
class UsbDriverTest : public orvcam_test::DriverLoadedTest {};
