// Bandwidth as the stream starts: the walk down the isochronous settings when the device refuses some, bulk
// mode from the registry, and the raw frame buffer's length.
#include "controls/hy_ctrl.h"
#include "e2e_fixture.h"
#include "sim/descriptors.h"

namespace {

constexpr ULONG kOBYR = MakeFourCC('O', 'B', 'Y', 'R');

struct WalkCase {
  std::vector<int> refused;  // settings whose SET_INTERFACE the device stalls
  UCHAR setting;             // the setting the stream runs on
  ULONG rawFrameLength;      // whole packets of the 307200-byte frame, rounded up to 64 bytes, and 4 more
};

const WalkCase kWalks[] = {
    {{}, 7, 307972},         // 1023-byte packets: 301 packets, 307923 bytes, 307968 rounded, 4 more
    {{7}, 6, 307204},        // 800-byte packets: 384 packets, exactly 307200
    {{7, 6, 5}, 4, 307204},  // 512-byte packets
};

class BandwidthTest : public E2ETest {
 protected:
  void Refuse(int setting) {
    sim::RequestFault fault;
    fault.requestType = USB_TYPE_STANDARD;
    fault.bRequest = USB_REQUEST_SET_INTERFACE;
    fault.wValue = setting;
    fault.kind = sim::RequestFaultKind::kStall;
    m_camera->AddRequestFault(fault);
  }

  LONG TransferInterface() {
    ORVCAM_PROPERTY_S record{};
    EXPECT_EQ(Get(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_TRANSFER_INTERFACE, &record), STATUS_SUCCESS);
    return record.Value;
  }
};

TEST_F(BandwidthTest, WalksDownTheRefusedSettingsAndStreams) {
  for (const WalkCase& c : kWalks) {
    SCOPED_TRACE(static_cast<int>(c.setting));
    ASSERT_EQ(Arrive(e2e::Preset("default")), STATUS_SUCCESS);
    for (int setting : c.refused) Refuse(setting);
    ASSERT_EQ(OpenAndRun({kOBYR, 640, 480}), STATUS_SUCCESS);
    EXPECT_EQ(m_camera->AlternateSetting(), c.setting);
    EXPECT_EQ(m_device->Library().Stream().RawFrameLength(), c.rawFrameLength);
    streamclass::Frame frame;
    ASSERT_EQ(Read(&frame), STATUS_SUCCESS);
    EXPECT_EQ(frame.bytes, ORV_FRAME_HEADER_SIZE + 640u * 480u);
    // The setting found is remembered as the transfer interface.
    EXPECT_EQ(TransferInterface(), c.setting);
    EXPECT_EQ(m_device->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    Leave();
  }
}

TEST_F(BandwidthTest, EverySettingRefusedFailsTheRun) {
  ASSERT_EQ(Arrive(e2e::Preset("default")), STATUS_SUCCESS);
  Refuse(-1);
  ASSERT_EQ(Open({kOBYR, 160, 120}), STATUS_SUCCESS);
  EXPECT_FALSE(NT_SUCCESS(m_device->SetState(KSSTATE_RUN)));
  m_camera->ClearRequestFaults();
}

TEST_F(BandwidthTest, BulkModeStreams) {
  ASSERT_EQ(Arrive(e2e::Preset("default"), {{u"UseBulkMode", 1}}), STATUS_SUCCESS);
  ASSERT_EQ(OpenAndRun({kOBYR, 320, 240}), STATUS_SUCCESS);
  EXPECT_EQ(m_camera->AlternateSetting(), sim::kBulkSetting);
  for (int i = 0; i < 3; ++i) {
    streamclass::Frame frame;
    ASSERT_EQ(Read(&frame), STATUS_SUCCESS);
    EXPECT_EQ(frame.bytes, ORV_FRAME_HEADER_SIZE + 320u * 240u);
  }
  EXPECT_EQ(m_device->SetState(KSSTATE_STOP), STATUS_SUCCESS);
}

}  // namespace
