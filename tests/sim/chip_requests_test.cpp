// Every vendor request of the simulated chip: how it is answered or refused, what it changes, its faults and
// the request log.
#include <gtest/gtest.h>

#include "sim_helpers.h"
#include "support/fixtures.h"

namespace {

using simtest::Send;
using simtest::VendorIn;
using simtest::VendorOut;
using usb::TransferStatus;

// Packs 16-bit words low byte first, the order USB uses: 640 is 0x0280 and becomes 0x80, 0x02.
// Expected answers and OUT data can then be written as words.
std::vector<UCHAR> Words(std::initializer_list<USHORT> words) {
  std::vector<UCHAR> bytes;
  for (USHORT w : words) {
    bytes.push_back(static_cast<UCHAR>(w & 0xFF));
    bytes.push_back(static_cast<UCHAR>(w >> 8));
  }
  return bytes;
}

// One request and its expected outcome. The length is what was actually transferred, which may be
// less than the setup packet asked for, as when 300 bytes are requested and 256 arrive.
struct RequestCase {
  const char* name;
  USB_SETUP_PACKET setup;
  std::vector<UCHAR> out;  // OUT data
  TransferStatus status;
  ULONG length;               // bytes of the data stage
  // Compared as a prefix only; an empty list leaves the data unchecked.
  std::vector<UCHAR> answer;  // expected first bytes of an IN answer
};

// Accepted requests stand beside near misses that differ in one respect: direction, value, index
// or length. In the chip information rows the first word, 22, is 20 plus 2 bytes for the single
// capability word. The compression rows show that the value in the setup packet must be repeated
// in the data: 0x03 with data 0x04 stalls. The last two rows have request types 0xA0 (class, to
// the device) and 0xC1 (vendor, to the interface), and both stall although other vendor requests
// to the device are answered.
const RequestCase kRequestCases[] = {
    {"chip info", VendorIn(0x00, 0, 0, 256), {}, TransferStatus::kOk, 256, Words({22, 0x0A11, 1, 640, 480})},
    {"chip info asked short", VendorIn(0x00, 0, 0, 4), {}, TransferStatus::kOk, 4, Words({22, 0x0A11})},
    {"chip info asked long", VendorIn(0x00, 0, 0, 300), {}, TransferStatus::kOk, 256, {}},
    {"chip info sent OUT", VendorOut(0x00, 0, 0, 0), {}, TransferStatus::kStall, 0, {}},
    {"chip info with a value", VendorIn(0x00, 1, 0, 256), {}, TransferStatus::kStall, 0, {}},
    {"capture info",
     VendorIn(0x01, 0, 0, 16),
     {},
     TransferStatus::kOk,
     16,
     Words({16, 1, 0, 0, 640, 480, 0, 0})},
    {"capture info write",
     VendorOut(0x01, 0, 0, 16),
     Words({16, 1, 0, 0, 320, 240, 0, 0}),
     TransferStatus::kOk,
     16,
     {}},
    {"capture info write short",
     VendorOut(0x01, 0, 0, 14),
     Words({16, 1, 0, 0, 320, 240, 0}),
     TransferStatus::kStall,
     0,
     {}},
    {"capture info unknown format",
     VendorOut(0x01, 0, 0, 16),
     Words({16, 0xFFFF, 0, 0, 320, 240, 0, 0}),
     TransferStatus::kStall,
     0,
     {}},
    {"capture window wider than the sensor",
     VendorOut(0x01, 0, 0, 16),
     Words({16, 1, 0, 0, 642, 480, 0, 0}),
     TransferStatus::kStall,
     0,
     {}},
    {"capture window empty",
     VendorOut(0x01, 0, 0, 16),
     Words({16, 1, 0, 0, 320, 0, 0, 0}),
     TransferStatus::kStall,
     0,
     {}},
    {"compression", VendorOut(0x02, 0x83, 0, 2), Words({0x83}), TransferStatus::kOk, 2, {}},
    {"compression data disagrees", VendorOut(0x02, 0x03, 0, 2), Words({0x04}), TransferStatus::kStall, 0, {}},
    {"compression exponent too large",
     VendorOut(0x02, 0x07, 0, 2),
     Words({0x07}),
     TransferStatus::kStall,
     0,
     {}},
    {"compression without data", VendorOut(0x02, 0x03, 0, 0), {}, TransferStatus::kStall, 0, {}},
    {"compression read", VendorIn(0x02, 0, 0, 2), {}, TransferStatus::kStall, 0, {}},
    {"start reading", VendorOut(0x03, 1, 0, 0), {}, TransferStatus::kOk, 0, {}},
    {"reading value 2", VendorOut(0x03, 2, 0, 0), {}, TransferStatus::kStall, 0, {}},
    {"reading with data", VendorOut(0x03, 1, 0, 1), {1}, TransferStatus::kStall, 0, {}},
    {"image info", VendorIn(0x05, 0, 0, 20), {}, TransferStatus::kOk, 20, Words({20, 100})},
    {"image info write",
     VendorOut(0x05, 0, 0, 20),
     Words({20, 250, 1, 2, 3, 4, 5, 6, 7, 8}),
     TransferStatus::kOk,
     20,
     {}},
    {"image info write long",
     VendorOut(0x05, 0, 0, 22),
     Words({20, 250, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
     TransferStatus::kStall,
     0,
     {}},
    {"sensor identification", VendorIn(0x06, 0x00, 0, 2), {}, TransferStatus::kOk, 2, {0x53, 0x00}},
    {"sensor register write", VendorOut(0x06, 0x25, 0, 2), {0x0A, 0x00}, TransferStatus::kOk, 2, {}},
    {"sensor register beyond 0xFF", VendorIn(0x06, 0x100, 0, 2), {}, TransferStatus::kStall, 0, {}},
    {"sensor register with an index",
     VendorOut(0x06, 0x25, 1, 2),
     {0x0A, 0x00},
     TransferStatus::kStall,
     0,
     {}},
    {"sensor register one data byte", VendorOut(0x06, 0x25, 0, 1), {0x0A}, TransferStatus::kStall, 0, {}},
    {"request 7 OUT", VendorOut(0x07, 0x1234, 0x5678, 3), {1, 2, 3}, TransferStatus::kOk, 3, {}},
    {"request 7 IN", VendorIn(0x07, 0, 0, 8), {}, TransferStatus::kOk, 0, {}},
    {"LED on", VendorOut(0x08, 1, 0, 0), {}, TransferStatus::kOk, 0, {}},
    {"LED value 2", VendorOut(0x08, 2, 0, 0), {}, TransferStatus::kStall, 0, {}},
    {"block", VendorIn(0x09, 0, 0, 64), {}, TransferStatus::kOk, 64, {0x30, 0x37, 0x3E}},
    {"block asked long", VendorIn(0x09, 0, 0, 65), {}, TransferStatus::kOk, 64, {}},
    {"block sent OUT", VendorOut(0x09, 0, 0, 64), std::vector<UCHAR>(64), TransferStatus::kStall, 0, {}},
    {"hardware revision", VendorIn(0xFF, 7, 0xFFFC, 4), {}, TransferStatus::kOk, 4, {0x03, 0x02, 0x01, 0x5A}},
    {"hardware revision wrong index", VendorIn(0xFF, 7, 0, 4), {}, TransferStatus::kStall, 0, {}},
    {"extended pass-through", VendorOut(0xFF, 8, 0x1234, 5), {1, 2, 3, 4, 5}, TransferStatus::kOk, 5, {}},
    {"extended pass-through read", VendorIn(0xFF, 8, 0, 4), {}, TransferStatus::kStall, 0, {}},
    {"extended unknown value", VendorOut(0xFF, 9, 0, 0), {}, TransferStatus::kStall, 0, {}},
    {"unknown request 4", VendorOut(0x04, 0, 0, 0), {}, TransferStatus::kStall, 0, {}},
    {"unknown request 0x0A", VendorIn(0x0A, 0, 0, 8), {}, TransferStatus::kStall, 0, {}},
    {"class request", USB_SETUP_PACKET{0xA0, 0x01, 0, 0, 2}, {}, TransferStatus::kStall, 0, {}},
    {"vendor request to the interface",
     USB_SETUP_PACKET{0xC1, 0x00, 0, 0, 256},
     {},
     TransferStatus::kStall,
     0,
     {}},
};

class SimChipRequests : public orvcam_test::PlatformTest {};

TEST_F(SimChipRequests, EachRequestIsAnsweredOrRefused) {
  for (const RequestCase& c : kRequestCases) {
    SCOPED_TRACE(c.name);
    // A new camera for each row, so a row that starts reading or changes the capture window cannot
    // affect the next one. The rows can be reordered freely.
    sim::SimCamera camera;
    // The table is constant and an IN answer is written into the vector passed to Send, so each
    // row works on a copy.
    std::vector<UCHAR> data = c.out;
    usb::TransferResult result = Send(camera, c.setup, &data);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.length, c.length);
    // Guards the next line, which would form an iterator past the end of the data if the answer
    // came back shorter than expected.
    ASSERT_GE(data.size(), c.answer.size());
    EXPECT_EQ(std::vector<UCHAR>(data.begin(), data.begin() + c.answer.size()), c.answer);
  }
}

TEST_F(SimChipRequests, WritesChangeTheChipAndReadBack) {
  sim::SimCamera camera;
  simtest::SetCapture(camera, sim::kVideoFormatBayer, 320, 240);
  // The same state is checked twice: here through the camera's own accessor, and below through a
  // read request, so a fault in either path shows up.
  EXPECT_EQ(camera.CaptureInformation(), (sim::CaptureInfo{16, 1, 0, 0, 320, 240, 0, 0}));
  std::vector<UCHAR> record;
  simtest::ExpectOk(Send(camera, VendorIn(0x01, 0, 0, 16), &record));
  EXPECT_EQ(record, Words({16, 1, 0, 0, 320, 240, 0, 0}));

  // Word 0 of a record is the chip's own length; the rest is kept as told.
  simtest::ExpectOk(Send(camera, VendorOut(0x05, 0, 0, 20), Words({99, 250, 1, 2, 3, 4, 5, 6, 7, 8})));
  // The write sent 99 as word 0, but the record still says 20, its size in bytes. The other nine
  // words are stored as sent.
  EXPECT_EQ(camera.ImageInformation(), (sim::ImageInfo{20, 250, 1, 2, 3, 4, 5, 6, 7, 8}));

  simtest::SetCompression(camera, 0x83);
  // The value is kept whole, with bit 7 still set, not reduced to its low bits.
  EXPECT_EQ(camera.CompressionValue(), 0x83);

  simtest::ExpectOk(Send(camera, VendorOut(0x08, 1, 0, 0)));
  EXPECT_TRUE(camera.LedOn());
  simtest::ExpectOk(Send(camera, VendorOut(0x08, 0, 0, 0)));
  EXPECT_FALSE(camera.LedOn());

  simtest::StartReading(camera);
  EXPECT_TRUE(camera.Reading());
  simtest::StopReading(camera);
  EXPECT_FALSE(camera.Reading());
}

TEST_F(SimChipRequests, SensorRegistersHoldSixteenBitsAndTheIdentificationIsReadOnly) {
  sim::SimCamera camera;
  // The pan of a 320-wide window centred on a 640-wide sensor: column 162 as high and low byte.
  simtest::WriteSensorRegister(camera, sim::kRegColumnLow, 0x00A2);
  // Column 162 is 0xA2, so it fits in the low byte and the high register gets 0. Each half is a
  // separate register write.
  simtest::WriteSensorRegister(camera, sim::kRegColumnHigh, 0x0000);
  simtest::WriteSensorRegister(camera, sim::kRegRedGain, 0xFFF9);  // 63 - 70 as a 16-bit value
  // An attempt to overwrite the identification. The check below still finds 0x53, the default
  // sensor's value.
  simtest::WriteSensorRegister(camera, sim::kRegIdentification, 0x0011);
  EXPECT_EQ(camera.SensorRegister(sim::kRegColumnLow), 0x00A2);
  EXPECT_EQ(camera.SensorRegister(sim::kRegRedGain), 0xFFF9);
  EXPECT_EQ(camera.SensorRegister(sim::kRegIdentification), 0x53);

  std::vector<UCHAR> value;
  simtest::ExpectOk(Send(camera, VendorIn(0x06, sim::kRegRedGain, 0, 2), &value));
  // The 16-bit value 0xFFF9 returns low byte first, and its upper byte survives, so negative gains
  // are not cut to 8 bits.
  EXPECT_EQ(value, (std::vector<UCHAR>{0xF9, 0xFF}));
}

TEST_F(SimChipRequests, RequestSevenChangesNothing) {
  sim::SimCamera camera;
  // Moves the window away from the 640x480 the chip starts with. Otherwise a request 7 that reset
  // the capture settings would go unnoticed in the comparison below.
  simtest::SetCapture(camera, sim::kVideoFormatBayer, 320, 240);
  const sim::CaptureInfo capture = camera.CaptureInformation();
  const sim::ImageInfo image = camera.ImageInformation();
  // Each value is tried in both directions. The checks after the loop cover all rounds together,
  // so a failure there does not tell which value caused it.
  for (USHORT value : {0, 1, 3, 0xFFFF}) {
    simtest::ExpectOk(Send(camera, VendorOut(0x07, value, 0, 2), Words({value})));
    simtest::ExpectOk(Send(camera, VendorIn(0x07, value, 0, 2)));
  }
  EXPECT_EQ(camera.CaptureInformation(), capture);
  EXPECT_EQ(camera.ImageInformation(), image);
  // Compression, reading and the LED were never touched in this test, so they are compared with
  // their power-up state instead of a saved copy.
  EXPECT_EQ(camera.CompressionValue(), 0);
  EXPECT_FALSE(camera.Reading());
  EXPECT_FALSE(camera.LedOn());
}

TEST_F(SimChipRequests, FaultsStallFailOrShortenARequest) {
  sim::SimCamera camera;
  // Example failure: the chip information read fails once at start-up.
  camera.AddRequestFault({USB_TYPE_VENDOR, sim::kReqChipInfo, -1, sim::RequestFaultKind::kFail, 0, 1});
  // The fault's wValue of -1 matches any value, and its final 1 limits it to a single hit. The
  // first read therefore fails and the identical second one gets all 256 bytes.
  EXPECT_EQ(Send(camera, VendorIn(0x00, 0, 0, 256)).status, TransferStatus::kFailed);
  EXPECT_EQ(Send(camera, VendorIn(0x00, 0, 0, 256)).length, 256u);

  // A stalled or failed request changes nothing.
  camera.AddRequestFault({USB_TYPE_VENDOR, sim::kReqLed, 1, sim::RequestFaultKind::kStall});
  EXPECT_EQ(Send(camera, VendorOut(0x08, 1, 0, 0)).status, TransferStatus::kStall);
  // The stall must come before the request takes effect: the LED was off and stays off.
  EXPECT_FALSE(camera.LedOn());
  simtest::ExpectOk(Send(camera, VendorOut(0x08, 0, 0, 0)));  // another wValue is not hit

  camera.AddRequestFault(
      {USB_TYPE_VENDOR, sim::kReqCaptureInfo, -1, sim::RequestFaultKind::kShortAnswer, 10});
  // Filled with 0xEE so that the bytes the short answer leaves alone can be told from bytes
  // written as zero.
  std::vector<UCHAR> record(16, 0xEE);
  usb::TransferResult result = Send(camera, VendorIn(0x01, 0, 0, 16), &record);
  // A short answer still reports success; only the length reveals it, so a caller that looks at
  // the status alone would use stale bytes.
  EXPECT_EQ(result.status, TransferStatus::kOk);
  EXPECT_EQ(result.length, 10u);
  // Ten bytes are five words: 16, 1, 0, 0 and 640 (0x80, 0x02). The height, 480, would be next and
  // is cut off, leaving the fill bytes from offset 10 on.
  EXPECT_EQ(record,
            (std::vector<UCHAR>{16, 0, 1, 0, 0, 0, 0, 0, 0x80, 2, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));

  camera.ClearRequestFaults();
  // Sends the very request that stalled above, with wValue 1, to show that clearing removed that
  // fault; the next line does the same for the shortened capture record.
  EXPECT_EQ(Send(camera, VendorOut(0x08, 1, 0, 0)).status, TransferStatus::kOk);
  EXPECT_EQ(Send(camera, VendorIn(0x01, 0, 0, 16)).length, 16u);
}

TEST_F(SimChipRequests, AnUnpluggedCameraAnswersNothing) {
  sim::SimCamera camera;
  camera.Unplug();
  // After the unplug each kind of access is tried: a vendor request, the descriptor, the alternate
  // setting and a stream packet. All must report the missing device, not a stall or a timeout,
  // which would suggest a camera that is still there.
  EXPECT_EQ(Send(camera, VendorIn(0x00, 0, 0, 256)).status, TransferStatus::kNoDevice);
  USB_DEVICE_DESCRIPTOR d{};
  EXPECT_EQ(camera.GetDeviceDescriptor(&d), TransferStatus::kNoDevice);
  EXPECT_EQ(camera.SelectAlternateSetting(0, 1), TransferStatus::kNoDevice);
  EXPECT_EQ(simtest::ReadPacket(camera).status, TransferStatus::kNoDevice);
}

TEST_F(SimChipRequests, TheLogRecordsEachRequestWithItsDataAndOutcome) {
  sim::SimCamera camera;
  simtest::WriteSensorRegister(camera, 0x25, 0x0A);
  // Register 0 is the identification, so this IN request has a known answer, 0x53, to look for in
  // the log.
  Send(camera, VendorIn(0x06, 0x00, 0, 2));
  // Request 4 is unknown to the chip and stalls; it is sent to show that refused requests are
  // logged too.
  Send(camera, VendorOut(0x04, 0, 0, 0));
  std::vector<sim::LoggedRequest> log = camera.RequestLog();
  // Must be an ASSERT, because the lines below index the first three entries.
  ASSERT_EQ(log.size(), 3u);
  // 0x40 is a vendor request to the device in the OUT direction.
  EXPECT_EQ(log[0].setup.bmRequestType, 0x40);
  EXPECT_EQ(log[0].setup.wValue, 0x25);
  EXPECT_EQ(log[0].data, (std::vector<UCHAR>{0x0A, 0x00}));
  // For an OUT request the log holds the bytes sent, for an IN request the bytes answered. Tests
  // can therefore check both directions from the same field.
  EXPECT_EQ(log[1].data, (std::vector<UCHAR>{0x53, 0x00}));
  EXPECT_EQ(log[2].status, TransferStatus::kStall);
  camera.ClearRequestLog();
  EXPECT_TRUE(camera.RequestLog().empty());
}

}  // namespace
