// A started camera with its adapter and an open stream, capturing through the library with callbacks that
// start and stop the chip's reading; frames are fed by the test through the frame callbacks.
#pragma once

#include "sim_camera_fixture.h"
#include "support/open_format.h"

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
    ASSERT_EQ(ADAPTER_AllocateAdapter(m_context, 1), STATUS_SUCCESS);
    ASSERT_EQ(
        USBCAMD_InitializeNewInterface(
            m_context, const_cast<USBCAMD_DEVICE_DATA2*>(&streamingtest::kCallbacks), USBCAMD_VERSION_200, 0),
        USBCAMD_VERSION_200);
    m_pipe = std::make_unique<RecordingDataPipe>();
    m_library->AttachDataPipe(m_pipe.get());
  }

  void TearDown() override {
    if (m_library) m_library->AttachDataPipe(nullptr);
    SimCameraTest::TearDown();
  }

  // Opens a camera-format stream of an image size, sets the window and compression, and starts capturing.
  void Stream(int width, int height, int factor, int compression) {
    ASSERT_EQ(OpenStream(m_context, MakeFourCC('T', 'B', 'Y', 'R'), width, height, 8), STATUS_SUCCESS);
    ASSERT_EQ(camera().SetImageSize(width, height, factor), STATUS_SUCCESS);
    camera().SetCompression(compression);
    ASSERT_EQ(m_library->StartCapture(), STATUS_SUCCESS);
    m_pipe->ResetCounts();
    m_sim->ClearRequestLog();
  }

  VideoOutStream& stream() { return m_context->pAdapter->GetVideoOutStream(); }

  // One frame through the library's callbacks: a frame start, then the completed frame. Returns the bytes
  // the application received; `out` holds them.
  ULONG FeedFrame(ULONG rawBytes) {
    std::vector<UCHAR> raw(rawBytes, 0x5A);
    m_out.assign(ORV_FRAME_HEADER_SIZE + rawBytes, 0);
    ULONG frameLength = static_cast<ULONG>(m_out.size());
    ADAPTER_USBCamDNewFrameEx(m_context, &m_frameContext, 0, &frameLength);
    return ADAPTER_USBCamDProcessFrame(m_context, &m_frameContext, m_out.data(),
                                       static_cast<ULONG>(m_out.size()), raw.data(), rawBytes, 0);
  }

  RecordingDataPipe& pipe() { return *m_pipe; }

  std::unique_ptr<RecordingDataPipe> m_pipe;
  _ORVCAM_FRAME_CONTEXT m_frameContext{};
  std::vector<UCHAR> m_out;
};
