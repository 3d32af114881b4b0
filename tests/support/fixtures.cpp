// The layered fixtures: set-up and tear-down of each layer.
#include "support/fixtures.h"

#include "driver/usb_vcap.h"
#include "platform/kernel/registry.h"
#include "support/reset_state.h"
#include "testkit/stream_formats.h"

namespace orvcam_test {

// The reset runs before the count, so blocks that an earlier test's modules still hold are freed
// first and do not raise the baseline the tear-down compares with.
void PlatformTest::SetUp() {
  ResetAllState();
  m_liveAtStart = pool::LiveBlocks();
}

void PlatformTest::TearDown() {
  // Tables and work buffers that modules keep between calls are freed here, so the count below
  // sees only blocks that nobody gave back.
  ResetAllState();
  EXPECT_EQ(pool::LiveBlocks(), m_liveAtStart) << "pool blocks leaked";
  EXPECT_EQ(registry::OpenKeys(), 0u) << "registry keys left open";
}

void DriverLoadedTest::SetUp() {
  PlatformTest::SetUp();
  ASSERT_EQ(m_driver.Load(), STATUS_SUCCESS);
}

void DriverLoadedTest::TearDown() {
  // Unloading comes before the base tear-down, whose pool count would otherwise include whatever
  // the loaded driver still holds.
  m_driver.Unload();
  PlatformTest::TearDown();
}

void LibraryDeviceTest::TearDown() {
  Detach();
  DriverLoadedTest::TearDown();
}

void LibraryDeviceTest::Attach(const sim::CameraConfig& config) {
  // An earlier library device must go before m_sim is replaced, because it holds a pointer to the
  // old camera.
  Detach();
  m_sim = std::make_unique<sim::SimCamera>(config);
  m_library = std::make_unique<usbcamd::Device>(BackendFor(m_sim.get()), sizeof(_ORVCAM_DEVICE_CONTEXT));
  // The library owns the context; m_context only borrows it and is dead once m_library is reset.
  m_context = static_cast<_ORVCAM_DEVICE_CONTEXT*>(m_library->DeviceContext());
  m_context->BusDeviceObject = m_library->BusDeviceObject();
  m_context->ClassDeviceObject = m_library->ClassDeviceObject();
  m_context->PhysicalDeviceObject = &m_physical;
  m_context->HwDeviceExtension = &m_hwDeviceExtension;
  // A failed assertion returns from Attach alone, before the driver's current context is set; the
  // calling test goes on unless it checks for a fatal failure.
  ASSERT_EQ(m_library->QueryInterface(&GUID_USBCAMD_INTERFACE, USBCAMD_INTERFACE_SIZE_V201,
                                      USBCAMD_VERSION_201, &m_context->UsbcamdInterface.Interface),
            STATUS_SUCCESS);
  m_context->pUsbcamdInterface = &m_context->UsbcamdInterface;
  g_pDeviceContext = m_context;
  m_descriptor.assign(1024, 0);
  const usb::TransferResult read =
      m_sim->GetConfigurationDescriptor(m_descriptor.data(), static_cast<USHORT>(m_descriptor.size()));
  ASSERT_EQ(read.status, usb::TransferStatus::kOk);
  m_descriptor.resize(read.length);
}

void LibraryDeviceTest::Detach() {
  // With nothing attached this does nothing, so Attach and TearDown can both call it without
  // asking.
  if (!m_library) return;
  m_library->CancelBulkReadWrite(kEventPipe);
  workqueue::WaitIdle();  // a still or zoom queued works on the objects that go
  ADAPTER_AllocateAdapter(m_context, 0);
  CAMDEVICE_AllocateCamera(m_context, 0, nullptr);
  // Cleared only while it still names this context, and before the library frees the memory it
  // points to.
  if (g_pDeviceContext == m_context) g_pDeviceContext = nullptr;
  // The library goes before the camera it talks to.
  m_library.reset();
  m_sim.reset();
  m_context = nullptr;
}

void CameraTest::TearDown() {
  Leave();
  DriverLoadedTest::TearDown();
}

NTSTATUS CameraTest::Arrive(const sim::CameraConfig& config, const std::vector<RegistrySetting>& settings,
                            InterfaceOffer offer) {
  // A camera the test made beforehand is kept, and `config` is then ignored.
  if (!m_camera) m_camera = std::make_unique<sim::SimCamera>(config);
  m_device = std::make_unique<streamclass::CameraDevice>(m_camera.get());
  // The values are keyed by the device's physical device object, so the device must exist, and
  // they must be in place before the driver starts in Arrive.
  for (const auto& [name, value] : settings)
    registry::SetDword(m_device->PhysicalDeviceObject(), name, value);
  m_device->Library().OfferInterfaces(offer.v201Size44, offer.v200Size36, offer.v200Size40);
  return m_device->Arrive();
}

void CameraTest::Leave() {
  if (m_device) {
    if (m_device->Arrived()) {
      EXPECT_EQ(m_device->Depart(), STATUS_SUCCESS);
    }
    // Needs the device object as its key, so it precedes the reset of m_device.
    registry::Clear(m_device->PhysicalDeviceObject());
    m_device.reset();
  }
  m_camera.reset();
}

_ORVCAM_DEVICE_CONTEXT* CameraTest::Context() {
  return static_cast<_ORVCAM_DEVICE_CONTEXT*>(m_device->Library().DeviceContext());
}

const KSDATARANGE* CameraTest::FindRange(ULONG fourcc, LONG width, LONG height) {
  return testkit::FindRange(*m_device, fourcc, width, height);
}

std::vector<UCHAR> CameraTest::FormatFor(ULONG fourcc, LONG width, LONG height, bool required) {
  std::vector<UCHAR> format;
  if (const KSDATARANGE* range = FindRange(fourcc, width, height)) {
    EXPECT_EQ(m_device->Intersect(range, &format), STATUS_SUCCESS);
  } else if (required) {
    ADD_FAILURE() << "no such format offered";
  }
  return format;
}

NTSTATUS CameraTest::Open(ULONG fourcc, LONG width, LONG height) {
  return testkit::OpenFormat(*m_device, fourcc, width, height);
}

NTSTATUS CameraTest::OpenAndRun(ULONG fourcc, LONG width, LONG height) {
  return testkit::OpenAndRun(*m_device, fourcc, width, height);
}

streamclass::Frame CameraTest::ReadFrame(ULONG timeoutMs) {
  streamclass::Frame frame;
  // EXPECT, since ASSERT cannot be used in a function that returns a value; after a failure the
  // caller still gets the frame as it stands.
  EXPECT_EQ(m_device->ReadFrame(&frame, timeoutMs), STATUS_SUCCESS);
  return frame;
}

void CameraArrivedTest::SetUp() {
  CameraTest::SetUp();
  // A fatal failure in the base SetUp only leaves that function; without this check the camera
  // would arrive at a driver that did not load.
  if (HasFatalFailure()) return;
  ASSERT_EQ(Arrive(Config()), STATUS_SUCCESS);
}

void StreamOpenTest::SetUp() {
  CameraArrivedTest::SetUp();
  if (HasFatalFailure()) return;
  const OpenedFormat format = OpenFormat();
  ASSERT_EQ(Open(format.fourcc, format.width, format.height), STATUS_SUCCESS);
  if (Running()) {
    ASSERT_EQ(m_device->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  }
}

}  // namespace orvcam_test
