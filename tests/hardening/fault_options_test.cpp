// The simulated camera's faults as options (`--camera sim:`): the strings each fault takes and refuses, what
// each does to the packet stream, and the faults that act through the driver (unplug, stalled and short
// answers).
#include <gtest/gtest.h>

#include <functional>

#include "sim/camera_options.h"
#include "sim/packet_stream.h"
#include "support/fixtures.h"

namespace {

// Pairs an option string with a check of the fields it should set. The checks return void, which
// the ASSERT macros need; a failed ASSERT inside one leaves only that check, and the loop goes on
// to the next string.
struct GoodFault {
  const char* options;
  std::function<void(const sim::FaultOptions&)> check;
};

const GoodFault kGoodFaults[] = {
    {"drop=25", [](const sim::FaultOptions& f) { EXPECT_EQ(f.dropPacketPermille, 25u); }},
    {"short=7:3",
     [](const sim::FaultOptions& f) {
       EXPECT_EQ(f.shortPacketEvery, 7u);
       EXPECT_EQ(f.shortPacketBytes, 3u);
     }},
    {"truncate=2:1000",
     [](const sim::FaultOptions& f) {
       EXPECT_EQ(f.truncateFrameEvery, 2u);
       EXPECT_EQ(f.truncateFrameBytes, 1000u);
     }},
    {"corrupt=1000", [](const sim::FaultOptions& f) { EXPECT_EQ(f.corruptFramePermille, 1000u); }},
    {"burst=0x10000", [](const sim::FaultOptions& f) { EXPECT_EQ(f.burstBytes, 0x10000u); }},
    {"unplug-after-frames=5", [](const sim::FaultOptions& f) { EXPECT_EQ(f.unplugAfterFrames, 5u); }},
    {"stall=0x05,short-answer=0:16",
     [](const sim::FaultOptions& f) {
       // The size is asserted before the elements are indexed. Both request faults land in one
       // list, in the order of the option string.
       ASSERT_EQ(f.requests.size(), 2u);
       EXPECT_EQ(f.requests[0].request, 5);
       EXPECT_TRUE(f.requests[0].stall);
       EXPECT_EQ(f.requests[1].request, 0);
       EXPECT_FALSE(f.requests[1].stall);
       EXPECT_EQ(f.requests[1].answerBytes, 16u);
     }},
    {"config=0902120001010080320904000002ff000000",
     [](const sim::FaultOptions& f) {
       // 36 hexadecimal digits make 18 bytes. The two bytes checked below lie in the middle, so a
       // digit lost or swapped on the way would show, and the lower-case ff must read as 0xFF.
       ASSERT_EQ(f.configurationDescriptor.size(), 18u);
       EXPECT_EQ(f.configurationDescriptor[13], 0x02);
       EXPECT_EQ(f.configurationDescriptor[14], 0xFF);
     }},
};

// The message is a fragment looked for in the error text, so the rest of the wording can change
// without breaking the test.
struct BadOption {
  const char* options;
  const char* message;
};

// Several values sit just past a limit: 1001 where 1000 is still accepted, 256 where a request
// code has one byte, and 0 where counting starts at 1. The others have the wrong form, such as a
// missing second number or an odd count of digits.
const BadOption kBadOptions[] = {
    {"drop=1001", "rate per thousand"},
    {"corrupt=-1", "rate per thousand"},
    {"short=0:3", "PACKET:BYTES"},
    {"short=7", "PACKET:BYTES"},
    {"truncate=1:x", "FRAME:BYTES"},
    {"burst=0", "burst length"},
    {"unplug-after-frames=0", "frame count from 1"},
    {"stall=256", "vendor request code"},
    {"short-answer=2", "REQUEST:BYTES"},
    {"config=0902x", "hexadecimal"},
    {"config=090", "even count"},
    {"config=", "even count"},
    // A maker code above 3 would read as 3.
    {"maker=4", "from 0 to 3"},
    {"maker=255", "from 0 to 3"},
};

class FaultOptionsTest : public orvcam_test::PlatformTest {};

TEST_F(FaultOptionsTest, FaultStringsSetTheFaults) {
  for (const GoodFault& c : kGoodFaults) {
    SCOPED_TRACE(c.options);
    // A fresh configuration for each string, so a fault set by an earlier case cannot satisfy a
    // later check.
    sim::CameraConfig config;
    std::string error;
    ASSERT_TRUE(sim::ParseCameraOptions(c.options, &config, &error)) << error;
    c.check(config.faults);
  }
}

TEST_F(FaultOptionsTest, BadValuesAreRefusedWithTheirForm) {
  for (const BadOption& c : kBadOptions) {
    SCOPED_TRACE(c.options);
    sim::CameraConfig config;
    std::string error;
    EXPECT_FALSE(sim::ParseCameraOptions(c.options, &config, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST_F(FaultOptionsTest, OneFaultByNameAsTheUsbDeviceTakesIt) {
  sim::CameraConfig config;
  std::string error;
  // Name and value come as two arguments here instead of one name=value string.
  ASSERT_TRUE(sim::ParseFaultOption("truncate", "3:50", &config, &error)) << error;
  EXPECT_EQ(config.faults.truncateFrameEvery, 3u);
  // The sensor size is a valid camera option but not a fault, so the lookup by fault name has to
  // refuse it.
  EXPECT_FALSE(sim::ParseFaultOption("sensor", "100x100", &config, &error));
  EXPECT_NE(error.find("unknown fault 'sensor'"), std::string::npos) << error;
  EXPECT_FALSE(sim::ParseFaultOption("drop", "2000", &config, &error));
  EXPECT_EQ(config.faults.dropPacketPermille, 0u);  // left as it was
}

// Why a camera cannot start or offers nothing, for the program's message.
TEST_F(FaultOptionsTest, StartupHintNamesTheCause) {
  struct Case {
    const char* options;
    const char* hint;  // "" for none
  };
  const Case cases[] = {
      {"", ""},
      {"sensor=100x100", "sensor 100x100 is smaller than the smallest size the driver offers (160x120)"},
      {"caps=none", "no capability word names a format of chip revision 0x0A11"},
      {"caps=3", "no capability word names a format"},
      {"caps=99", "no capability word names a format"},
      {"caps=1+3,capcount=0", "no capability word names a format"},
      {"preset=jpeg,caps=3", ""},
      {"capcount=200", ""},  // the driver refuses it with its own reason
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    sim::CameraConfig config;
    std::string error;
    ASSERT_TRUE(sim::ParseCameraOptions(c.options, &config, &error)) << error;
    // The hint is worked out from the configuration alone; no camera arrives in this test.
    const std::string hint = sim::StartupHint(config);
    // The cases without a hint need an exact comparison, because searching for an empty string
    // succeeds in whatever text is returned.
    if (*c.hint == '\0')
      EXPECT_EQ(hint, "");
    else
      EXPECT_NE(hint.find(c.hint), std::string::npos) << hint;
  }
}

// ---- What the stream faults do to the packets ----

std::vector<UCHAR> Frame(size_t bytes) {
  // The same bytes for the same length on each call, so a test can rebuild the frame that was sent
  // and compare. Neighbouring bytes differ by 7: 1, 8, 15 and so on.
  std::vector<UCHAR> frame(bytes);
  for (size_t i = 0; i < bytes; ++i) frame[i] = static_cast<UCHAR>(i * 7 + 1);
  return frame;
}

struct Sent {
  std::vector<std::vector<UCHAR>> frames;  // the bytes delivered per frame
  // Failed packets are included in packets. The empty successful packets that separate frames are
  // in neither count.
  ULONG failed = 0, packets = 0;
};

// Sends `frames` frames of `bytes` bytes in packets of 100 bytes through a stream with the faults.
Sent SendFrames(const sim::StreamFaults& faults, int frames, size_t bytes) {
  // The stream is local, so each call starts from the same state, and the repeat-run check below
  // depends on that. A frame may only begin once the stream asks for one, so the outer loop first
  // drains what is left from the frame before.
  sim::PacketStream stream;
  stream.SetFaults(faults);
  stream.Start(1);
  Sent sent;
  std::vector<UCHAR> packet(1024);
  for (int f = 0; f < frames; ++f) {
    while (!stream.NeedsFrame()) stream.NextPacket(100, packet.data(), packet.size());
    stream.BeginFrame(Frame(bytes));
    // Added before the first packet, so a frame that delivers nothing still has its entry and the
    // indexes match the order of sending.
    sent.frames.emplace_back();
    while (!stream.NeedsFrame()) {
      usb::TransferResult result = stream.NextPacket(100, packet.data(), packet.size());
      // An empty packet without an error marks the end of the frame's data. A failed packet has to
      // pass this test and be counted, even when it carries no bytes.
      if (result.length == 0 && result.status == usb::TransferStatus::kOk) break;  // the run after the frame
      ++sent.packets;
      if (result.status != usb::TransferStatus::kOk) ++sent.failed;
      // Only the delivered length is copied, because the rest of the reused buffer may still hold
      // bytes from an earlier packet.
      sent.frames.back().insert(sent.frames.back().end(), packet.begin(), packet.begin() + result.length);
    }
  }
  return sent;
}

TEST_F(FaultOptionsTest, PerThousandFaultsHitAboutThatShareAndTheSameEachRun) {
  sim::StreamFaults drop;
  drop.dropPacketPermille = 250;
  const Sent first = SendFrames(drop, 40, 1000);
  // 40 frames of 1000 bytes in packets of 100 give 40 * 10 = 400 packets. At 250 per thousand
  // about 100 of them should fail, and the bounds of 60 and 140 leave room for chance.
  EXPECT_EQ(first.packets, 400u);
  EXPECT_GT(first.failed, 60u);
  EXPECT_LT(first.failed, 140u);
  // A second run with the same settings must lose the same number of packets, so a failure seen
  // once can be repeated.
  EXPECT_EQ(SendFrames(drop, 40, 1000).failed, first.failed);

  sim::StreamFaults corrupt;
  // 1000 per thousand hits each frame, so the loop below can demand damage in all three.
  corrupt.corruptFramePermille = 1000;
  const Sent corrupted = SendFrames(corrupt, 3, 1000);
  for (const auto& frame : corrupted.frames) {
    ASSERT_EQ(frame.size(), 1000u);
    // Corruption keeps the length and the first 500 bytes and changes something after them. The
    // temporary frame lives until the end of the full expression, so its iterator stays valid
    // during the comparison.
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 500, Frame(1000).begin()));
    EXPECT_NE(frame, Frame(1000));
  }
}

TEST_F(FaultOptionsTest, ShortTruncateAndBurstShapeTheFrames) {
  sim::StreamFaults faults;
  faults.shortPacketEvery = 3;
  faults.shortPacketBytes = 5;
  faults.truncateFrameEvery = 2;
  faults.truncateFrameBytes = 250;
  const Sent sent = SendFrames(faults, 2, 1000);
  ASSERT_EQ(sent.frames.size(), 2u);
  EXPECT_EQ(sent.frames[0].size(), 1000u - 3 * 95);  // packets 3, 6 and 9 of 10 carry 5 bytes
  // Truncation applies to the second frame. 250 is an upper limit, not an exact size, because
  // short packets can reduce the frame as well.
  EXPECT_LT(sent.frames[1].size(), 250u + 1);

  sim::StreamFaults burst;
  burst.overlongBurstBytes = 5000;
  const Sent bursts = SendFrames(burst, 2, 1000);
  // The burst takes the place of the frame's own length: 5000 bytes arrive although the frame
  // given to the stream has 1000.
  EXPECT_EQ(bursts.frames[0].size(), 5000u);
  EXPECT_EQ(bursts.frames[1].size(), 1000u);  // once
}

// ---- Faults through the driver ----

class FaultsThroughTheDriverTest : public orvcam_test::CameraTest {};

TEST_F(FaultsThroughTheDriverTest, UnplugAfterFramesEndsTheStreamAfterThem) {
  sim::CameraConfig config;
  std::string error;
  ASSERT_TRUE(sim::ParseCameraOptions("unplug-after-frames=4", &config, &error)) << error;
  ASSERT_EQ(Arrive(config), STATUS_SUCCESS);
  ASSERT_EQ(OpenAndRun(orvcam_test::kOBYR, 160, 120), STATUS_SUCCESS);
  // The read loop also stops at 10 frames, so the test ends even if the unplug never happens; the
  // upper bound of 4 then fails.
  int delivered = 0;
  streamclass::Frame frame;
  NTSTATUS status = STATUS_SUCCESS;
  while (delivered < 10 && NT_SUCCESS(status = m_device->ReadFrame(&frame, 10000))) ++delivered;
  EXPECT_GE(delivered, 2);  // the first frame after a start may be incomplete
  EXPECT_LE(delivered, 4);
  // The unplug itself must end the pending read. A cancelled status would mean that the read sat
  // out its 10 seconds.
  EXPECT_NE(status, STATUS_CANCELLED) << "the read waited until its time ran out";
  // Counted on the camera's side, so it is exact even when the driver drops the first frame.
  EXPECT_EQ(m_camera->FramesSent(), 4u);
}

TEST_F(FaultsThroughTheDriverTest, StalledAndShortAnswersReachTheDriver) {
  sim::CameraConfig config;
  std::string error;
  ASSERT_TRUE(sim::ParseCameraOptions("stall=0x00", &config, &error)) << error;  // the chip information
  EXPECT_FALSE(NT_SUCCESS(Arrive(config)));
  // The failed camera is taken away before the next one arrives with the other fault.
  Leave();

  // Request 0 again, but now answered with 0 bytes instead of a stall.
  ASSERT_TRUE(sim::ParseCameraOptions("short-answer=0:0", &config, &error)) << error;
  // An empty chip information block: no capability, a 0x0 sensor; the start-up refuses it.
  EXPECT_FALSE(NT_SUCCESS(Arrive(config)));
  bool shortAnswerSeen = false;
  // Standard USB requests also use code 0 (GET_STATUS), so the request type is tested too. One
  // vendor request with empty data is enough to show that the fault took effect.
  for (const sim::LoggedRequest& request : m_camera->RequestLog())
    if ((request.setup.bmRequestType & USB_TYPE_MASK) == USB_TYPE_VENDOR && request.setup.bRequest == 0)
      shortAnswerSeen = shortAnswerSeen || request.data.empty();
  EXPECT_TRUE(shortAnswerSeen);
}

}  // namespace
