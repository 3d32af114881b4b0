// The chip's data pipe as a sequence of packets: every start of reading opens with a run of zero-length
// packets, then each frame goes out in packets of the pipe's packet size followed by a run of zero-length
// packets. Stream faults damage packets and frames on a schedule. Not locked: the camera serialises calls.
#pragma once

#include <vector>

#include "platform/usb/backend.h"

namespace sim {

// Faults of the stream, each off at 0. "Every n" counts from the start of reading: the n-th, 2n-th, ... data
// packet or frame is hit.
struct StreamFaults {
  ULONG dropPacketEvery = 0;   // the packet is lost: delivered as a failed packet with no bytes
  ULONG shortPacketEvery = 0;  // the packet carries only its first shortPacketBytes bytes
  ULONG shortPacketBytes = 0;
  ULONG truncateFrameEvery = 0;  // the frame is cut after truncateFrameBytes bytes
  ULONG truncateFrameBytes = 0;
  ULONG corruptFrameEvery = 0;     // bytes of the frame's second half are scrambled
  ULONG overlongBurstBytes = 0;    // once: the next frame is replaced by a burst of this many bytes
  ULONG unplugAfterPackets = 0;    // the device goes away after this many more data-pipe packets
  ULONG dropPacketPermille = 0;    // data packets lost at random (a fixed sequence), per thousand
  ULONG corruptFramePermille = 0;  // frames scrambled at random (a fixed sequence), per thousand
  ULONG unplugAfterFrames = 0;     // the device goes away once this many frames are out
};

// Zero-length packets that open every start of reading, at the least.
constexpr ULONG kMinimumOpeningZeros = 2;

class PacketStream {
 public:
  // A start of reading: at least kMinimumOpeningZeros zero-length packets, then frames each followed by
  // `zeroRun` zero-length packets.
  void Start(ULONG zeroRun);
  // The end of reading: the frame in flight is dropped.
  void Stop();
  // Starts afresh (as at a start of reading) when running; used when the pipe's setting changes.
  void Restart();

  bool Running() const { return m_running; }
  // True when the next packet would begin a frame.
  bool NeedsFrame() const { return m_running && m_zerosLeft == 0 && !m_inFrame; }
  // Installs the next frame; stream faults that act on whole frames are applied here.
  void BeginFrame(std::vector<UCHAR> frame);
  // The next packet of at most `packetSize` bytes. While the stream is not running, every packet is empty.
  usb::TransferResult NextPacket(ULONG packetSize, UCHAR* buffer, ULONG capacity);

  void SetFaults(const StreamFaults& faults) { m_faults = faults; }
  ULONG FramesSent() const { return m_framesSent; }

 private:
  static bool Hits(ULONG every, ULONG count) { return every != 0 && count % every == 0; }
  // True `permille` times in a thousand, from a fixed pseudo-random sequence (the same run every time).
  bool Chance(ULONG permille);
  void ApplyFrameFaults(std::vector<UCHAR>* frame);

  StreamFaults m_faults;
  bool m_running = false;
  ULONG m_zeroRun = 0;
  ULONG m_zerosLeft = 0;
  bool m_inFrame = false;
  std::vector<UCHAR> m_frame;
  size_t m_offset = 0;
  ULONG m_framesBegun = 0;
  ULONG m_dataPackets = 0;
  ULONG m_framesSent = 0;
  ULONG m_chance = 0x2545F491u;
};

}  // namespace sim
