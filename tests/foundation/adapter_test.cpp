// The adapter object, its allocation entry, and the registry settings of the device context.
#include "support/device_context_fixture.h"
#include "support/driver_test_access.h"

class AdapterTest : public orvcam_test::PlatformTest {};

TEST_F(AdapterTest, AllocateCreatesOneAdapterAndReleaseIsIdempotent) {
  _ORVCAM_DEVICE_CONTEXT context{};
  OrvCameraDevice camera(&context);
  context.pCamera = &camera;
  // Without a context both allocating (1) and releasing (0) are refused.
  EXPECT_EQ(ADAPTER_AllocateAdapter(nullptr, 1), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(ADAPTER_AllocateAdapter(nullptr, 0), STATUS_INVALID_PARAMETER);
  ASSERT_EQ(ADAPTER_AllocateAdapter(&context, 1), STATUS_SUCCESS);
  CameraAdapter* first = context.pAdapter;
  ASSERT_NE(first, nullptr);
  // Allocating again succeeds but keeps the existing adapter: the pointer is unchanged and the
  // pool still counts one block.
  EXPECT_EQ(ADAPTER_AllocateAdapter(&context, 1), STATUS_SUCCESS);
  EXPECT_EQ(context.pAdapter, first);
  EXPECT_EQ(pool::LiveBlocks(0), 1u);

  EXPECT_EQ(DriverTestAccess::m_nLastPacketLength(*first), -1);
  EXPECT_EQ(DriverTestAccess::m_bEmptyRunSignalled(*first), 0);
  EXPECT_EQ(first->GetCamera(), &camera);
  // The stream object lies inside the adapter and points back at it; both lead to the camera set
  // in the context.
  EXPECT_EQ(DriverTestAccess::m_pAdapter(first->GetVideoOutStream()), first);
  EXPECT_EQ(first->GetVideoOutStream().GetCamera(), &camera);
  EXPECT_EQ(first->GetVideoOutStream().StreamState(), KSSTATE_STOP);
  EXPECT_EQ(DriverTestAccess::m_nHeaderSize(first->GetVideoOutStream()), 12u);
  EXPECT_EQ(DriverTestAccess::m_pVideoInfo(first->GetVideoOutStream()), nullptr);

  // Zero releases the adapter and clears the context's pointer, so the second release finds
  // nothing to do and still succeeds.
  EXPECT_EQ(ADAPTER_AllocateAdapter(&context, 0), STATUS_SUCCESS);
  EXPECT_EQ(context.pAdapter, nullptr);
  EXPECT_EQ(ADAPTER_AllocateAdapter(&context, 0), STATUS_SUCCESS);
}

TEST_F(AdapterTest, FailedAllocationLeavesNoAdapterAndFramesAreDropped) {
  _ORVCAM_DEVICE_CONTEXT context{};
  OrvCameraDevice camera(&context);
  context.pCamera = &camera;
  // Armed after the camera is constructed, because its constructor allocates the snapshot event
  // and would otherwise use up the failure.
  pool::FailNthAllocation(1);
  EXPECT_EQ(ADAPTER_AllocateAdapter(&context, 1), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(context.pAdapter, nullptr);
  UCHAR raw[16] = {}, out[64] = {};
  // A non-zero start shows that the refused frame really stores 0 as its byte count.
  ULONG bytes = 99;
  EXPECT_EQ(
      ORVCAM_ProcessRawVideoFrame(nullptr, &context, nullptr, out, sizeof out, raw, sizeof raw, 1, &bytes),
      STATUS_UNSUCCESSFUL);
  EXPECT_EQ(bytes, 0u);
  ADAPTER_USBCamDNewFrame(&context, nullptr);  // no adapter: nothing happens
}

class RegistryTest : public orvcam_test::PlatformTest {
 protected:
  // Its address ties the values stored by a test to the read that follows; each call gets the same
  // object.
  DEVICE_OBJECT device_{42, nullptr};
};

TEST_F(RegistryTest, ReadsOneByteOfEachValue) {
  registry::SetDword(&device_, u"UseBulkMode", 256);  // one byte is read: 0
  // The lowest byte comes first in memory, so 0x0102 reads as 2.
  registry::SetDword(&device_, u"PropertySetsID", 0x0102);
  registry::SetValue(&device_, u"DisableRGBSupport", {1});
  // Two bytes are stored but only the first is taken, giving 0xFF rather than 0xFFFF.
  registry::SetValue(&device_, u"DisableZoom", {0xFF, 0xFF});
  _ORVCAM_DEVICE_CONTEXT context{};
  // Starts at 7 to prove that the 0 read from the registry overwrites the field, unlike an absent
  // value, which leaves it alone.
  context.ulUseBulkMode = 7;
  EXPECT_EQ(ORVCAM_ReadRegistry(&device_, &context), STATUS_SUCCESS);
  EXPECT_EQ(context.ulUseBulkMode, 0u);
  EXPECT_EQ(context.ulPropertySetsID, 2u);
  EXPECT_EQ(context.ulDisableRGBSupport, 1u);
  EXPECT_EQ(context.ulDisableZoom, 0xFFu);
}

TEST_F(RegistryTest, AbsentValuesKeepTheirFields) {
  registry::SetValue(&device_, u"DisableZoom", {1});
  _ORVCAM_DEVICE_CONTEXT context{};
  // Non-zero values, so that a field reset to 0 for a missing entry would be noticed.
  context.ulUseBulkMode = 5;
  context.ulPropertySetsID = 6;
  EXPECT_EQ(ORVCAM_ReadRegistry(&device_, &context), STATUS_SUCCESS);
  EXPECT_EQ(context.ulUseBulkMode, 5u);
  EXPECT_EQ(context.ulPropertySetsID, 6u);
  EXPECT_EQ(context.ulDisableZoom, 1u);
}

TEST_F(RegistryTest, AFailedOpenReturnsItsStatusAndChangesNothing) {
  // The value exists, so the field staying 0 below shows that nothing was read after the failed
  // open.
  registry::SetValue(&device_, u"UseBulkMode", {1});
  registry::FailOpen(&device_, true);
  _ORVCAM_DEVICE_CONTEXT context{};
  EXPECT_FALSE(NT_SUCCESS(ORVCAM_ReadRegistry(&device_, &context)));
  EXPECT_EQ(context.ulUseBulkMode, 0u);
  EXPECT_FALSE(NT_SUCCESS(ORVCAM_ReadRegistry(nullptr, &context)));
}
