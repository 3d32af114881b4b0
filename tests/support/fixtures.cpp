// The layered fixtures: set-up and tear-down of each layer.
#include "support/fixtures.h"

#include "driver/usb_vcap.h"
#include "platform/kernel/registry.h"
#include "support/reset_state.h"

namespace orvcam_test {

void PlatformTest::SetUp() {
  ResetAllState();
  liveAtStart_ = pool::LiveBlocks();
}

void PlatformTest::TearDown() {
  ResetAllState();
  EXPECT_EQ(pool::LiveBlocks(), liveAtStart_) << "pool blocks leaked";
  EXPECT_EQ(registry::OpenKeys(), 0u) << "registry keys left open";
}

void DriverLoadedTest::SetUp() {
  PlatformTest::SetUp();
  static WCHAR path[] = u"orvcam";
  UNICODE_STRING registryPath{sizeof(path) - sizeof(WCHAR), sizeof(path), path};
  ASSERT_EQ(DriverEntry(&driverObject_, &registryPath), STATUS_SUCCESS);
}

void CameraTest::TearDown() {
  Leave();
  DriverLoadedTest::TearDown();
}

NTSTATUS CameraTest::Arrive(const sim::CameraConfig& config, const std::vector<RegistrySetting>& settings,
                            InterfaceOffer offer) {
  if (!camera_) camera_ = std::make_unique<sim::SimCamera>(config);
  device_ = std::make_unique<streamclass::CameraDevice>(camera_.get());
  for (const auto& [name, value] : settings) registry::SetDword(device_->PhysicalDeviceObject(), name, value);
  device_->Library().OfferInterfaces(offer.v201Size44, offer.v200Size36, offer.v200Size40);
  return device_->Arrive();
}

void CameraTest::Leave() {
  if (device_) {
    if (device_->Arrived()) {
      EXPECT_EQ(device_->Depart(), STATUS_SUCCESS);
    }
    registry::Clear(device_->PhysicalDeviceObject());
    device_.reset();
  }
  camera_.reset();
}

_ORVCAM_DEVICE_CONTEXT* CameraTest::Context() {
  return static_cast<_ORVCAM_DEVICE_CONTEXT*>(device_->Library().DeviceContext());
}

const KSDATARANGE* CameraTest::FindRange(ULONG fourcc, LONG width, LONG height) {
  for (const KSDATARANGE* range : device_->Formats()) {
    const KS_BITMAPINFOHEADER& bitmap =
        reinterpret_cast<const KS_DATARANGE_VIDEO*>(range)->VideoInfoHeader.bmiHeader;
    if (bitmap.biCompression == fourcc && bitmap.biWidth == width && bitmap.biHeight == height) return range;
  }
  return nullptr;
}

std::vector<UCHAR> CameraTest::FormatFor(ULONG fourcc, LONG width, LONG height, bool required) {
  std::vector<UCHAR> format;
  if (const KSDATARANGE* range = FindRange(fourcc, width, height)) {
    EXPECT_EQ(device_->Intersect(range, &format), STATUS_SUCCESS);
  } else if (required) {
    ADD_FAILURE() << "no such format offered";
  }
  return format;
}

NTSTATUS CameraTest::Open(ULONG fourcc, LONG width, LONG height) {
  const KSDATARANGE* range = FindRange(fourcc, width, height);
  if (!range) return STATUS_NO_MATCH;
  std::vector<UCHAR> format;
  NTSTATUS status = device_->Intersect(range, &format);
  if (!NT_SUCCESS(status)) return status;
  return device_->Open(reinterpret_cast<const KSDATAFORMAT*>(format.data()));
}

NTSTATUS CameraTest::OpenAndRun(ULONG fourcc, LONG width, LONG height) {
  NTSTATUS status = Open(fourcc, width, height);
  return NT_SUCCESS(status) ? device_->SetState(KSSTATE_RUN) : status;
}

streamclass::Frame CameraTest::ReadFrame(ULONG timeoutMs) {
  streamclass::Frame frame;
  EXPECT_EQ(device_->ReadFrame(&frame, timeoutMs), STATUS_SUCCESS);
  return frame;
}

void CameraArrivedTest::SetUp() {
  CameraTest::SetUp();
  if (HasFatalFailure()) return;
  ASSERT_EQ(Arrive(Config()), STATUS_SUCCESS);
}

void StreamOpenTest::SetUp() {
  CameraArrivedTest::SetUp();
  if (HasFatalFailure()) return;
  const OpenedFormat format = OpenFormat();
  ASSERT_EQ(Open(format.fourcc, format.width, format.height), STATUS_SUCCESS);
  if (Running()) {
    ASSERT_EQ(device_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  }
}

}  // namespace orvcam_test
