// The scripted backend in front of the simulated camera, called as the library calls a backend: the script's
// vendor answers and packets in place of the camera's, edits of its stream, and a recording replayed.
#include "testkit/scripted_backend.h"

#include <gtest/gtest.h>

#include <vector>

#include "camdevice/usbvc_camdevice.h"
#include "support/fixtures.h"

namespace {

using usb::TransferStatus;

USB_SETUP_PACKET VendorIn(UCHAR request, USHORT wLength) { return {VREQ_TYPE_IN, request, 0, 0, wLength}; }

class ScriptedBackendTest : public orvcam_test::PlatformTest {
 protected:
  static sim::CameraConfig Unpaced() {
    sim::CameraConfig config;
    // A rate of 0 lifts the pacing, so the tests' reads need not wait for frame times.
    config.framesPerSecond = 0;
    return config;
  }

  // The chip starts reading on the isochronous setting with 1023-byte packets.
  void StartReading() {
    ASSERT_EQ(m_backend.SelectAlternateSetting(0, 7), TransferStatus::kOk);
    // The request has no data stage (wLength 0); the byte only gives the call a valid pointer.
    UCHAR none = 0;
    ASSERT_EQ(m_backend.ControlTransfer({VREQ_TYPE_OUT, VREQ_READING, 1, 0, 0}, &none).status,
              TransferStatus::kOk);
    ASSERT_TRUE(m_backend.Camera().Reading());
  }

  // The capacity is the setting's packet size, smaller than the buffer, so a 1024-byte packet is
  // refused although m_packet could hold it.
  usb::TransferResult Read() { return m_backend.ReadDataPacket(m_packet.data(), 1023); }

