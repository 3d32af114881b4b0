// A device context with a camera and an adapter, as configuration leaves them, for frame-path tests.
#pragma once

#include <vector>

#include "adapter/usbvc_adapter.h"
#include "driver/usb_vcap.h"
#include "support/open_format.h"
#include "support/pool_guard.h"

class DeviceContextTest : public PoolGuardTest {
 protected:
  void SetUp() override {
    PoolGuardTest::SetUp();
    context_ = {};
    context_.pCamera = new (0) OrvCameraDevice(&context_);
    ASSERT_NE(context_.pCamera, nullptr);
    ASSERT_EQ(ADAPTER_AllocateAdapter(&context_, 1), STATUS_SUCCESS);
    camera().m_nMaxWidth = 640;
    camera().m_nMaxHeight = 480;
  }

  void TearDown() override {
    workqueue::WaitIdle();  // a still or zoom queued by a frame runs before the objects go
    ADAPTER_AllocateAdapter(&context_, 0);
    delete context_.pCamera;
    context_.pCamera = nullptr;
    PoolGuardTest::TearDown();
  }

  OrvCameraDevice& camera() { return *context_.pCamera; }
  VideoOutStream& stream() { return context_.pAdapter->m_VideoOutStream; }

  // Stores an open format on the stream as the stream's open would.
  void OpenFormat(ULONG fourcc, LONG width, LONG height, USHORT bitCount, ULONG headerSize) {
    StoreOpenFormat(stream(), fourcc, width, height, bitCount);
    stream().m_nHeaderSize = headerSize;
  }

  void SetWindow(LONG width, LONG height, LONG ratio) {
    camera().m_nWidth = width;
    camera().m_nHeight = height;
    camera().m_nCompressionRatio = ratio;
  }

  _ORVCAM_DEVICE_CONTEXT context_{};
};
