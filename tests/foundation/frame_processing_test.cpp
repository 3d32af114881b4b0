// Frame processing: what the application's buffer receives for each stream format, the frame header, the
// clamp to the buffer, dropped frames, and the state moves at a frame start.
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "isp/clr_conv.h"
#include "platform/ks/ks.h"
#include "support/device_context_fixture.h"
#include "support/driver_test_access.h"

namespace {

constexpr ULONG kTBYR = MakeFourCC('T', 'B', 'Y', 'R');
constexpr ULONG kYVYU = MakeFourCC('Y', 'V', 'Y', 'U');

// The shift binds tighter than the OR, so at[1] becomes the high byte: bytes 0x82 0x02 read as
// 0x0282, which is 642. Two bytes must be readable at the pointer.
USHORT Le16(const UCHAR* at) { return static_cast<USHORT>(at[0] | at[1] << 8); }

// Neighbouring bytes differ by 7 and the sequence repeats only after 256 bytes (3, 10, 17, ...),
// so a copy that starts a few bytes off fails the memcmp checks.
std::vector<UCHAR> Pattern(size_t bytes) {
  std::vector<UCHAR> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<UCHAR>(i * 7 + 3);
  return data;
}

sim::CameraConfig SensorOf(USHORT width, USHORT height) {
  sim::CameraConfig config;
  config.sensorWidth = width;
  config.sensorHeight = height;
  return config;
}

// Hands the interrupt pipe's reports to the camera and lets a test wait until one was handled.
struct ReportsToCamera {
  // Must be set before the struct is handed to the event pipe, because Complete passes it on
  // without a check.
  OrvCameraDevice* camera = nullptr;
  std::mutex lock;
  std::condition_variable changed;
  // Guarded by lock. It counts reports since the struct was made and is not reset by a wait.
  int handled = 0;

  // Static so that it fits the library's plain callback pointer; the context argument carries the
  // struct itself.
  static NTSTATUS Complete(PVOID deviceContext, PVOID context, NTSTATUS status) {
    auto* self = static_cast<ReportsToCamera*>(context);
    // The camera handles the report before the count goes up, so a test released by WaitFor
    // already sees its effect, such as the button state.
    OrvCameraDevice::DeviceEvent(deviceContext, self->camera, status);
    std::lock_guard<std::mutex> guard(self->lock);
    ++self->handled;
    self->changed.notify_all();
    return status;
  }
  // The count is a total, not a number of further reports. Because the predicate is tested first,
  // a report that came before the call is not missed. There is no time limit: without enough
  // reports the test hangs here.
  void WaitFor(int count) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return handled >= count; });
  }
};

}  // namespace

class FrameProcessingTest : public DeviceContextTest {
 protected:
  // Runs one frame through the library's stream-numbered callback.
  NTSTATUS Deliver(std::vector<UCHAR>& raw, std::vector<UCHAR>& out, ULONG& bytes, ULONG streamNumber = 0) {
    // The raw length travels in the argument before the stream number; the place where the plain
    // callback takes it gets 0 here. The buffer size is the whole of out, so a test sets the clamp
    // by sizing that vector.
    return ORVCAM_ProcessRawVideoFrameEx(nullptr, m_context, &m_frameContext, out.data(),
                                         static_cast<ULONG>(out.size()), raw.data(), 0, 0, &bytes,
                                         static_cast<ULONG>(raw.size()), streamNumber);
  }
  _ORVCAM_FRAME_CONTEXT m_frameContext{};
};

