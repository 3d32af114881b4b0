// A simulated camera arriving through the stream class stand-in with the test driver, and the helpers the
// streaming tests share: a format picked by four-character code and size, and running the stream.
#pragma once

#include <memory>
#include <vector>

#include "platform/streamclass/stream_device.h"
#include "sim/sim_camera.h"
#include "support/pool_guard.h"
#include "test_driver.h"

constexpr ULONG kOBYR = MakeFourCC('O', 'B', 'Y', 'R');

class StreamingTest : public PoolGuardTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the device for the camera (after any configuration of either) and lets it arrive.
  void Arrive();
  // The format of the stream's range with this code and size, through the data intersection.
  // Empty, and a test failure when `required`, for a format not offered.
  std::vector<UCHAR> FormatFor(ULONG fourcc, LONG width, LONG height, bool required = true);
  // Opens the format and runs the stream.
  void OpenAndRun(ULONG fourcc, LONG width, LONG height);
  // Reads a frame that must arrive.
  streamclass::Frame ReadFrame();
  _ORVCAM_DEVICE_CONTEXT* Context();

  sim::CameraConfig config_;
  std::unique_ptr<sim::SimCamera> camera_;
  std::unique_ptr<streamclass::CameraDevice> device_;
};

// The payload the simulated camera sent as its frame `number` for a raw Bayer window.
std::vector<UCHAR> RawBayerFrame(const sim::CameraConfig& config, ULONG number, ULONG width, ULONG height,
                                 ULONG startRow, ULONG startColumn);
