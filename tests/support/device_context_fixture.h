// A device context with a camera and an adapter, as configuration leaves them, for frame-path tests.
#pragma once

#include <vector>

#include "adapter/usbvc_adapter.h"
#include "driver/usb_vcap.h"
#include "support/driver_test_access.h"
#include "support/fixtures.h"
#include "support/open_format.h"

class DeviceContextTest : public orvcam_test::PlatformTest {
 protected:
  void SetUp() override {
    orvcam_test::PlatformTest::SetUp();
    m_context = {};
    m_context.pCamera = new (0) OrvCameraDevice(&m_context);
    ASSERT_NE(m_context.pCamera, nullptr);
    ASSERT_EQ(ADAPTER_AllocateAdapter(&m_context, 1), STATUS_SUCCESS);
    DriverTestAccess::m_nMaxWidth(camera()) = 640;
    DriverTestAccess::m_nMaxHeight(camera()) = 480;
  }

  void TearDown() override {
    workqueue::WaitIdle();  // a still or zoom queued by a frame runs before the objects go
    ADAPTER_AllocateAdapter(&m_context, 0);
    delete m_context.pCamera;
    m_context.pCamera = nullptr;
    orvcam_test::PlatformTest::TearDown();
  }

  OrvCameraDevice& camera() { return *m_context.pCamera; }
  VideoOutStream& stream() { return m_context.pAdapter->GetVideoOutStream(); }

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

  _ORVCAM_DEVICE_CONTEXT m_context{};
};
