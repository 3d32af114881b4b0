// Interface configuration and bandwidth over the simulated camera: the configured setting, the walk down
// the isochronous settings, bulk mode and the raw frame length.
#include "lifecycle_fixture.h"
#include "support/driver_test_access.h"

// Drives the ADAPTER_ configuration and bandwidth calls against the simulated camera and checks
// which alternate setting is left selected and what raw frame length the caller gets.
// Configuration comes first: it stores a copy of the interface block in the context, and
// allocating or freeing bandwidth then changes the setting held in that copy. ulUseBulkMode
// chooses between the bulk setting and the isochronous walk. Stalled SET_INTERFACE requests force
// the failure paths.
class BandwidthTest : public LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    // The structure ends in an array of pipes, so the block is sized for two entries; a plain
    // sizeof would have room for one.
    m_interface.resize(GET_USBD_INTERFACE_SIZE(2));
    Interface().Length = static_cast<USHORT>(m_interface.size());
    Interface().NumberOfPipes = 2;
  }
  void TearDown() override {
    // Has to run before the base TearDown, because it still needs the context that holds the copy.
    ADAPTER_Configure(nullptr, m_context, nullptr, nullptr, nullptr, nullptr);  // frees the copy
    LifecycleTest::TearDown();
  }

  USBD_INTERFACE_INFORMATION& Interface() {
    return *reinterpret_cast<USBD_INTERFACE_INFORMATION*>(m_interface.data());
  }
  NTSTATUS Configure() {
    // 7 is neither expected result, so the checks below pass only if the call wrote both indexes.
    // They also run when the call fails, so the indexes must be set even then.
    LONG dataPipe = 7, syncPipe = 7;
    NTSTATUS status = ADAPTER_Configure(m_library->BusDeviceObject(), m_context, &Interface(), nullptr,
                                        &dataPipe, &syncPipe);
    EXPECT_EQ(dataPipe, 0);
    EXPECT_EQ(syncPipe, -1);
    return status;
  }
  // One packet through the library's packet callback.
  void FeedPacket(ULONG length) {
    // The packet sits at offset 0 with status 0. The frame context is new on each call, but the
    // last length and the empty-run flag live in the adapter, so successive calls act as one
    // packet sequence.
    USBD_ISO_PACKET_DESCRIPTOR packet{0, length, 0};
    BOOLEAN frameComplete = FALSE, still = FALSE;
    _ORVCAM_FRAME_CONTEXT frameContext{};
    ORVCAM_ProcessUSBPacket(nullptr, m_context, &frameContext, nullptr, nullptr, &packet, nullptr,
                            &frameComplete, &still);
  }
  // Stalls SET_INTERFACE for this setting alone; calls add up, so a test can block several
  // settings.
  void FailSetting(int setting) {
    m_sim->AddRequestFault(
        {USB_TYPE_STANDARD, USB_REQUEST_SET_INTERFACE, setting, sim::RequestFaultKind::kStall, 0, -1});
  }

  std::vector<UCHAR> m_interface;
};

TEST_F(BandwidthTest, ConfigurationLeavesTheInterfaceWithoutBandwidthAndRecordsTheSetting) {
  ASSERT_EQ(Configure(), STATUS_SUCCESS);
  EXPECT_EQ(Interface().AlternateSetting, camera().GetZeroBandwidthInterface());
  EXPECT_EQ(camera().GetMaxIsochInterface(), 7);
  EXPECT_EQ(GetVendor(ORVCAM_PROPERTY_TRANSFER_INTERFACE), 7);
  // This reads the caller's own block, not the context's copy: the transfer size is filled in
  // there for the USB stack to use.
  EXPECT_EQ(Interface().Pipes[0].MaximumTransferSize, ORV_MAX_TRANSFER_SIZE);
  EXPECT_EQ(g_pDeviceContext, m_context);
}

