// Stills and zooms while the stream runs: the full-size still frames marked in their header, then the
// stream's own window and compression again; a zoom that leaves the stream with the zoomed window.
#include <functional>

#include "controls/hy_ctrl.h"
#include "e2e_fixture.h"

namespace {

constexpr ULONG kTBYR = MakeFourCC('T', 'B', 'Y', 'R');
// Frames a still or a zoom may take to show; far more than they take.
constexpr int kFrameBound = 200;
// The capture window's width in the chip's capture information.
constexpr size_t kCaptureWidthWord = 4;

class StillZoomTest : public E2ETest {
 protected:
  // Reads until a frame satisfies `wanted`; false when none did within the bound.
  bool ReadUntil(const std::function<bool(const ORV_FRAME_HEADER&, const streamclass::Frame&)>& wanted,
                 streamclass::Frame* frame) {
    for (int i = 0; i < kFrameBound; ++i) {
      if (Read(frame) != STATUS_SUCCESS) return false;
      if (wanted(e2e::HeaderOf(*frame), *frame)) return true;
    }
    return false;
  }

  static bool IsStill(const ORV_FRAME_HEADER& header, const streamclass::Frame&) { return header.bFlags & 1; }
  static bool NotStill(const ORV_FRAME_HEADER& header, const streamclass::Frame&) {
    return (header.bFlags & 1) == 0;
  }

  void SetVendor(ULONG id, LONG value) {
    ORVCAM_PROPERTY_S record{};
    record.Value = value;
    ASSERT_EQ(Set(PROPSETID_VENDOR_CONTROL, id, record), STATUS_SUCCESS);
  }
};

struct StillCase {
  const char* name;
  void (*trigger)(sim::SimCamera*, streamclass::CameraDevice*);
};

const StillCase kStills[] = {
    {"button in snapshot mode",
     [](sim::SimCamera* camera, streamclass::CameraDevice*) {
       camera->PressButton();
       camera->ReleaseButton();
     }},
    {"vendor property 141",
     [](sim::SimCamera*, streamclass::CameraDevice* device) {
       ORVCAM_PROPERTY_S record{};
       record.Value = 1;
       ASSERT_EQ(
           device->SetProperty(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_SNAPSHOT, &record, sizeof record),
           STATUS_SUCCESS);
     }},
};

// Stills are full-size: the stream is opened at the sensor's size so that the still frames fit its buffer.
TEST_F(StillZoomTest, StillWhileStreamingThenTheStreamAsBefore) {
  for (const StillCase& c : kStills) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Arrive(e2e::Preset("default")), STATUS_SUCCESS);
    SetVendor(ORVCAM_PROPERTY_SNAPSHOT_MODE, 1);
    ASSERT_EQ(OpenAndRun({kTBYR, 640, 480}), STATUS_SUCCESS);
    streamclass::Frame frame;
    ASSERT_EQ(Read(&frame), STATUS_SUCCESS);
    const ORV_FRAME_HEADER before = e2e::HeaderOf(frame);
    ASSERT_NE(before.bCompression, 0);

    c.trigger(m_camera.get(), m_device.get());
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ReadUntil(IsStill, &frame));
    const ORV_FRAME_HEADER still = e2e::HeaderOf(frame);
    EXPECT_EQ(still.wHeaderSize, 12);
    EXPECT_EQ(still.bCompression, 0);
    EXPECT_EQ(still.wEffectiveWidth, 640);
    EXPECT_EQ(still.wEffectiveHeight, 480);
    EXPECT_EQ(frame.bytes, ORV_FRAME_HEADER_SIZE + 640u * 480u);

    ASSERT_TRUE(ReadUntil(NotStill, &frame));
    const ORV_FRAME_HEADER after = e2e::HeaderOf(frame);
    EXPECT_EQ(after.bCompression, before.bCompression);
    EXPECT_EQ(after.wEffectiveWidth, before.wEffectiveWidth);
    EXPECT_EQ(after.wEffectiveHeight, before.wEffectiveHeight);
    EXPECT_NE(m_camera->CompressionValue(), 0);
    EXPECT_EQ(m_device->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    Leave();
  }
}

// The video-control mode item is served by the driver's handler but is not in its item table, so the stream
// class never passes the trigger on: an application cannot reach it.
TEST_F(StillZoomTest, VideoControlModeTriggerIsNotReachable) {
  ASSERT_EQ(Arrive(e2e::Preset("default")), STATUS_SUCCESS);
  KSPROPERTY_VIDEOCONTROL_MODE_S mode{};
  mode.Mode = KS_VideoControlFlag_Trigger;
  EXPECT_EQ(Set(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_MODE, mode), STATUS_NOT_FOUND);
}

// A zoom step halves the window; the stream carries on with the smaller window, centred on the sensor.
TEST_F(StillZoomTest, ZoomWhileStreamingGivesTheZoomedWindow) {
  const e2e::FormatSize formats[] = {{kTBYR, 160, 120}, {0, 160, 120}};
  for (const e2e::FormatSize& format : formats) {
    SCOPED_TRACE(e2e::FourCCText(format.fourcc));
    ASSERT_EQ(Arrive(e2e::Preset("default"), {{u"PropertySetsID", 1}}), STATUS_SUCCESS);
    ASSERT_EQ(OpenAndRun(format), STATUS_SUCCESS);
    streamclass::Frame frame;
    ASSERT_EQ(Read(&frame), STATUS_SUCCESS);
    KSPROPERTY_CAMERACONTROL_S zoom{};
    zoom.Value = 1;
    ASSERT_EQ(Set(PROPSETID_CAMERACONTROL_1, KSPROPERTY_CAMERACONTROL_ZOOM, zoom), STATUS_SUCCESS);
    // The chip's capture window follows once the zoom ran on the worker.
    bool zoomed = false;
    for (int i = 0; i < kFrameBound && !zoomed; ++i) {
      ASSERT_EQ(Read(&frame), STATUS_SUCCESS);
      zoomed = m_camera->CaptureInformation()[kCaptureWidthWord] == 320;
    }
    EXPECT_TRUE(zoomed);
    ASSERT_EQ(Read(&frame), STATUS_SUCCESS);
    if (format.fourcc != 0) {
      const ORV_FRAME_HEADER header = e2e::HeaderOf(frame);
      EXPECT_EQ(header.wEffectiveWidth, 320);
      EXPECT_EQ(header.wEffectiveHeight, 240);
      EXPECT_EQ(header.wStartColumn, SensorWindowStart().column);
      EXPECT_EQ(header.wStartRow, SensorWindowStart().row);
      EXPECT_NEAR(header.wStartColumn - 2 + 160, 320, 4);
    } else {
      EXPECT_EQ(frame.bytes, 160u * 120u * 3u);
    }
    KSPROPERTY_CAMERACONTROL_S read{};
    ASSERT_EQ(Get(PROPSETID_CAMERACONTROL_1, KSPROPERTY_CAMERACONTROL_ZOOM, &read), STATUS_SUCCESS);
    EXPECT_EQ(read.Value, 1);
    EXPECT_EQ(m_device->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    Leave();
  }
}

}  // namespace
