// A device context with a started camera and its adapter on the simulated camera (640x480 sensor), for
// frame-path tests: the stream is opened with a format and the window set as the driver sets them.
#pragma once

#include <vector>

#include "support/controls_fixture.h"
#include "support/driver_test_access.h"

class DeviceContextTest : public ControlsTest {
 protected:
  // Opens the stream with this format; the open gives camera formats other than YUV the frame header.
  void OpenFormat(ULONG fourcc, LONG width, LONG height, USHORT bitCount, ULONG headerSize) {
    ASSERT_EQ(ControlsTest::OpenFormat(fourcc, width, height, bitCount), STATUS_SUCCESS);
    ASSERT_EQ(DriverTestAccess::m_nHeaderSize(stream()), headerSize);
  }

  // A capture window of exactly this size (the zoom step that leaves the image size as it is) and the
  // compression ratio.
  void SetWindow(LONG width, LONG height, LONG ratio) {
    ASSERT_EQ(camera().SetImageSize(width, height, kNarrowestZoom), STATUS_SUCCESS);
    ASSERT_EQ(camera().SetCompressionRatio(ratio, 1), STATUS_SUCCESS);
    ASSERT_EQ(camera().GetEffectiveWidth(-1, 0), width);
    ASSERT_EQ(camera().GetEffectiveHeight(-1, 0), height);
  }

  static constexpr int kNarrowestZoom = 2;
};