TEST_F(FrameProcessingTest, CompressedCameraFormatGetsTheHeaderThenTheRawBytes) {
  // On a 1280x960 sensor the widest view of a 160x120 image is a 640x480 window, four times the image,
  // which pan and tilt then move to the sensor's far corner.
  StartCamera(SensorOf(1280, 960));
  OpenFormat(kTBYR, 160, 120, 20, 12);
  // The setters follow OpenFormat because the view they work on depends on the stored image size.
  // The quarter-size assertion then confirms that the 640x480 window is sent reduced.
  ASSERT_EQ(camera().SetCompressionRatio(8, 1), STATUS_SUCCESS);
  ASSERT_EQ(camera().SetPan(99), STATUS_SUCCESS);
  ASSERT_EQ(camera().SetTilt(99), STATUS_SUCCESS);
  ASSERT_EQ(DriverTestAccess::m_bQuarterSize(camera()), 1);
  std::vector<UCHAR> raw = Pattern(5000), out(100000, 0xEE);
  ULONG bytes = 0;
  EXPECT_EQ(Deliver(raw, out, bytes), STATUS_SUCCESS);
  // 12 header bytes plus 5000 raw bytes.
  EXPECT_EQ(bytes, 5012u);
  EXPECT_EQ(Le16(&out[0]), 12);
  // Compression ratio 8 with bit 7 set on top, for the quarter-size view asserted above. The
  // button test below has a full-size view, and there the byte is the bare ratio.
  EXPECT_EQ(out[2], 0x88);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(Le16(&out[4]), 640);
  EXPECT_EQ(Le16(&out[6]), 480);
  // The far corner is the sensor size less the window: 960 - 480 = 480 rows and 1280 - 640 = 640
  // columns, each plus the offset of 2. The row comes before the column in the header.
  EXPECT_EQ(Le16(&out[8]), 480 + 2);  // the sensor's first active row is 2
  EXPECT_EQ(Le16(&out[10]), 640 + 2);
  EXPECT_EQ(std::memcmp(&out[12], raw.data(), raw.size()), 0);
  // The first byte behind the frame still holds the fill value, so nothing was written past the
  // reported count.
  EXPECT_EQ(out[5012], 0xEE);
}

// A model-2 sensor starts eight columns in: at the far end of a sensor 65535 columns wide the start column
// needs 17 bits, and the header carries its low 16.
TEST_F(FrameProcessingTest, StartColumnBeyondSixteenBitsIsTruncatedInTheHeader) {
  sim::CameraConfig wide = SensorOf(65535, 120);
  wide.sensorId = 0x17;
  StartCamera(wide);
  OpenFormat(kTBYR, 1, 1, 20, 12);  // the widest view: a 4x4 window
  ASSERT_EQ(camera().SetPan(99), STATUS_SUCCESS);
  // Checks the full value first: 0x10002 is 65536 + 2. Without this, a header value of 2 could
  // just as well come from a view that never moved.
  ASSERT_EQ(camera().StartingSensorColumn(), 0x10002);
  std::vector<UCHAR> raw = Pattern(50), out(100, 0xEE);
  ULONG bytes = 0;
  EXPECT_EQ(Deliver(raw, out, bytes), STATUS_SUCCESS);
  EXPECT_EQ(Le16(&out[10]), 0x0002);
}

TEST_F(FrameProcessingTest, FrameLargerThanTheBufferIsCutBehindTheHeader) {
  OpenFormat(kTBYR, 320, 240, 20, 12);
  SetWindow(320, 240, 4);
  // The whole frame would need 5012 bytes. With 1000 available the header stays complete and the
  // payload is cut to 1000 - 12 = 988 bytes, still reported as success.
  std::vector<UCHAR> raw = Pattern(5000), out(1000, 0);
  ULONG bytes = 0;
  EXPECT_EQ(Deliver(raw, out, bytes), STATUS_SUCCESS);
  EXPECT_EQ(bytes, 1000u);
  EXPECT_EQ(Le16(&out[0]), 12);
  EXPECT_EQ(std::memcmp(&out[12], raw.data(), 988), 0);
}

