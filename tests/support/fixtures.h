// The layered test fixtures every test area builds on:
//   PlatformTest      every module's state reset (before and after), pool blocks counted, the work queue idle
//                     and no registry key left open at the end
//   DriverLoadedTest  the driver loaded through DriverEntry, as the system loads it, and unloaded at the end
//   LibraryDeviceTest a simulated camera behind the camera class library's device, without the stream class:
//                     the device context as the library and its interface query leave it, for the driver's
//                     camera device and adapter that a test makes through their flat entries
//   CameraTest        a simulated camera made to arrive at the stream class stand-in on demand, with registry
//                     settings and the library's interface offer chosen per test; formats, open and run
//   CameraArrivedTest the camera of Config() arrived in SetUp
//   StreamOpenTest    a format (OpenFormat()) opened in SetUp, and running when Running() says so
// Area fixtures derive from the layer they need.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "adapter/usbvc_adapter.h"
#include "platform/kernel/kernel.h"
#include "platform/streamclass/stream_device.h"
#include "platform/usbcamd/library_device.h"
#include "sim/sim_camera.h"
#include "testkit/driver_loading.h"

namespace orvcam_test {

constexpr ULONG kOBYR = MakeFourCC('O', 'B', 'Y', 'R');
constexpr ULONG kTBYR = MakeFourCC('T', 'B', 'Y', 'R');
constexpr ULONG kOJPG = MakeFourCC('O', 'J', 'P', 'G');
constexpr ULONG kYVYU = MakeFourCC('Y', 'V', 'Y', 'U');

// Which (version, size) forms of the library's interface the query answers.
struct InterfaceOffer {
  bool v201Size44 = true, v200Size36 = true, v200Size40 = true;
};

// The interrupt pipe's index in the library's pipe configuration.
constexpr ULONG kEventPipe = 1;

// A registry value of the device's driver key, set before arrival.
using RegistrySetting = std::pair<std::u16string, ULONG>;

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  SIZE_T m_liveAtStart = 0;
};

class DriverLoadedTest : public PlatformTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  testkit::OwnDriverLoad m_driver;
};

class LibraryDeviceTest : public DriverLoadedTest {
 protected:
  void TearDown() override;

  // Makes the simulated camera (replacing one attached before) and the library's device for it; the context
  // holds the device objects, the stream class's extension and the version-0x201 interface, and is the
  // driver's current one. Reads the camera's configuration descriptor.
  void Attach(const sim::CameraConfig& config = sim::CameraConfig{});
  // The adapter and the camera device (where made), the library's device and the camera go.
  void Detach();

  // The backend the library talks to; a test may put something between the library and the simulated camera.
  virtual usb::Backend* BackendFor(sim::SimCamera* camera) { return camera; }

  // The configuration descriptor read at attach (a test may replace m_descriptor), for the camera device.
  USB_CONFIGURATION_DESCRIPTOR* ConfigurationDescriptor() {
    return reinterpret_cast<USB_CONFIGURATION_DESCRIPTOR*>(m_descriptor.data());
  }

  std::unique_ptr<sim::SimCamera> m_sim;
  std::unique_ptr<usbcamd::Device> m_library;
  _ORVCAM_DEVICE_CONTEXT* m_context = nullptr;
  std::vector<UCHAR> m_descriptor;
  DEVICE_OBJECT m_physical{77, nullptr};  // holds the device's registry key
  int m_hwDeviceExtension = 0;            // stands for the stream class's extension: device events name it
};

class CameraTest : public DriverLoadedTest {
 protected:
  void TearDown() override;

  // Builds the simulated camera (unless the test made one) and its device, sets the registry values, and
  // arrives; returns the arrival's status.
  NTSTATUS Arrive(const sim::CameraConfig& config = sim::CameraConfig{},
                  const std::vector<RegistrySetting>& settings = {}, InterfaceOffer offer = {});
  // The camera departs (when it arrived) and goes away.
  void Leave();

  // The driver's device context for the camera.
  _ORVCAM_DEVICE_CONTEXT* Context();

  // The offered range of this four-character code (0 for RGB24) and size, or null.
  const KSDATARANGE* FindRange(ULONG fourcc, LONG width, LONG height);
  // The driver's format for that range, through the data intersection; empty (and a test failure when
  // `required`) for a format not offered.
  std::vector<UCHAR> FormatFor(ULONG fourcc, LONG width, LONG height, bool required = true);
  // Intersects and opens the stream with the driver's answer.
  NTSTATUS Open(ULONG fourcc, LONG width, LONG height);
  NTSTATUS OpenAndRun(ULONG fourcc, LONG width, LONG height);
  // A frame that must arrive.
  streamclass::Frame ReadFrame(ULONG timeoutMs = streamclass::kWaitForever);

  std::unique_ptr<sim::SimCamera> m_camera;
  std::unique_ptr<streamclass::CameraDevice> m_device;
};

class CameraArrivedTest : public CameraTest {
 protected:
  // The camera that arrives; a test fixture may choose another.
  virtual sim::CameraConfig Config() { return sim::CameraConfig{}; }
  void SetUp() override;
};

// The format opened in SetUp.
struct OpenedFormat {
  ULONG fourcc = kOBYR;
  LONG width = 160;
  LONG height = 120;
};

class StreamOpenTest : public CameraArrivedTest {
 protected:
  virtual OpenedFormat OpenFormat() { return OpenedFormat{}; }
  virtual bool Running() { return true; }
  void SetUp() override;
};

}  // namespace orvcam_test