  testkit::ScriptedBackend m_backend{Unpaced()};
  std::vector<UCHAR> m_packet = std::vector<UCHAR>(2048);
};

// The chip sees every request; the script's answers take the place of its answers, in order, then it answers.
TEST_F(ScriptedBackendTest, VendorAnswersReplaceTheChipsInOrderThenTheChipAnswers) {
  // Asked of the camera directly, so it gives the chip's own answer for the comparison at the end.
  UCHAR chipAnswer[16] = {};
  ASSERT_EQ(m_backend.Camera().ControlTransfer(VendorIn(VREQ_CHIP_INFO, 16), chipAnswer).status,
            TransferStatus::kOk);
  // Seventeen bytes for a 16-byte request: byte 17 must be dropped, which leaves 16 as the last
  // byte of the answer.
  m_backend.QueueVendorAnswer({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
  m_backend.QueueVendorStall();
  // Drops the direct request above from the log, so only the three sent through the backend are
  // counted.
  m_backend.Camera().ClearRequestLog();

  UCHAR answer[16] = {};
  const usb::TransferResult cut = m_backend.ControlTransfer(VendorIn(VREQ_CHIP_INFO, 16), answer);
  EXPECT_EQ(cut.status, TransferStatus::kOk);
  EXPECT_EQ(cut.length, 16u) << "an answer is cut to wLength";
  EXPECT_EQ(answer[15], 16);
  EXPECT_EQ(m_backend.ControlTransfer(VendorIn(VREQ_CHIP_INFO, 16), answer).status, TransferStatus::kStall);
  // Wipes the scripted bytes, so the comparison can only pass on bytes the chip has just written.
  std::fill(std::begin(answer), std::end(answer), 0);
  EXPECT_EQ(m_backend.ControlTransfer(VendorIn(VREQ_CHIP_INFO, 16), answer).length, 16u);
  EXPECT_TRUE(std::equal(std::begin(answer), std::end(answer), std::begin(chipAnswer)));
  // The replaced, the stalled and the plainly answered request all reached the chip.
  EXPECT_EQ(m_backend.Camera().RequestLog().size(), 3u);
}

TEST_F(ScriptedBackendTest, ScriptedPacketsComeWhileReadingThenTheDeviceIsGone) {
  std::deque<testkit::ScriptedPacket> packets;
  packets.push_back({TransferStatus::kOk, {7, 7, 7}});
  packets.push_back({TransferStatus::kFailed, {1, 2}});
  // One byte more than the 1023 that Read() offers.
  packets.push_back({TransferStatus::kOk, std::vector<uint8_t>(1024, 1)});
  m_backend.ScriptPackets(std::move(packets));

  // An idle read uses up no scripted packet: the first read after the start still gets the three
  // sevens.
  const usb::TransferResult idle = Read();
  EXPECT_EQ(idle.status, TransferStatus::kOk);
  EXPECT_EQ(idle.length, 0u) << "zero-length packets while the chip does not read";
  StartReading();
  const usb::TransferResult first = Read();
  EXPECT_EQ(first.status, TransferStatus::kOk);
  EXPECT_EQ(first.length, 3u);
  EXPECT_EQ(m_packet[2], 7);
  const usb::TransferResult lost = Read();
  EXPECT_EQ(lost.status, TransferStatus::kFailed);
  // The failed packet's two scripted bytes are not reported.
  EXPECT_EQ(lost.length, 0u);
  EXPECT_EQ(Read().status, TransferStatus::kFailed) << "a packet larger than the read's capacity fails";
  // The three scripted packets are used up, the oversized one included.
  EXPECT_EQ(Read().status, TransferStatus::kNoDevice);
}

// Packets count from the first of a running stream (the opening zero-length ones too).
TEST_F(ScriptedBackendTest, EditsChangeTheCamerasPacketsAndTheLimitEndsTheStream) {
  // Where the simulated stream's first data packet lies, and its bytes, from an unedited camera.
  testkit::ScriptedBackend reference(Unpaced());
  ASSERT_EQ(reference.SelectAlternateSetting(0, 7), TransferStatus::kOk);
  UCHAR none = 0;
  reference.ControlTransfer({VREQ_TYPE_OUT, VREQ_READING, 1, 0, 0}, &none);
  std::vector<UCHAR> original(1023);
  // Counts the empty packets, which makes `first` the index of the first data packet: after two
  // empty reads it is 2, and packets 0 and 1 were the empty ones. The bound stops a stream that
  // never delivers data.
  ULONG first = 0;
  while (reference.ReadDataPacket(original.data(), 1023).length == 0) ASSERT_LT(++first, 100u);

  // Two edits fall on packet `first`: byte 1 is inverted and the packet is cut to 4 bytes. The
  // next packet is lost. With the limit at first + 3, packet first + 2 is the last to come,
  // untouched.
  m_backend.EditStream({{first, 1, 0xFF, testkit::PacketEdit::Kind::kFlipBits},
                        {first, 4, 0, testkit::PacketEdit::Kind::kCut},
                        {first + 1, 0, 0, testkit::PacketEdit::Kind::kLose}},
                       first + 3);
  StartReading();
  // The same configuration gives the same opening run as the reference camera, and these empty
  // packets count towards the edit positions.
  for (ULONG i = 0; i < first; ++i) ASSERT_EQ(Read().length, 0u);
  const usb::TransferResult edited = Read();
  EXPECT_EQ(edited.length, 4u);
  EXPECT_EQ(m_packet[0], original[0]);
  EXPECT_EQ(m_packet[1], static_cast<UCHAR>(original[1] ^ 0xFF));
  // A lost packet shows up as a failed read and still takes its place in the count.
  EXPECT_EQ(Read().status, TransferStatus::kFailed);
  EXPECT_EQ(Read().status, TransferStatus::kOk);
  EXPECT_EQ(Read().status, TransferStatus::kNoDevice) << "gone after the limit";
}

TEST_F(ScriptedBackendTest, ARecordingHoldsThePacketsAsTheyWereRead) {
  // Recording begins before the chip reads, so the zero-length packets that open the stream are
  // held as well.
  m_backend.StartRecording();
  StartReading();
  std::vector<std::vector<UCHAR>> read;
  for (int i = 0; i < 6; ++i) {
    const usb::TransferResult result = Read();
    ASSERT_EQ(result.status, TransferStatus::kOk);
    // Copied out at once, because the next read overwrites m_packet.
    read.emplace_back(m_packet.begin(), m_packet.begin() + result.length);
  }
  const testkit::PacketRecording recorded = m_backend.Recording();
  ASSERT_EQ(recorded.Packets(), read.size());
  for (size_t i = 0; i < read.size(); ++i)
    EXPECT_EQ(std::vector<UCHAR>(recorded.Bytes(i), recorded.Bytes(i) + recorded.Length(i)), read[i]) << i;
}

// A loop comes back round and round; a read of many takes the next packets while they fit.
TEST_F(ScriptedBackendTest, AReplayLoopsAndAReadOfManyTakesWhatFits) {
  testkit::PacketRecording loop;
  // Each packet is filled with its own length, so one byte tells which packet was read.
  for (const UCHAR length : {3, 5, 2}) {
    const std::vector<UCHAR> bytes(length, length);
    loop.Append(bytes.data(), length);
  }
  // Nothing is ready until a loop is set; the replay then delivers without StartReading().
  EXPECT_FALSE(m_backend.DataPacketReady());
  m_backend.Replay(loop);
  EXPECT_TRUE(m_backend.DataPacketReady());
  // The fourth read wraps round to the 3-byte packet.
  for (const ULONG length : {3u, 5u, 2u, 3u}) {
    const usb::TransferResult result = Read();
    EXPECT_EQ(result.length, length);
    EXPECT_EQ(m_packet[0], length);
  }
  usb::TransferResult results[8];
  // The next packets are 5 and 2 bytes, which fill the 7 exactly; the following 3-byte one no
  // longer fits, so 2 of the 8 result slots are used.
  ASSERT_EQ(m_backend.ReadDataPackets(m_packet.data(), 7, results, 8), 2u);
  EXPECT_EQ(results[0].length, 5u) << "the loop goes on where it was";
  EXPECT_EQ(results[1].length, 2u);
  // Offset 5 is where the second packet starts, right after the first one's 5 bytes.
  EXPECT_EQ(m_packet[5], 2) << "one behind the other";
  // The loop has come round to the 3-byte packet, one byte too large for this read.
  EXPECT_EQ(m_backend.ReadDataPacket(m_packet.data(), 2).status, TransferStatus::kFailed)
      << "a packet larger than the read's capacity fails";
}

}  // namespace
