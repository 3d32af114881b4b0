// The packet parser: frame starts from runs of empty packets, the frame cap, and the freeze while a still or
// a zoom is pending. Packets are fed the way the camera class library feeds them.
#include <string>

#include "platform/usb/usb.h"
#include "support/device_context_fixture.h"

namespace {

struct PacketResult {
  ULONG accepted;
  bool frameStart;
};

}  // namespace

class PacketParserTest : public DeviceContextTest {
 protected:
  // Feeds one packet; like the library, begins a new frame (NewFrame) when a frame start is signalled.
  PacketResult Feed(ULONG length) {
    USBD_ISO_PACKET_DESCRIPTOR packet{0, length, 0};
    BOOLEAN frameComplete = FALSE, still = TRUE;
    ULONG accepted = ORVCAM_ProcessUSBPacket(nullptr, m_context, &m_frameContext, nullptr, nullptr, &packet,
                                             nullptr, &frameComplete, &still);
    EXPECT_EQ(still, FALSE);
    if (frameComplete) ADAPTER_USBCamDNewFrame(m_context, &m_frameContext);
    return {accepted, frameComplete != 0};
  }

  // Feeds "D" (a 100-byte data packet) and "Z" (an empty one) and returns where frame starts were signalled
  // ("^" under a packet that started a frame).
  std::string FrameStarts(const std::string& packets) {
    std::string marks;
    for (char p : packets) marks += Feed(p == 'D' ? 100 : 0).frameStart ? '^' : '.';
    return marks;
  }

  _ORVCAM_FRAME_CONTEXT m_frameContext{};
};

TEST_F(PacketParserTest, FrameStartsFollowRunsOfEmptyPackets) {
  struct Case {
    const char* packets;
    const char* starts;
  } cases[] = {
      {"DDDZZZDD", "....^..."},  // the second Z of a run begins the next frame
      {"DDDZDD", "....^."},      // a data packet after a single Z begins it
      {"ZZ", ".^"},              // the first packets of a capture: the second Z
      {"DDZZZZZD", "...^...."},  // a long run signals once
      {"DZZDZZD", "..^..^."},
  };
  for (const Case& c : cases) {
    m_context->pAdapter->ResetPacketParser();
    EXPECT_EQ(FrameStarts(c.packets), c.starts) << c.packets;
  }
}

TEST_F(PacketParserTest, DataPacketThatStartsAFrameIsAcceptedUncounted) {
  FrameStarts("DZ");
  PacketResult start = Feed(700);
  EXPECT_TRUE(start.frameStart);
  EXPECT_EQ(start.accepted, 700u);
  EXPECT_EQ(m_frameContext.ulFrameBytes, 0u);
  Feed(300);
  EXPECT_EQ(m_frameContext.ulFrameBytes, 300u);
}

TEST_F(PacketParserTest, FrameIsCappedAndTheBurstAfterTheCapStartsANewFrame) {
  Feed(0);
  Feed(0);  // frame start
  ULONG total = 0;
  int packet = 0;
  for (; packet < 600; ++packet) {
    PacketResult r = Feed(1023);
    ASSERT_FALSE(r.frameStart);
    total += r.accepted;
    if (r.accepted < 1023) break;
  }
  EXPECT_EQ(total, 480000u);
  EXPECT_EQ(m_frameContext.ulFrameBytes, 480000u);
  PacketResult dropped = Feed(1023);
  EXPECT_EQ(dropped.accepted, 0u);
  EXPECT_FALSE(dropped.frameStart);
  PacketResult next = Feed(1023);
  EXPECT_TRUE(next.frameStart);
  EXPECT_EQ(next.accepted, 1023u);
}

// A format whose full-size frame is larger than the fixed cap (YVYU at 640x480, Bayer on a 1280x1024 sensor)
// raises the cap to that frame, so it arrives whole; anything beyond it is still cut.
TEST_F(PacketParserTest, CapCoversTheLargestFrameOfTheOpenedFormat) {
  for (ULONG rawFrame : {614400u, 1280u * 1024u}) {
    SCOPED_TRACE(rawFrame);
    m_context->ulRawFrameSize = rawFrame;
    m_context->pAdapter->ResetPacketParser();
    Feed(0);
    Feed(0);  // frame start
    ULONG total = 0;
    for (ULONG packet = 0; packet < rawFrame / 1023 + 4; ++packet) {
      PacketResult r = Feed(1023);
      total += r.accepted;
      if (r.accepted < 1023) break;
    }
    EXPECT_EQ(total, rawFrame);
    EXPECT_EQ(m_frameContext.ulFrameBytes, rawFrame);
  }
  // A smaller format keeps the fixed cap.
  m_context->ulRawFrameSize = 307200;
  EXPECT_EQ(FrameCap(m_context), ORV_MAX_FRAME_BYTES);
}