TEST_F(FrameProcessingTest, BufferShorterThanTheHeaderDropsTheFrame) {
  OpenFormat(kTBYR, 320, 240, 20, 12);
  SetWindow(320, 240, 4);
  std::vector<UCHAR> raw = Pattern(50), out(8, 0xEE);
  // Starts non-zero, so the later check for 0 proves that the dropped frame wrote the count.
  ULONG bytes = 5;
  EXPECT_EQ(Deliver(raw, out, bytes), STATUS_CANCELLED);
  EXPECT_EQ(bytes, 0u);
  // Not even part of the header may be written when it does not fit in the 8 bytes.
  EXPECT_EQ(out, std::vector<UCHAR>(8, 0xEE));
  // A pending zoom is still handed to the worker, so the frozen stream does not stay frozen.
  camera().ZoomState(eZoomPending);
  EXPECT_EQ(Deliver(raw, out, bytes), STATUS_CANCELLED);
  workqueue::WaitIdle();
  EXPECT_EQ(camera().ZoomState(), eZoomIdle);
}

TEST_F(FrameProcessingTest, YvyuIsCopiedWithoutHeader) {
  // A header size of 0 makes output and input equally long: 160 * 120 * 2 = 38400 bytes.
  OpenFormat(kYVYU, 160, 120, 16, 0);
  SetWindow(160, 120, 0);
  ASSERT_EQ(camera().VideoFormat(), VIDEO_FORMAT_YUV422);  // the YUV transfer format
  std::vector<UCHAR> raw = Pattern(160 * 120 * 2), out(160 * 120 * 2, 0);
  ULONG bytes = 0;
  EXPECT_EQ(Deliver(raw, out, bytes), STATUS_SUCCESS);
  EXPECT_EQ(bytes, raw.size());
  EXPECT_EQ(out, raw);
}

TEST_F(FrameProcessingTest, StillFramesCarryCompressionZeroAndTheFlag) {
  OpenFormat(kTBYR, 640, 480, 20, 12);
  SetWindow(640, 480, 8);
  ASSERT_EQ(camera().InitiateSnapshot(1), STATUS_SUCCESS);
  // Set directly to acquiring, passing over pending, so that the frame is treated as part of a
  // still and no work is queued for the worker.
  camera().SnapshotState(eSnapshotAcquiring);
  std::vector<UCHAR> raw = Pattern(700), out(2000, 0);
  ULONG bytes = 0;
  EXPECT_EQ(Deliver(raw, out, bytes), STATUS_SUCCESS);
  // The window was set to ratio 8, yet a still frame reports 0.
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 1);
  EXPECT_EQ(DriverTestAccess::m_nSnapshotCount(camera()), 1);
}

TEST_F(FrameProcessingTest, ButtonSetsTheFlagOutsideStills) {
  OpenFormat(kTBYR, 320, 240, 20, 12);
  SetWindow(320, 240, 2);
  ReportsToCamera reports;
  reports.camera = &camera();
  // The pipe is armed before the button is pressed, so the report has a reader waiting. The
  // callback context is a local of this test, so the pipe has to be cancelled before the test
  // returns.
  ASSERT_EQ(m_library->WaitOnDeviceEvent(orvcam_test::kEventPipe, camera().EventBuffer(),
                                         ORV_EVENT_BUFFER_BYTES, &ReportsToCamera::Complete, &reports, TRUE),
            STATUS_SUCCESS);
  m_sim->PressButton();
  reports.WaitFor(1);
  m_library->CancelBulkReadWrite(orvcam_test::kEventPipe);
  ASSERT_EQ(camera().ButtonPressed(), 1);
  std::vector<UCHAR> raw = Pattern(10), out(100, 0);
  ULONG bytes = 0;
  Deliver(raw, out, bytes);
  // Outside a still the byte keeps the window's ratio of 2; only the flag in the next byte comes
  // from the button.
  EXPECT_EQ(out[2], 2);
  EXPECT_EQ(out[3], 1);
}