TEST_F(BandwidthTest, BulkModeKeepsTheBulkSetting) {
  // Set before Configure(), which already picks a different setting in bulk mode.
  m_context->ulUseBulkMode = 1;
  ASSERT_EQ(Configure(), STATUS_SUCCESS);
  EXPECT_EQ(Interface().AlternateSetting, camera().GetBulkInterface());
  EXPECT_EQ(GetVendor(ORVCAM_PROPERTY_TRANSFER_INTERFACE), 0);
  // 1 leaves remainder 1 when divided by 64, so the check for 4 below fails unless the call stores
  // a new length.
  ULONG rawLength = 1;
  m_context->ulRawFrameSize = 307200;
  EXPECT_EQ(ADAPTER_AllocateBandwidth(nullptr, m_context, &rawLength, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(m_context->pInterfaceInformation->AlternateSetting, 8);
  EXPECT_EQ(rawLength % 64, 4u);
}

TEST_F(BandwidthTest, RawFrameLengthOfTheLargestSetting) {
  ASSERT_EQ(Configure(), STATUS_SUCCESS);
  m_context->ulRawFrameSize = 307200;
  ULONG rawLength = 0;
  ASSERT_EQ(ADAPTER_AllocateBandwidth(nullptr, m_context, &rawLength, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(m_context->pInterfaceInformation->Pipes[0].MaximumPacketSize, 1023);
  // 307972 is 4812 * 64 + 4, the same remainder of 4 that the other tests check, and 772 bytes
  // more than the raw frame of 307200.
  EXPECT_EQ(rawLength, 307972u);
  EXPECT_EQ(ADAPTER_FreeBandwidth(nullptr, m_context), STATUS_SUCCESS);
  EXPECT_EQ(m_context->pInterfaceInformation->AlternateSetting, camera().GetZeroBandwidthInterface());
}

// Settings 7 and 6 stall, so the walk settles on 5. The transfer interface property, 7 after
// configuration, must follow it down to 5.
TEST_F(BandwidthTest, WalkDownFindsAWorkingSettingAndRemembersIt) {
  ASSERT_EQ(Configure(), STATUS_SUCCESS);
  FailSetting(7);
  FailSetting(6);
  m_context->ulRawFrameSize = 76800;
  ULONG rawLength = 0;
  ASSERT_EQ(ADAPTER_AllocateBandwidthEx(nullptr, m_context, &rawLength, nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(m_context->pInterfaceInformation->AlternateSetting, 5);
  EXPECT_EQ(GetVendor(ORVCAM_PROPERTY_TRANSFER_INTERFACE), 5);
  EXPECT_EQ(rawLength % 64, 4u);
}

TEST_F(BandwidthTest, WalkDownEndsAtSettingZeroWithTheLastFailure) {
  ASSERT_EQ(Configure(), STATUS_SUCCESS);
  for (int setting = 0; setting <= 7; ++setting) FailSetting(setting);
  // A nonzero start shows that failure clears the length, so the caller is not left with an old
  // value.
  ULONG rawLength = 9;
  EXPECT_FALSE(NT_SUCCESS(ADAPTER_AllocateBandwidth(nullptr, m_context, &rawLength, nullptr)));
  EXPECT_EQ(rawLength, 0u);
  EXPECT_EQ(m_context->pInterfaceInformation->AlternateSetting, 0);
}

// Only setting 8 stalls here. A fallback to the isochronous settings would succeed, so the failure
// status shows that bulk mode does not walk down.
TEST_F(BandwidthTest, BulkFailureReturnsTheLibrarysStatus) {
  m_context->ulUseBulkMode = 1;
  ASSERT_EQ(Configure(), STATUS_SUCCESS);
  FailSetting(8);
  ULONG rawLength = 9;
  EXPECT_FALSE(NT_SUCCESS(ADAPTER_AllocateBandwidth(nullptr, m_context, &rawLength, nullptr)));
  EXPECT_EQ(rawLength, 0u);
  EXPECT_EQ(m_context->pInterfaceInformation->AlternateSetting, 0);
}

TEST_F(BandwidthTest, PipeConfigurationAndOtherStreams) {
  // The 9s mark entries nobody wrote. Of three pipes only the first two are filled in, and with a
  // null interface none are.
  USBCAMD_Pipe_Config_Descriptor pipes[3] = {{9, 9}, {9, 9}, {9, 9}};
  ASSERT_EQ(ADAPTER_ConfigureEx(nullptr, m_context, &Interface(), nullptr, 3, pipes, nullptr),
            STATUS_SUCCESS);
  EXPECT_EQ(pipes[0].StreamAssociation, 0x01);
  EXPECT_EQ(pipes[0].PipeConfigFlags, 0x01);
  EXPECT_EQ(pipes[1].StreamAssociation, 0x08);
  EXPECT_EQ(pipes[1].PipeConfigFlags, 0x00);
  EXPECT_EQ(pipes[2].StreamAssociation, 9);
  USBCAMD_Pipe_Config_Descriptor untouched[2] = {{9, 9}, {9, 9}};
  EXPECT_EQ(ADAPTER_ConfigureEx(nullptr, m_context, nullptr, nullptr, 2, untouched, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(untouched[0].StreamAssociation, 9);

  // Stream 1 needs no bandwidth: allocating and freeing succeed and the length becomes 0, while
  // starting or stopping capture on it is refused.
  ULONG rawLength = 5;
  EXPECT_EQ(ADAPTER_AllocateBandwidthEx(nullptr, m_context, &rawLength, nullptr, 1), STATUS_SUCCESS);
  EXPECT_EQ(rawLength, 0u);
  EXPECT_EQ(ADAPTER_FreeBandwidthEx(nullptr, m_context, 1), STATUS_SUCCESS);
  EXPECT_EQ(ADAPTER_StartVideoCaptureEx(nullptr, m_context, 1), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(ADAPTER_StopVideoCaptureEx(nullptr, m_context, 1), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(ADAPTER_StartVideoCaptureEx(nullptr, nullptr, 0), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(ADAPTER_AllocateBandwidth(nullptr, nullptr, &rawLength, nullptr), STATUS_UNSUCCESSFUL);
}

TEST_F(BandwidthTest, CaptureStartTellsTheChipToReadAndResetsTheParser) {
  ASSERT_EQ(Configure(), STATUS_SUCCESS);
  // The tail of an earlier capture: a run of empty packets that has signalled its frame start.
  for (ULONG length : {55u, 0u, 0u}) FeedPacket(length);
  // These preconditions matter: on a fresh parser the reset checks after the start could pass
  // without any reset.
  ASSERT_EQ(DriverTestAccess::m_nLastPacketLength(adapter()), 0);
  ASSERT_EQ(DriverTestAccess::m_bEmptyRunSignalled(adapter()), 1);
  EXPECT_EQ(ORVCAM_StartVideoCapture(nullptr, m_context), STATUS_SUCCESS);
  EXPECT_TRUE(m_sim->Reading());
  // -1 cannot be a packet length, whereas a leftover 0 would read as an empty packet just
  // received.
  EXPECT_EQ(DriverTestAccess::m_nLastPacketLength(adapter()), -1);
  EXPECT_EQ(DriverTestAccess::m_bEmptyRunSignalled(adapter()), 0);
  EXPECT_EQ(ORVCAM_StopVideoCapture(nullptr, m_context), STATUS_SUCCESS);
  EXPECT_FALSE(m_sim->Reading());
}

TEST_F(BandwidthTest, CopyAllocationFailureEndsTheConfiguration) {
  pool::FailTag(POOL_TAG_WDM);
  EXPECT_EQ(Configure(), STATUS_INSUFFICIENT_RESOURCES);
  pool::ClearFailures();
  // With no memory for the copy the context keeps a null pointer, not a partly filled block.
  EXPECT_EQ(m_context->pInterfaceInformation, nullptr);
}