TEST_F(PacketParserTest, AfterACaptureStartTheFirstEmptyPacketNeverStartsAFrame) {
  FrameStarts("DDZ");
  m_context->pAdapter->ResetPacketParser();
  EXPECT_FALSE(Feed(0).frameStart);
  EXPECT_TRUE(Feed(0).frameStart);
}

TEST_F(PacketParserTest, PendingStillFreezesTheStream) {
  FrameStarts("DDD");
  camera().SnapshotState(eSnapshotInitiated);
  EXPECT_EQ(FrameStarts("Z"), ".");
  EXPECT_EQ(camera().SnapshotState(), eSnapshotInitiated);
  PacketResult start = Feed(0);
  EXPECT_TRUE(start.frameStart);
  EXPECT_EQ(camera().SnapshotState(), eSnapshotPending);
  for (ULONG length : {100u, 0u, 0u, 100u, 0u, 0u}) {
    PacketResult r = Feed(length);
    EXPECT_EQ(r.accepted, 0u);
    EXPECT_FALSE(r.frameStart);
  }
  camera().SnapshotState(eSnapshotIdle);
  EXPECT_EQ(FrameStarts("DZZD"), "..^.");
}

TEST_F(PacketParserTest, PendingZoomCountsFrameStartsAndQueuesOnTheSecond) {
  FrameStarts("DD");
  camera().ZoomState(eZoomPending);
  s_nZoomFrameStarts = 0;
  // The first frame start in the pending state is only counted, and the stream stays frozen.
  ULONGLONG allocations = pool::AllocationCount();
  EXPECT_EQ(FrameStarts("ZZD"), "...");
  EXPECT_EQ(s_nZoomFrameStarts.load(), 1);
  EXPECT_EQ(pool::AllocationCount(), allocations);
  // A third and later frame start queues nothing more.
  s_nZoomFrameStarts = 2;
  EXPECT_EQ(FrameStarts("ZZ"), "..");
  EXPECT_EQ(s_nZoomFrameStarts.load(), 3);
  EXPECT_EQ(pool::AllocationCount(), allocations);
  // The second one queues the zoom work, which runs on the worker thread and ends the pending state.
  s_nZoomFrameStarts = 1;
  EXPECT_EQ(FrameStarts("DZZ"), "...");
  EXPECT_EQ(s_nZoomFrameStarts.load(), 2);
  EXPECT_GT(pool::AllocationCount(), allocations);
  workqueue::WaitIdle();
  EXPECT_EQ(camera().ZoomState(), eZoomIdle);
  Feed(100);
  EXPECT_EQ(s_nZoomFrameStarts.load(), 0);
}

TEST_F(PacketParserTest, MissingContextOrAdapterAcceptsNothing) {
  USBD_ISO_PACKET_DESCRIPTOR packet{0, 500, 0};
  BOOLEAN frameComplete = FALSE;
  ULONG flag = 0, offset = 0;
  EXPECT_EQ(ADAPTER_ProcessUSBPacketEx(nullptr, nullptr, nullptr, nullptr, nullptr, &packet, nullptr,
                                       &frameComplete, &flag, &offset),
            0u);
  _ORVCAM_DEVICE_CONTEXT empty{};
  EXPECT_EQ(ADAPTER_ProcessUSBPacketEx(nullptr, &empty, nullptr, nullptr, nullptr, &packet, nullptr,
                                       &frameComplete, &flag, &offset),
            0u);
  EXPECT_EQ(frameComplete, FALSE);
}

TEST_F(PacketParserTest, WithoutAFrameContextBytesAreAcceptedUncapped) {
  USBD_ISO_PACKET_DESCRIPTOR packet{0, 500000, 0};
  BOOLEAN frameComplete = FALSE;
  EXPECT_EQ(ORVCAM_ProcessUSBPacket(nullptr, m_context, nullptr, nullptr, nullptr, &packet, nullptr,
                                    &frameComplete, nullptr),
            500000u);
}
