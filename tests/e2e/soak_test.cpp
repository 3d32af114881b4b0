// A few thousand frames with stills, zooms and stream faults mixed in: every read ends, and nothing leaks.
#include "camdevice/usbvc_camdevice.h"
#include "controls/hy_ctrl.h"
#include "e2e_fixture.h"

namespace {

constexpr int kFrames = 2000;
constexpr int kStillEvery = 250;
// Still frames are full-size and do not fit this stream's buffers, so each still ends by its wait bound;
// a short bound keeps the test quick.
constexpr LONG kSnapshotWaitMs = 20;
constexpr int kZoomEvery = 170;
// The stream runs zoomed in all the way (a sensor window as small as the image, cheap to render), and zooms
// out one step for this many frames at a time.
constexpr int kZoomedOutFrames = 10;
constexpr LONG kZoomIn = 2;

class SoakTest : public E2ETest {
 protected:
  NTSTATUS SetZoom(LONG value) {
    KSPROPERTY_CAMERACONTROL_S zoom{};
    zoom.Value = value;
    return Set(PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_ZOOM, zoom);
  }
};

TEST_F(SoakTest, ThousandsOfFramesWithStillsZoomsAndFaults) {
  ASSERT_EQ(Arrive(e2e::Preset("default")), STATUS_SUCCESS);
  OrvCameraDevice::s_nSnapshotWaitMs = kSnapshotWaitMs;
  sim::StreamFaults faults;
  faults.dropPacketEvery = 97;
  faults.shortPacketEvery = 131;
  faults.shortPacketBytes = 100;
  faults.truncateFrameEvery = 17;
  faults.truncateFrameBytes = 500;
  faults.corruptFrameEvery = 23;
  camera_->SetStreamFaults(faults);
  ASSERT_EQ(OpenAndRun({MakeFourCC('T', 'B', 'Y', 'R'), 160, 120}), STATUS_SUCCESS);
  ASSERT_EQ(SetZoom(kZoomIn), STATUS_SUCCESS);

  int stills = 0, zooms = 0;
  for (int i = 1; i <= kFrames; ++i) {
    streamclass::Frame frame;
    ASSERT_EQ(Read(&frame), STATUS_SUCCESS) << "frame " << i;
    ASSERT_LE(frame.bytes, device_->FrameBufferSize());
    if (i % kStillEvery == 0) {
      ORVCAM_PROPERTY_S record{};
      record.Value = 1;
      ASSERT_EQ(Set(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_SNAPSHOT, record), STATUS_SUCCESS);
      ++stills;
    }
    if (i % kZoomEvery == 0) {
      ASSERT_EQ(SetZoom(kZoomIn - 1), STATUS_SUCCESS);
      ++zooms;
    }
    if (i % kZoomEvery == kZoomedOutFrames) {
      ASSERT_EQ(SetZoom(kZoomIn), STATUS_SUCCESS);
    }
  }
  EXPECT_GT(stills, 0);
  EXPECT_GT(zooms, 0);
  KSPROPERTY_DROPPEDFRAMES_CURRENT_S dropped{};
  ASSERT_EQ(device_->DroppedFrames(&dropped), STATUS_SUCCESS);
  EXPECT_GE(dropped.PictureNumber, kFrames);
  EXPECT_EQ(device_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
  EXPECT_EQ(device_->Close(), STATUS_SUCCESS);
  // The fixture's teardown checks that every pool block came back.
}

}  // namespace
