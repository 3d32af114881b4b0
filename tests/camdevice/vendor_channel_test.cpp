// The vendor command channel against the simulated chip: the wire form of every sender, suppression while a
// still or zoom is in progress, the 64-byte block answered from memory, the request bracket, and failures
// passed back unchanged.
#include "sim_camera_fixture.h"
#include "support/driver_test_access.h"
#include "testkit/scripted_backend.h"

namespace {

// Calls the camera's command methods one at a time and compares the setup packets and data that
// reach the simulated chip with what the caller asked for. Each test begins with a started camera
// and an empty request log, so the log holds only the test's own traffic. Checks look at three
// places: the returned status, the driver's remembered state and the chip's state. These can
// differ on purpose, because a request dropped during a zoom or still reports success and updates
// the driver without reaching the chip.
class VendorChannelTest : public SimCameraTest {
 protected:
  void SetUp() override {
    SimCameraTest::SetUp();
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    // Start-up sends vendor requests of its own; without this, the exact counts below would
    // include them.
    m_sim->ClearRequestLog();
  }
};

// A sensor write puts the register number in wValue and the value in the data stage, low byte
// first: 0x1234 goes out as 0x34, 0x12. Request type 0x40 is a vendor request to the device, and
// 0xC0 the same in the other direction.
TEST_F(VendorChannelTest, SensorRegisterWriteSendsTheRegisterAsValueAndTwoDataBytes) {
  USHORT value = 0x1234;
  EXPECT_EQ(camera().SetParameter(VREQ_SENSOR_REGISTER, value, 0x25, 0, 0), STATUS_SUCCESS);
  auto log = VendorRequests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].setup.bmRequestType, 0x40);
  EXPECT_EQ(log[0].setup.wValue, 0x25);
  EXPECT_EQ(log[0].setup.wIndex, 0);
  EXPECT_EQ(log[0].setup.wLength, 2);
  EXPECT_EQ(log[0].data, (std::vector<UCHAR>{0x34, 0x12}));
  EXPECT_EQ(m_sim->SensorRegister(0x25), 0x1234);
}

// For requests other than the sensor register the value itself travels in wValue and there is no
// data stage; the index 7 passed here must not show up in wIndex.
TEST_F(VendorChannelTest, OtherRequestsSendTheValueAndIgnoreTheIndex) {
  USHORT value = 1;
  EXPECT_EQ(camera().SetParameter(VREQ_READING, value, 7, 0, 0), STATUS_SUCCESS);
  auto log = VendorRequests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].setup.bRequest, VREQ_READING);
  EXPECT_EQ(log[0].setup.wValue, 1);
  EXPECT_EQ(log[0].setup.wIndex, 0);
  EXPECT_EQ(log[0].setup.wLength, 0);
  EXPECT_TRUE(m_sim->Reading());
}

TEST_F(VendorChannelTest, SensorRegisterReadLandsInTheValue) {
  USHORT id = 0;
  EXPECT_EQ(camera().GetParameter(VREQ_SENSOR_REGISTER, id, SENSOR_REG_ID, 0, 0), STATUS_SUCCESS);
  EXPECT_EQ(id, 0x53);
  EXPECT_EQ(VendorRequests()[0].setup.bmRequestType, 0xC0);
}

// An argument of -1 keeps the word that was read. The method reads the record, replaces the chosen
// words and writes all 16 bytes back, so with seven times -1 both transfers carry the same bytes.
TEST_F(VendorChannelTest, CaptureInformationWrittenBackUnchangedIsExactlyWhatWasRead) {
  OrvCameraCaptureInfo before{};
  ASSERT_EQ(camera().GetCaptureInformation(0, &before), STATUS_SUCCESS);
  m_sim->ClearRequestLog();
  EXPECT_EQ(camera().SetCaptureInformation(0, -1, -1, -1, -1, -1, -1, -1), STATUS_SUCCESS);
  auto log = VendorRequests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].setup.bmRequestType, 0xC0);
  EXPECT_EQ(log[1].setup.bmRequestType, 0x40);
  EXPECT_EQ(log[1].setup.wLength, 16);
  EXPECT_EQ(log[1].data, log[0].data);
}

