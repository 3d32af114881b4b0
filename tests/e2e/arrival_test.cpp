// Arrival from DriverEntry through the stream class: both property-set lists, every form of the library's
// interface the driver asks for, and a library that offers none.
#include "controls/hy_ctrl.h"
#include "e2e_fixture.h"

namespace {

struct ArrivalCase {
  const char* name;
  ULONG propertySetsId;
  e2e::InterfaceOffer offer;
  NTSTATUS completeStatus;  // of SRB_INITIALIZATION_COMPLETE
  USHORT version, size;     // of the interface the driver keeps (version 0: none)
};

const ArrivalCase kArrivals[] = {
    {"all offered, list 0", 0, {true, true, true}, STATUS_SUCCESS, 0x201, 44},
    {"all offered, list 1", 1, {true, true, true}, STATUS_SUCCESS, 0x201, 44},
    {"0x200/36 found second", 0, {false, true, true}, STATUS_SUCCESS, 0x200, 36},
    {"0x200/40 found third", 1, {false, false, true}, STATUS_SUCCESS, 0x200, 40},
    {"none offered, list 0", 0, {false, false, false}, STATUS_NOT_SUPPORTED, 0, 0},
    {"none offered, list 1", 1, {false, false, false}, STATUS_NOT_SUPPORTED, 0, 0},
};

class ArrivalTest : public E2ETest {};

TEST_F(ArrivalTest, ArrivesWithEachInterfaceFormAndPropertyList) {
  for (const ArrivalCase& c : kArrivals) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Arrive(e2e::Preset("default"), {{u"PropertySetsID", c.propertySetsId}}, c.offer),
              STATUS_SUCCESS);
    EXPECT_EQ(m_device->InitializationCompleteStatus(), c.completeStatus);
    EXPECT_EQ(Context()->UsbcamdInterface.Interface.Version, c.version);
    if (c.version != 0) {
      EXPECT_EQ(Context()->UsbcamdInterface.Interface.Size, c.size);
    }
    EXPECT_EQ(m_device->StreamCount(), 1u);
    EXPECT_FALSE(m_device->Formats().empty());
    // The list chosen by the registry decides which procamp and camera-control sets are reported.
    const bool listOne = c.propertySetsId == 1;
    EXPECT_EQ(
        m_device->FindDeviceProperty(PROPSETID_PROCAMP_0, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS) != nullptr,
        !listOne);
    EXPECT_EQ(
        m_device->FindDeviceProperty(PROPSETID_PROCAMP_1, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS) != nullptr,
        listOne);
    EXPECT_NE(m_device->FindDeviceProperty(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_VERSION), nullptr);
    Leave();
  }
}

// Without the interface the stream still runs; the button's interrupt pipe is never read.
TEST_F(ArrivalTest, WithoutTheInterfaceTheStreamRunsWithoutTheButtonRead) {
  ASSERT_EQ(Arrive(e2e::Preset("default"), {}, {false, false, false}), STATUS_SUCCESS);
  ASSERT_EQ(OpenAndRun({MakeFourCC('O', 'B', 'Y', 'R'), 160, 120}), STATUS_SUCCESS);
  for (int i = 0; i < 3; ++i) {
    streamclass::Frame frame;
    ASSERT_EQ(Read(&frame), STATUS_SUCCESS);
    EXPECT_EQ(frame.bytes, ORV_FRAME_HEADER_SIZE + 160u * 120u);
  }
  EXPECT_FALSE(m_device->Library().DeviceEventWaitActive());
  EXPECT_EQ(m_camera->WaitingReads(usb::Pipe::kInterrupt), 0u);
  EXPECT_EQ(m_device->SetState(KSSTATE_STOP), STATUS_SUCCESS);
}

// With it, running the stream starts the button read.
TEST_F(ArrivalTest, WithTheInterfaceRunningReadsTheButton) {
  ASSERT_EQ(Arrive(e2e::Preset("default")), STATUS_SUCCESS);
  ASSERT_EQ(OpenAndRun({MakeFourCC('O', 'B', 'Y', 'R'), 160, 120}), STATUS_SUCCESS);
  streamclass::Frame frame;
  ASSERT_EQ(Read(&frame), STATUS_SUCCESS);
  EXPECT_TRUE(m_device->Library().DeviceEventWaitActive());
}

}  // namespace
