#include "streaming_fixture.h"

#include "platform/kernel/registry.h"
#include "sim/frame_renderer.h"

void StreamingTest::SetUp() {
  PoolGuardTest::SetUp();
  streamclass::ResetListeners();
  testdriver::Load();
  OrvCameraDevice::ResetSnapshotWaitBound();
}

void StreamingTest::TearDown() {
  if (device_) registry::Clear(device_->PhysicalDeviceObject());
  device_.reset();
  camera_.reset();
  usbcamd::ResetDriverRegistration();
  PoolGuardTest::TearDown();
}

void StreamingTest::Arrive() {
  if (!camera_) camera_ = std::make_unique<sim::SimCamera>(config_);
  device_ = std::make_unique<streamclass::CameraDevice>(camera_.get());
  ASSERT_EQ(device_->Arrive(), STATUS_SUCCESS);
  ASSERT_EQ(device_->StreamCount(), 1u);
}

std::vector<UCHAR> StreamingTest::FormatFor(ULONG fourcc, LONG width, LONG height, bool required) {
  const GUID subtype = MediaSubtypeFromFourCC(fourcc);
  for (const KSDATARANGE* range : device_->Formats()) {
    const auto* video = reinterpret_cast<const KS_DATARANGE_VIDEO*>(range);
    const KS_BITMAPINFOHEADER& bitmap = video->VideoInfoHeader.bmiHeader;
    if (!IsEqualGUID(range->SubFormat, subtype) || bitmap.biWidth != width || bitmap.biHeight != height)
      continue;
    std::vector<UCHAR> format;
    EXPECT_EQ(device_->Intersect(range, &format), STATUS_SUCCESS);
    return format;
  }
  if (required) ADD_FAILURE() << "no such format offered";
  return {};
}

void StreamingTest::OpenAndRun(ULONG fourcc, LONG width, LONG height) {
  std::vector<UCHAR> format = FormatFor(fourcc, width, height);
  ASSERT_FALSE(format.empty());
  ASSERT_EQ(device_->Open(reinterpret_cast<KSDATAFORMAT*>(format.data())), STATUS_SUCCESS);
  ASSERT_EQ(device_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
}

streamclass::Frame StreamingTest::ReadFrame() {
  streamclass::Frame frame;
  EXPECT_EQ(device_->ReadFrame(&frame), STATUS_SUCCESS);
  return frame;
}

_ORVCAM_DEVICE_CONTEXT* StreamingTest::Context() {
  return static_cast<_ORVCAM_DEVICE_CONTEXT*>(device_->Library().DeviceContext());
}

std::vector<UCHAR> RawBayerFrame(const sim::CameraConfig& config, ULONG number, ULONG width, ULONG height,
                                 ULONG startRow, ULONG startColumn) {
  sim::FrameSettings settings{sim::kVideoFormatBayer, width,           height, 0, startRow, startColumn,
                              config.revision,        config.idProduct};
  return sim::RenderFrame(settings, number, sim::BuiltInFrameEncoders());
}
