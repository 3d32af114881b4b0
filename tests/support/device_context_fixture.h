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
    context_ = {};
    context_.pCamera = new (0) OrvCameraDevice(&context_);
    ASSERT_NE(context_.pCamera, nullptr);
    ASSERT_EQ(ADAPTER_AllocateAdapter(&context_, 1), STATUS_SUCCESS);
    DriverTestAccess::m_nMaxWidth(camera()) = 640;
    DriverTestAccess::m_nMaxHeight(camera()) = 480;
  }

  void TearDown() override {
    workqueue::WaitIdle();  // a still or zoom queued by a frame runs before the objects go
    ADAPTER_AllocateAdapter(&context_, 0);
    delete context_.pCamera;
    context_.pCamera = nullptr;
    orvcam_test::PlatformTest::TearDown();
  }

  OrvCameraDevice& camera() { return *context_.pCamera; }
  VideoOutStream& stream() { return context_.pAdapter->GetVideoOutStream(); }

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

  _ORVCAM_DEVICE_CONTEXT context_{};
};