TEST_F(VendorChannelTest, CaptureInformationWordsReplacedByTheirLow16Bits) {
  // The arguments after the first map to words 1 to 7. 0x10140 is cut to 0x0140, which is 320 in
  // word 4, and -1 leaves the video format in word 1 alone.
  EXPECT_EQ(camera().SetCaptureInformation(0, -1, 0, 0, 0x10140, 240, 0, 0), STATUS_SUCCESS);
  sim::CaptureInfo info = m_sim->CaptureInformation();
  EXPECT_EQ(info[1], 1);
  EXPECT_EQ(info[4], 320);
  EXPECT_EQ(info[5], 240);
}

// The write depends on the words just read, so a failed read must end the call; the one logged
// request is the read.
TEST_F(VendorChannelTest, FailedReadSendsNothingAndReturnsTheFailure) {
  m_sim->AddRequestFault(Fault(VREQ_CAPTURE_INFO, -1, sim::RequestFaultKind::kStall));
  EXPECT_EQ(camera().SetCaptureInformation(0, -1, 0, 0, 320, 240, 0, 0), STATUS_UNSUCCESSFUL);
  auto log = VendorRequests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].setup.bmRequestType, 0xC0);
}

TEST_F(VendorChannelTest, ImageInformationKeepsTheWordsItDoesNotChange) {
  // Works like the capture record but with ten words, hence the 20 bytes: 250 replaces word 1 and
  // the eight -1 arguments keep the rest.
  EXPECT_EQ(camera().SetImageInformation(0, 250, -1, -1, -1, -1, -1, -1, -1, -1), STATUS_SUCCESS);
  sim::ImageInfo info = m_sim->ImageInformation();
  EXPECT_EQ(info[1], 250);
  EXPECT_EQ(info[2], 0x0010);
  EXPECT_EQ(info[9], 0x0080);
  EXPECT_EQ(VendorRequests().back().setup.wLength, 20);
}

TEST_F(VendorChannelTest, VideoFormatSendsOnlyAChangeAndKeepsTheOldOneOnFailure) {
  // Start-up already set Bayer, so asking for it again must cause no traffic.
  camera().VideoFormat(VIDEO_FORMAT_BAYER);
  EXPECT_TRUE(VendorRequests().empty());
  camera().VideoFormat(VIDEO_FORMAT_YUV422);
  EXPECT_EQ(camera().VideoFormat(), VIDEO_FORMAT_YUV422);
  EXPECT_EQ(m_sim->CaptureInformation()[1], VIDEO_FORMAT_YUV422);
  // -1 goes out as 0xFFFF, which the chip refuses.
  camera().VideoFormat(-1);
  EXPECT_EQ(camera().VideoFormat(), VIDEO_FORMAT_YUV422);
  // Byte 2 is the low byte of word 1. This shows that the refused value really went out and was
  // not filtered in the driver.
  EXPECT_EQ(VendorRequests().back().data[2], 0xFF);
}

// The driver remembers whether reading is on, so four calls produce only two requests.
TEST_F(VendorChannelTest, StartAndStopOfReadingAreSentOnce) {
  EXPECT_EQ(camera().HandleStartDeviceReading(), STATUS_SUCCESS);
  EXPECT_EQ(camera().HandleStartDeviceReading(), STATUS_SUCCESS);
  EXPECT_TRUE(m_sim->Reading());
  EXPECT_EQ(camera().HandleStopDeviceReading(), STATUS_SUCCESS);
  EXPECT_EQ(camera().HandleStopDeviceReading(), STATUS_SUCCESS);
  EXPECT_FALSE(m_sim->Reading());
  EXPECT_EQ(VendorRequests().size(), 2u);
}