TEST_F(FrameProcessingTest, RgbOutputOfABayerCameraIsItsBitmapWithItsRealSize) {
  OpenFormat(KS_BI_RGB, 320, 240, 24, 0);
  SetWindow(320, 240, 0);
  // One byte per pixel goes in and three come out: 76800 raw bytes become 320 * 240 * 3 = 230400.
  std::vector<UCHAR> raw = Pattern(320 * 240), out(320 * 240 * 3, 0x5A);
  ULONG bytes = 0;
  EXPECT_EQ(Deliver(raw, out, bytes), STATUS_SUCCESS);
  EXPECT_EQ(bytes, 230400u);
  // Shows only that the conversion wrote something into the buffer; the pixel values are not
  // compared here.
  EXPECT_NE(out, std::vector<UCHAR>(320 * 240 * 3, 0x5A));
}

TEST_F(FrameProcessingTest, RgbOutputOfAYuvCamera) {
  OpenFormat(KS_BI_RGB, 160, 120, 24, 0);
  SetWindow(160, 120, 0);
  // Follows OpenFormat, since the stored RGB format alone leaves the camera on Bayer, as the test
  // above relies on.
  camera().VideoFormat(VIDEO_FORMAT_YUV422);  // the chip told to send YUV frames
  ASSERT_EQ(camera().VideoFormat(), VIDEO_FORMAT_YUV422);
  std::vector<UCHAR> raw = Pattern(160 * 120 * 2), out(160 * 120 * 3, 0);
  ULONG bytes = 0;
  EXPECT_EQ(Deliver(raw, out, bytes), STATUS_SUCCESS);
  EXPECT_EQ(bytes, 57600u);
  std::vector<UCHAR> expected(160 * 120 * 3);
  // The expected bitmap comes from the same converter called directly, so this test covers the
  // choice of converter and its arguments, not the colour arithmetic.
  ASSERT_EQ(YVYU_RGB(raw.data(), static_cast<ULONG>(raw.size()), 160, 120, expected.data(), 160, 120, 24),
            STATUS_SUCCESS);
  EXPECT_EQ(out, expected);

  // With compression on, every such frame is dropped.
  ASSERT_EQ(camera().SetCompressionRatio(4, 1), STATUS_SUCCESS);
  EXPECT_EQ(Deliver(raw, out, bytes), STATUS_CANCELLED);
  EXPECT_EQ(bytes, 0u);
}

TEST_F(FrameProcessingTest, ShortUncompressedFramesAreDropped) {
  OpenFormat(MakeFourCC('O', 'B', 'Y', 'R'), 640, 480, 8, 12);
  SetWindow(640, 480, 0);
  // 640 * 480 is 307200, so the frame is one byte short. The output has room for 307200 + 12
  // bytes, which rules out the buffer as the reason for the drop.
  std::vector<UCHAR> raw = Pattern(307199), out(307212, 0);
  ULONG bytes = 0;
  EXPECT_EQ(Deliver(raw, out, bytes), STATUS_CANCELLED);
  EXPECT_EQ(bytes, 0u);
  // One more byte completes the mosaic. The vector may move its storage here, which is harmless
  // because Deliver fetches the data pointer anew.
  raw.push_back(0);
  EXPECT_EQ(Deliver(raw, out, bytes), STATUS_SUCCESS);
  EXPECT_EQ(bytes, 307212u);
}

TEST_F(FrameProcessingTest, CallbacksDropWhatTheyCannotServe) {
  std::vector<UCHAR> raw = Pattern(100), out(200, 0);
  ULONG bytes = 9;
  // No stored format.
  EXPECT_EQ(Deliver(raw, out, bytes), STATUS_CANCELLED);
  EXPECT_EQ(bytes, 0u);
  OpenFormat(kTBYR, 320, 240, 20, 12);
  SetWindow(320, 240, 2);
  // Another stream number.
  EXPECT_EQ(Deliver(raw, out, bytes, 1), STATUS_CANCELLED);
  // Null buffers and a null context.
  EXPECT_EQ(
      ORVCAM_ProcessRawVideoFrame(nullptr, m_context, nullptr, nullptr, 200, raw.data(), 100, 0, &bytes),
      STATUS_UNSUCCESSFUL);
  EXPECT_EQ(
      ORVCAM_ProcessRawVideoFrame(nullptr, nullptr, nullptr, out.data(), 200, raw.data(), 100, 0, nullptr),
      STATUS_UNSUCCESSFUL);
  // The plain form passes the raw length and serves stream 0.
  EXPECT_EQ(
      ORVCAM_ProcessRawVideoFrame(nullptr, m_context, nullptr, out.data(), 200, raw.data(), 100, 0, &bytes),
      STATUS_SUCCESS);
  EXPECT_EQ(bytes, 112u);
  // A missing camera drops the frame too.
  OrvCameraDevice* camera = m_context->pCamera;
  m_context->pCamera = nullptr;
  // An EXPECT rather than an ASSERT: a failing ASSERT would return before the camera pointer is
  // put back.
  EXPECT_EQ(Deliver(raw, out, bytes), STATUS_CANCELLED);
  m_context->pCamera = camera;
}

