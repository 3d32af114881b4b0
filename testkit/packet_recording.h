// Data packets recorded one behind the other in one buffer, as a completed transfer holds them: what a
// ScriptedBackend recorded from the camera, and the loop it replays.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/kernel/types.h"

namespace testkit {

class PacketRecording {
 public:
  // Appends a packet (a zero length is a zero-length packet).
  void Append(const UCHAR* bytes, ULONG length);

  size_t Packets() const { return m_packets.size(); }
  const UCHAR* Bytes(size_t packet) const { return m_payload.data() + m_packets[packet].offset; }
  ULONG Length(size_t packet) const { return m_packets[packet].length; }
  // Frames: runs of data packets (packets with a payload) between zero-length packets.
  size_t Frames() const;

  // The whole frames of the recording, each followed by its run of zero-length packets: from the first data
  // packet up to the zero-length packets before the last frame, which may be unfinished. Every run of up to
  // `merged` data packets becomes one packet: the same bytes and frames in fewer packets.
  PacketRecording WholeFrames(size_t merged) const;

 private:
  struct Packet {
    size_t offset;  // of its payload in m_payload
    ULONG length;
  };

  size_t FirstDataPacket() const;
  size_t EndOfWholeFrames(size_t first) const;

  std::vector<UCHAR> m_payload;
  std::vector<Packet> m_packets;
};

}  // namespace testkit
