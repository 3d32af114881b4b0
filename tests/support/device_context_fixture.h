// A device context with a camera and an adapter, as configuration leaves them on the simulated camera
// (640x480 sensor), for frame-path tests.
#pragma once

#include <vector>

#include "adapter/usbvc_adapter.h"
#include "driver/usb_vcap.h"
#include "support/driver_test_access.h"
#include "support/fixtures.h"
#include "support/open_format.h"

class DeviceContextTest : public orvcam_test::LibraryDeviceTest {
 protected:
  void SetUp() override {
    orvcam_test::LibraryDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    Attach();
    if (HasFatalFailure()) return;
    // Made without its start-up, so that a test chooses the resolutions and window it works with.
    m_context->pCamera = new (0) OrvCameraDevice(m_context);
    ASSERT_NE(m_context->pCamera, nullptr);
    ASSERT_EQ(ADAPTER_AllocateAdapter(m_context, 1), STATUS_SUCCESS);
    DriverTestAccess::m_nMaxWidth(camera()) = 640;
    DriverTestAccess::m_nMaxHeight(camera()) = 480;
  }

  OrvCameraDevice& camera() { return *m_context->pCamera; }
  VideoOutStream& stream() { return m_context->pAdapter->GetVideoOutStream(); }

  // Stores an open format on the stream as the stream's open would.
  void OpenFormat(ULONG fourcc, LONG width, LONG height, USHORT bitCount, ULONG headerSize) {
    StoreOpenFormat(stream(), fourcc, width, height, bitCount);
    DriverTestAccess::m_nHeaderSize(stream()) = headerSize;
  }

  void SetWindow(LONG width, LONG height, LONG ratio) {
    DriverTestAccess::m_nWidth(camera()) = width;
    DriverTestAccess::m_nHeight(camera()) = height;
    DriverTestAccess::m_nCompressionRatio(camera()) = ratio;
  }
};
