// A started camera with its adapter and an open stream, capturing through the library with callbacks that
// start and stop the chip's reading; frames are fed by the test through the frame callbacks.
#pragma once

#include "sim_camera_fixture.h"
#include "support/driver_test_access.h"

namespace streamingtest {

inline NTSTATUS StartCapture(PDEVICE_OBJECT, PVOID deviceContext, ULONG) {
  return static_cast<_ORVCAM_DEVICE_CONTEXT*>(deviceContext)->pCamera->HandleStartDeviceReading();
}

inline NTSTATUS StopCapture(PDEVICE_OBJECT, PVOID deviceContext, ULONG) {
  return static_cast<_ORVCAM_DEVICE_CONTEXT*>(deviceContext)->pCamera->HandleStopDeviceReading();
}

inline const USBCAMD_DEVICE_DATA2 kCallbacks = [] {
  USBCAMD_DEVICE_DATA2 data{};
  data.CamStartCaptureEx = StartCapture;
  data.CamStopCaptureEx = StopCapture;
  return data;
}();

}  // namespace streamingtest

class StreamingCameraTest : public SimCameraTest {
 protected:
  void SetUp() override {
    SimCameraTest::SetUp();
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    ASSERT_EQ(ADAPTER_AllocateAdapter(context_, 1), STATUS_SUCCESS);
    ASSERT_EQ(
        USBCAMD_InitializeNewInterface(
            context_, const_cast<USBCAMD_DEVICE_DATA2*>(&streamingtest::kCallbacks), USBCAMD_VERSION_200, 0),
        USBCAMD_VERSION_200);
    pipe_ = std::make_unique<RecordingDataPipe>();
    library_->AttachDataPipe(pipe_.get());
  }

  void TearDown() override {
    if (library_) library_->AttachDataPipe(nullptr);
    SimCameraTest::TearDown();
  }

  // Opens a camera-format stream of an image size, sets the window and compression, and starts capturing.
  void Stream(int width, int height, int factor, int compression) {
    auto* info = static_cast<KS_VIDEOINFOHEADER*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(KS_VIDEOINFOHEADER), POOL_TAG_WDM));
    ASSERT_NE(info, nullptr);
    *info = {};
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biBitCount = 8;
    info->bmiHeader.biCompression = MakeFourCC('T', 'B', 'Y', 'R');
    DriverTestAccess::m_pVideoInfo(stream()) = info;
    ASSERT_EQ(camera().SetImageSize(width, height, factor), STATUS_SUCCESS);
    camera().SetCompression(compression);
    ASSERT_EQ(library_->StartCapture(), STATUS_SUCCESS);
    pipe_->ResetCounts();
    sim_->ClearRequestLog();
  }

  VideoOutStream& stream() { return context_->pAdapter->GetVideoOutStream(); }

  // One frame through the library's callbacks: a frame start, then the completed frame. Returns the bytes
  // the application received; `out` holds them.
  ULONG FeedFrame(ULONG rawBytes) {
    std::vector<UCHAR> raw(rawBytes, 0x5A);
    out_.assign(ORV_FRAME_HEADER_SIZE + rawBytes, 0);
    ULONG frameLength = static_cast<ULONG>(out_.size());
    ADAPTER_USBCamDNewFrameEx(context_, &frameContext_, 0, &frameLength);
    return ADAPTER_USBCamDProcessFrame(context_, &frameContext_, out_.data(), static_cast<ULONG>(out_.size()),
                                       raw.data(), rawBytes, 0);
  }

  RecordingDataPipe& pipe() { return *pipe_; }

  std::unique_ptr<RecordingDataPipe> pipe_;
  _ORVCAM_FRAME_CONTEXT frameContext_{};
  std::vector<UCHAR> out_;
};