TEST_F(VendorChannelTest, FailedStartLeavesReadingClear) {
  // The last argument limits the fault to one request, so the second start can succeed. That start
  // is only sent if the failed one left m_bReading at 0.
  m_sim->AddRequestFault(Fault(VREQ_READING, 1, sim::RequestFaultKind::kFail, 1));
  EXPECT_EQ(camera().HandleStartDeviceReading(), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(DriverTestAccess::m_bReading(camera()), 0);
  EXPECT_EQ(camera().HandleStartDeviceReading(), STATUS_SUCCESS);
  EXPECT_EQ(DriverTestAccess::m_bReading(camera()), 1);
}

TEST_F(VendorChannelTest, ZoomInProgressDropsUnforcedRequestsAsSuccess) {
  camera().ZoomState(eZoomPending);
  camera().SetLED(LEDOn, 0);
  // The driver's LED state changes although the request was dropped, so it may differ from the
  // chip until a request gets through.
  EXPECT_EQ(DriverTestAccess::m_nLEDState(camera()), 1);
  EXPECT_TRUE(VendorRequests().empty());
  EXPECT_FALSE(m_sim->LedOn());
  // The second argument forces the request past the suppression.
  camera().SetLED(LEDOn, 1);
  EXPECT_TRUE(m_sim->LedOn());
  // A dropped start counts as started.
  camera().ZoomState(eZoomInitiated);
  EXPECT_EQ(camera().HandleStartDeviceReading(), STATUS_SUCCESS);
  EXPECT_EQ(DriverTestAccess::m_bReading(camera()), 1);
  EXPECT_FALSE(m_sim->Reading());
  camera().ZoomState(eZoomIdle);
}

TEST_F(VendorChannelTest, StillInProgressDropsUnforcedRequestsAndTouchesNoBuffer) {
  camera().SnapshotState(eSnapshotInitiated);
  USHORT value = 0xBEEF;
  // The status is success although nothing was read, so a caller that needs the value during a
  // still cannot rely on the status alone.
  EXPECT_EQ(camera().GetParameter(VREQ_SENSOR_REGISTER, value, SENSOR_REG_ID, 0, 2), STATUS_SUCCESS);
  EXPECT_EQ(value, 0xBEEF);
  // The new compression setting is stored and returned even though the chip is not told.
  EXPECT_EQ(camera().SetCompression(2), 2);
  EXPECT_EQ(DriverTestAccess::m_nCompressionRatio(camera()), 16);
  EXPECT_TRUE(VendorRequests().empty());
  // Pending or acquiring: the reading requests go out forced.
  camera().SnapshotState(eSnapshotPending);
  EXPECT_EQ(camera().HandleStartDeviceReading(), STATUS_SUCCESS);
  EXPECT_TRUE(m_sim->Reading());
  camera().SnapshotState(eSnapshotIdle);
}

// The LED is off after start-up, so the first toggle turns it on. A position outside the known
// ones leaves the state at 0.
TEST_F(VendorChannelTest, LedToggleFlipsTheStateAndSendsIt) {
  camera().SetLED(LEDToggle, 0);
  EXPECT_TRUE(m_sim->LedOn());
  camera().SetLED(LEDToggle, 0);
  EXPECT_FALSE(m_sim->LedOn());
  camera().SetLED(static_cast<LEDPosition>(7), 0);
  EXPECT_EQ(DriverTestAccess::m_nLEDState(camera()), 0);
}

TEST_F(VendorChannelTest, CachedBlockIsAnsweredFromMemoryUpTo64Bytes) {
  // One byte larger than the block, so that the 65-byte request further down has room.
  UCHAR block[65] = {};
  tdDevReq request{0xC0, VREQ_CACHED_BLOCK, 0, 0, 64};
  int inLength = 0, outLength = 64;
  EXPECT_EQ(camera().HandleVendorCommand(&request, nullptr, inLength, block, outLength, 0), STATUS_SUCCESS);
  EXPECT_TRUE(VendorRequests().empty());
  EXPECT_EQ(std::vector<UCHAR>(block, block + 64),
            std::vector<UCHAR>(m_sim->Config().block.begin(), m_sim->Config().block.end()));

  // More than 64 bytes cannot be answered from memory, so the request goes to the chip, and
  // outLength comes back as the count actually received.
  outLength = 65;
  EXPECT_EQ(camera().HandleVendorCommand(&request, nullptr, inLength, block, outLength, 0), STATUS_SUCCESS);
  EXPECT_EQ(VendorRequests().size(), 1u);
  EXPECT_EQ(outLength, 64);  // the chip answered its 64 bytes

  // A negative input length also bypasses the cached copy, even though 64 output bytes would fit;
  // the log grows to two.
  inLength = -1;
  outLength = 64;
  EXPECT_EQ(camera().HandleVendorCommand(&request, nullptr, inLength, block, outLength, 0), STATUS_SUCCESS);
  EXPECT_EQ(VendorRequests().size(), 2u);
}

TEST_F(VendorChannelTest, PassThroughRequestIsBracketed) {
  UCHAR data[4] = {1, 2, 3, 4};
  tdDevReq request{0x40, VREQ_EXTENDED, VREQ_EXTENDED_PASS_THROUGH, 0x1234, 4};
  int inLength = 4, outLength = 0;
  EXPECT_EQ(camera().HandleVendorCommand(&request, data, inLength, nullptr, outLength, 0), STATUS_SUCCESS);
  // One call opens the bracket and one closes it.
  EXPECT_EQ(usbcamd::RequestBracketCalls(), 2u);
  EXPECT_EQ(usbcamd::OpenRequestBrackets(), 0);
  EXPECT_EQ(VendorRequests().back().data, std::vector<UCHAR>(data, data + 4));

  // A refused bracket (-1) is not closed.
  usbcamd::RefuseRequestBrackets(true);
  EXPECT_EQ(camera().HandleVendorCommand(&request, data, inLength, nullptr, outLength, 0), STATUS_SUCCESS);
  // Only the refused opening is added to the earlier two calls. The request itself still succeeds
  // without a bracket.
  EXPECT_EQ(usbcamd::RequestBracketCalls(), 3u);

  // Other requests, and a library without the bracket entry, are not bracketed.
  tdDevReq led{0x40, VREQ_LED, 1, 0, 0};
  inLength = 0;
  EXPECT_EQ(camera().HandleVendorCommand(&led, nullptr, inLength, nullptr, outLength, 0), STATUS_SUCCESS);
  m_context->UsbcamdInterface.USBCAMD_RequestBracket = nullptr;
  inLength = 4;
  EXPECT_EQ(camera().HandleVendorCommand(&request, data, inLength, nullptr, outLength, 0), STATUS_SUCCESS);
  // Still 3: an attempt to bracket the LED request would have been counted even while brackets are
  // refused.
  EXPECT_EQ(usbcamd::RequestBracketCalls(), 3u);
}

// A stall and an unplugged device keep their different statuses on the way through the channel.
TEST_F(VendorChannelTest, FailuresComeBackUnchanged) {
  m_sim->AddRequestFault(Fault(VREQ_SENSOR_REGISTER, -1, sim::RequestFaultKind::kStall));
  USHORT value = 0;
  EXPECT_EQ(camera().SetParameter(VREQ_SENSOR_REGISTER, value, 0x10, 1, 2), STATUS_UNSUCCESSFUL);
  m_sim->Unplug();
  EXPECT_EQ(camera().SetParameter(VREQ_LED, value, 0, 1, 0), STATUS_DEVICE_NOT_CONNECTED);
}

TEST_F(VendorChannelTest, DeviceDescriptorComesFromTheUsbStack) {
  USB_DEVICE_DESCRIPTOR descriptor{};
  EXPECT_EQ(camera().GetDeviceDescriptor(nullptr), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(camera().GetDeviceDescriptor(&descriptor), STATUS_SUCCESS);
  EXPECT_EQ(descriptor.idVendor, 0xF1E0);
  EXPECT_EQ(descriptor.idProduct, 0x2201);

  // The stack completes it later: the driver waits for it.
  m_library->CompleteUrbsLater(true);
  // Cleared so that the values checked next can only come from the delayed transfer.
  descriptor = {};
  EXPECT_EQ(camera().GetDeviceDescriptor(&descriptor), STATUS_SUCCESS);
  EXPECT_EQ(descriptor.bcdDevice, 0x0100);
  m_library->CompleteUrbsLater(false);

  // Only allocations with the IRP tag fail here, which hits the request to the USB stack.
  pool::FailTag(POOL_TAG_IRP);
  EXPECT_EQ(camera().GetDeviceDescriptor(&descriptor), STATUS_INSUFFICIENT_RESOURCES);
  pool::ClearFailures();

  sim::RequestFault stall;
  stall.requestType = USB_TYPE_STANDARD;
  stall.bRequest = USB_REQUEST_GET_DESCRIPTOR;
  m_sim->AddRequestFault(stall);
  EXPECT_EQ(camera().GetDeviceDescriptor(&descriptor), STATUS_UNSUCCESSFUL);
}

// Returns the length it was given, 3, and must leave the caller's buffer as it was.
TEST_F(VendorChannelTest, ConfigDescriptorQueryReturnsTheLengthAndWritesNothing) {
  UCHAR buffer[4] = {9, 9, 9, 9};
  ULONG length = 3;
  EXPECT_EQ(camera().GetConfigDescriptor(buffer, length), 3);
  EXPECT_EQ(buffer[0], 9);
}

// A chip whose records claim more bytes than they hold.
class LyingLengthBackend : public testkit::ScriptedBackend {
 public:
  using testkit::ScriptedBackend::ScriptedBackend;
  // The transfer runs normally first; only the answer is changed on its way to the driver, so the
  // chip's own record stays correct.
  usb::TransferResult ControlTransfer(const USB_SETUP_PACKET& setup, UCHAR* data) override {
    usb::TransferResult result = testkit::ScriptedBackend::ControlTransfer(setup, data);
    bool record = setup.bRequest == VREQ_CAPTURE_INFO || setup.bRequest == VREQ_IMAGE_INFO;
    // Only reads of the two records are altered, and only if at least two bytes arrived. The first
    // byte is the low half of the record's length word; 200 is more than either record holds, 16
    // or 20 bytes.
    if ((setup.bmRequestType & USB_DIR_IN) && record && result.length >= 2) data[0] = 200;
    return result;
  }
};

class LyingLengthTest : public VendorChannelTest {
 protected:
  // The fixture owns the backend and hands out a plain pointer, so the backend must outlive the
  // camera using it; another call replaces the earlier one.
  usb::Backend* BackendFor(sim::SimCamera* camera) override {
    m_lying = std::make_unique<LyingLengthBackend>(camera);
    return m_lying.get();
  }
  std::unique_ptr<LyingLengthBackend> m_lying;
};

// The write size must come from the size of the driver's own record and not from the length the
// chip claimed, or 200 bytes would be sent from a 16-byte or 20-byte record.
TEST_F(LyingLengthTest, RecordLengthBeyondTheRecordSendsOnlyTheRecord) {
  EXPECT_EQ(camera().SetCaptureInformation(0, -1, 0, 0, 320, 240, 0, 0), STATUS_SUCCESS);
  EXPECT_EQ(VendorRequests().back().setup.wLength, 16);
  EXPECT_EQ(camera().SetImageInformation(0, 5, -1, -1, -1, -1, -1, -1, -1, -1), STATUS_SUCCESS);
  EXPECT_EQ(VendorRequests().back().setup.wLength, 20);
  EXPECT_EQ(m_sim->ImageInformation()[1], 5);
}

}  // namespace
