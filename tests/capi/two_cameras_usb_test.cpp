// A camera on the USB bus (the simulated camera served by orvcam-usbsim) and the simulated camera, open
// through the library in one process and streaming at once, each on its own thread, with different formats,
// sizes and image settings. Each delivers what it delivers alone: the simulated camera the same frames, the
// USB camera whole frames of its camera's own sequence, in order.
#include <gtest/gtest.h>
#include <orvcam/orvcam.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "capi_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// How the USB camera streams: the simulated camera's own 640x480 raw frames.
constexpr int32_t kUsbWidth = 640, kUsbHeight = 480;
// Frames of the device's sequence searched for the USB camera's frames: the device went on streaming
// while nobody read, so its frames lie somewhere among these.
constexpr int kReferenceFrames = 60;
constexpr int kFramesEach = 6;

bool UnderEmulator() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "umockdev-preload") != nullptr;
}

Bytes FrameBytes(const orvcam_frame* frame) {
  const uint8_t* data = nullptr;
  size_t bytes = 0;
  EXPECT_EQ(orvcam_frame_data(frame, &data, &bytes), ORVCAM_OK);
  return Bytes(data, data + bytes);
}

// Reads `count` frames of a format from a camera already open.
std::vector<Bytes> ReadFrames(orvcam_camera* camera, uint32_t fourcc, int32_t width, int32_t height,
                              int count) {
  std::vector<Bytes> frames;
  if (orvcam_configure(camera, fourcc, width, height, 0) != ORVCAM_OK || orvcam_start(camera) != ORVCAM_OK) {
    ADD_FAILURE() << "starting " << width << "x" << height << ": " << orvcam_last_error();
    return frames;
  }
  for (int i = 0; i < count; ++i) {
    const orvcam_frame* frame = nullptr;
    const int status = orvcam_read_frame(camera, capi_test::kFrameWaitMs, &frame);
    if (status != ORVCAM_OK) {
      ADD_FAILURE() << "frame " << i << ": " << orvcam_last_error();
      break;
    }
    frames.push_back(FrameBytes(frame));
  }
  EXPECT_EQ(orvcam_stop(camera), ORVCAM_OK);
  return frames;
}

// The simulated camera as this test shapes it: RGB24 at 320x240 (the stream's conversion runs), with its
// own saturation, so its frames depend on its own image settings.
std::vector<Bytes> SimFrames() {
  const orvcam_open_options options{sizeof(orvcam_open_options), "PropertySetsID=1", 0};
  capi_test::Camera sim("sim:preset=default,fps=0", &options);
  EXPECT_EQ(sim.opened(), ORVCAM_OK) << orvcam_last_error();
  EXPECT_EQ(orvcam_set_control(sim, "image-saturation", 900), ORVCAM_OK) << orvcam_last_error();
  return ReadFrames(sim, ORVCAM_FORMAT_RGB24, 320, 240, kFramesEach);
}

std::vector<Bytes> UsbFrames() {
  capi_test::Camera usb("usb");
  EXPECT_EQ(usb.opened(), ORVCAM_OK) << orvcam_last_error();
  return ReadFrames(usb, ORVCAM_FORMAT_OBYR, kUsbWidth, kUsbHeight, kFramesEach);
}

// The device's frame sequence from its start, as the simulated camera served by orvcam-usbsim sends it.
std::vector<Bytes> DeviceSequence() {
  capi_test::Camera direct("sim:fps=0");
  EXPECT_EQ(direct.opened(), ORVCAM_OK) << orvcam_last_error();
  return ReadFrames(direct, ORVCAM_FORMAT_OBYR, kUsbWidth, kUsbHeight, kReferenceFrames);
}

// Every frame is one of the sequence's, each later than the one before.
void ExpectFoundInOrder(const std::vector<Bytes>& frames, const std::vector<Bytes>& sequence) {
  size_t next = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    while (next < sequence.size() && sequence[next] != frames[i]) ++next;
    ASSERT_LT(next, sequence.size()) << "USB frame " << i << " is none of the device's frames in order";
    ++next;
  }
}

TEST(TwoCamerasUsbTest, UsbAndSimulatedCamerasStreamAtOnceAsEachAlone) {
  if (!UnderEmulator()) GTEST_SKIP() << "runs under orvcam-usbsim (see tests/capi/CMakeLists.txt)";
  const std::vector<Bytes> sequence = DeviceSequence();
  ASSERT_EQ(sequence.size(), static_cast<size_t>(kReferenceFrames));

  const std::vector<Bytes> simAlone = SimFrames();
  const std::vector<Bytes> usbAlone = UsbFrames();
  ASSERT_EQ(simAlone.size(), static_cast<size_t>(kFramesEach));
  ExpectFoundInOrder(usbAlone, sequence);

  std::vector<Bytes> simTogether, usbTogether;
  std::thread simThread([&] { simTogether = SimFrames(); });
  std::thread usbThread([&] { usbTogether = UsbFrames(); });
  simThread.join();
  usbThread.join();

  EXPECT_EQ(simTogether, simAlone) << "the simulated camera's frames changed beside the USB camera";
  ASSERT_EQ(usbTogether.size(), static_cast<size_t>(kFramesEach));
  // The device went on from where the last run left it: its frames are later ones of the same sequence.
  capi_test::Camera direct("sim:fps=0");
  ASSERT_EQ(direct.opened(), ORVCAM_OK) << orvcam_last_error();
  const std::vector<Bytes> longer =
      ReadFrames(direct, ORVCAM_FORMAT_OBYR, kUsbWidth, kUsbHeight, 2 * kReferenceFrames);
  ExpectFoundInOrder(usbTogether, longer);
}

}  // namespace
