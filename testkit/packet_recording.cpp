// Recorded packets, and the whole frames of a recording.
#include "testkit/packet_recording.h"

namespace testkit {

void PacketRecording::Append(const UCHAR* bytes, ULONG length) {
  m_packets.push_back({m_payload.size(), length});
  m_payload.insert(m_payload.end(), bytes, bytes + length);
}

size_t PacketRecording::Frames() const {
  size_t frames = 0;
  for (size_t i = 0; i < m_packets.size(); ++i)
    if (m_packets[i].length != 0 && (i == 0 || m_packets[i - 1].length == 0)) ++frames;
  return frames;
}

size_t PacketRecording::FirstDataPacket() const {
  size_t first = 0;
  while (first < m_packets.size() && m_packets[first].length == 0) ++first;
  return first;
}

// The last frame's data packets and the zeros after them go: that frame may have been cut by the end of the
// recording, and the zeros before it end the frame that precedes it.
size_t PacketRecording::EndOfWholeFrames(size_t first) const {
  size_t end = m_packets.size();
  while (end > first && m_packets[end - 1].length == 0) --end;
  while (end > first && m_packets[end - 1].length != 0) --end;
  return end;
}

PacketRecording PacketRecording::WholeFrames(size_t merged) const {
  PacketRecording whole;
  const size_t first = FirstDataPacket();
  const size_t end = EndOfWholeFrames(first);
  size_t run = 0;  // data packets merged into the last packet so far
  for (size_t i = first; i < end; ++i) {
    const ULONG length = m_packets[i].length;
    if (length != 0 && run != 0 && run < merged) {
      whole.m_packets.back().length += length;
      whole.m_payload.insert(whole.m_payload.end(), Bytes(i), Bytes(i) + length);
      ++run;
      continue;
    }
    whole.Append(Bytes(i), length);
    run = length != 0 ? 1 : 0;
  }
  return whole;
}

}  // namespace testkit