TEST_F(FrameProcessingTest, PendingStillAndZoomAreHandedToTheWorkerAndTheFrameIsReported) {
  OpenFormat(kTBYR, 320, 240, 20, 12);
  SetWindow(320, 240, 2);
  camera().SnapshotState(eSnapshotPending);
  camera().ZoomState(eZoomPending);
  std::vector<UCHAR> raw = Pattern(100), out(200, 0);
  ULONG bytes = 0;
  // Unlike the frame for the short buffer, this one is delivered in full although both requests
  // are pending.
  EXPECT_EQ(Deliver(raw, out, bytes), STATUS_SUCCESS);
  EXPECT_EQ(bytes, 112u);
  // The states are read only after the worker has run, since it is the worker that returns them to
  // idle.
  workqueue::WaitIdle();
  EXPECT_EQ(camera().SnapshotState(), eSnapshotIdle);
  EXPECT_EQ(camera().ZoomState(), eZoomIdle);
}

TEST_F(FrameProcessingTest, NewFrameMovesInitiatedRequestsToPending) {
  // Only an initiated request moves, and by one step. Idle, pending and acquiring states must come
  // out as they went in.
  struct Case {
    eSnapshotState snapshot;
    eDynamicZoomState zoom;
    eSnapshotState snapshotAfter;
    eDynamicZoomState zoomAfter;
  } cases[] = {
      {eSnapshotInitiated, eZoomInitiated, eSnapshotPending, eZoomPending},
      {eSnapshotIdle, eZoomIdle, eSnapshotIdle, eZoomIdle},
      {eSnapshotAcquiring, eZoomPending, eSnapshotAcquiring, eZoomPending},
      {eSnapshotPending, eZoomIdle, eSnapshotPending, eZoomIdle},
  };
  for (const Case& c : cases) {
    camera().SnapshotState(c.snapshot);
    camera().ZoomState(c.zoom);
    // Non-zero values tell a cleared field from an untouched one: the first keeps its 1 while the
    // other two must become 0.
    m_frameContext = {1, 2, 3};
    ADAPTER_USBCamDNewFrame(m_context, &m_frameContext);
    EXPECT_EQ(camera().SnapshotState(), c.snapshotAfter);
    EXPECT_EQ(camera().ZoomState(), c.zoomAfter);
    EXPECT_EQ(m_frameContext.ulReserved, 1u);
    EXPECT_EQ(m_frameContext.ulFrameBytes, 0u);
    EXPECT_EQ(m_frameContext.ulReserved2, 0u);
  }
  // Another stream number, or a missing frame context.
  camera().SnapshotState(eSnapshotInitiated);
  ULONG length = 0;
  // Stream 1 must leave the request initiated. The second call differs only in its stream number,
  // and there the null frame context does not stop the move to pending.
  ADAPTER_USBCamDNewFrameEx(m_context, nullptr, 1, &length);
  EXPECT_EQ(camera().SnapshotState(), eSnapshotInitiated);
  ADAPTER_USBCamDNewFrameEx(m_context, nullptr, 0, &length);
  EXPECT_EQ(camera().SnapshotState(), eSnapshotPending);
}
