// Packetizer of the simulated chip's data pipe.
#include "sim/packet_stream.h"

#include <algorithm>
#include <cstring>

namespace sim {

void PacketStream::Start(ULONG zeroRun) {
  m_running = true;
  m_zeroRun = zeroRun;
  // A zeroRun of 0 still opens with two empty packets, though none then follow the frames.
  m_zerosLeft = std::max(zeroRun, kMinimumOpeningZeros);
  m_inFrame = false;
  m_frame.clear();
  m_offset = 0;
  m_framesBegun = 0;
  // m_framesSent and m_chance are not reset: the sent count and the random sequence run on across
  // restarts.
  m_dataPackets = 0;
}

void PacketStream::Stop() {
  m_running = false;
  m_inFrame = false;
  m_frame.clear();
  m_offset = 0;
}

void PacketStream::Restart() {
  if (m_running) Start(m_zeroRun);
}

void PacketStream::BeginFrame(std::vector<UCHAR> frame) {
  m_frame = std::move(frame);
  // Counted before the faults are applied, so the first frame is number 1 and "every 3" hits
  // frames 3, 6 and so on.
  ++m_framesBegun;
  ApplyFrameFaults(&m_frame);
  m_offset = 0;
  m_inFrame = true;
}

void PacketStream::ApplyFrameFaults(std::vector<UCHAR>* frame) {
  // The burst comes first, so truncation and corruption below act on it rather than on the
  // original frame. An empty frame leaves the burst pending.
  if (m_faults.overlongBurstBytes != 0 && !frame->empty()) {
    // One long run of data with no zero-length packet in it: the frame repeated up to the burst's length.
    std::vector<UCHAR> burst(m_faults.overlongBurstBytes);
    for (size_t i = 0; i < burst.size(); ++i) burst[i] = (*frame)[i % frame->size()];
    *frame = std::move(burst);
    m_faults.overlongBurstBytes = 0;
  }
  if (Hits(m_faults.truncateFrameEvery, m_framesBegun) && frame->size() > m_faults.truncateFrameBytes)
    frame->resize(m_faults.truncateFrameBytes);
  // Chance is not drawn when the schedule already hits, so a scheduled fault does not advance the
  // random sequence.
  if (Hits(m_faults.corruptFrameEvery, m_framesBegun) || Chance(m_faults.corruptFramePermille)) {
    ULONG noise = 0x9E3779B9u ^ m_framesBegun;
    for (size_t i = frame->size() / 2; i < frame->size(); ++i) {
      noise = noise * 1664525u + 1013904223u;
      (*frame)[i] ^= static_cast<UCHAR>(noise >> 24);
    }
  }
}

bool PacketStream::Chance(ULONG permille) {
  if (permille == 0) return false;
  m_chance = m_chance * 1664525u + 1013904223u;
  // The low bits of such a generator repeat with short periods, so the lowest eight are dropped.
  return (m_chance >> 8) % 1000 < permille;
}

usb::TransferResult PacketStream::NextPacket(ULONG packetSize, UCHAR* buffer, ULONG capacity) {
  if (!m_running) return {usb::TransferStatus::kOk, 0};
  if (m_zerosLeft > 0) {
    --m_zerosLeft;
    return {usb::TransferStatus::kOk, 0};
  }
  if (!m_inFrame) return {usb::TransferStatus::kOk, 0};

  const size_t length = std::min<size_t>(packetSize, m_frame.size() - m_offset);
  const UCHAR* payload = m_frame.data() + m_offset;
  // Advanced before the packet can fail or be shortened, so lost bytes are never sent again. A
  // 1000-byte frame in 400-byte packets goes out as 400, 400 and 200.
  m_offset += length;
  // An empty frame also ends here, after one data packet of no bytes.
  if (m_offset >= m_frame.size()) {
    // The frame is out: the run of zero-length packets that ends it follows.
    m_inFrame = false;
    m_zerosLeft = m_zeroRun;
    ++m_framesSent;
  }
  ++m_dataPackets;
  if (length > capacity || Hits(m_faults.dropPacketEvery, m_dataPackets) ||
      Chance(m_faults.dropPacketPermille))
    return {usb::TransferStatus::kFailed, 0};
  ULONG delivered = static_cast<ULONG>(length);
  if (Hits(m_faults.shortPacketEvery, m_dataPackets))
    delivered = std::min(delivered, m_faults.shortPacketBytes);
  if (delivered > 0) std::memcpy(buffer, payload, delivered);
  return {usb::TransferStatus::kOk, delivered};
}

}  // namespace sim
