// The data pipe's pump. One thread reads the pipe's packets, as many at a time as the backend holds, and
// hands them on one by one. Each packet goes to the driver's packet callback with FrameComplete preset FALSE
// and the frame context of the frame being assembled; the bytes the driver accepts join the raw frame buffer.
// When the driver signals a frame start, the frame being assembled goes to the driver's frame callback with
// the application's next buffer and a new frame buffer is begun with the new-frame callback. A lost packet
// spoils the frame it belongs to; a spoilt frame goes to the driver in the library's spare buffer and counts
// as dropped.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/kernel/trace.h"
#include "platform/usbcamd/library_stream.h"

namespace usbcamd {

namespace {
// Room for one packet of any pipe the library reads.
constexpr ULONG kPacketCapacity = 0x10000;
// Reads of the backend between two takings of the pump's lock, and the packets one read may bring. A pause
// ends a batch at the next packet, so the sizes only bound how long the pump runs without looking at its
// lock otherwise.
constexpr int kReadsPerBatch = 64;
constexpr ULONG kPacketsPerRead = 32;
// How long a filled read may wait to be announced when the backend holds packet after packet, and how often
// (in packets) the clock is looked at for it.
constexpr std::chrono::microseconds kAnnounceWithin{1000};
constexpr ULONG kPacketsBetweenClockReads = 32;
}  // namespace

FramePump::FramePump(Device* device, ReadQueue* reads, FrameCounts* counts, ULONG rawFrameLength,
                     ULONG spareFrameLength)
    : m_device(device),
      m_reads(reads),
      m_counts(counts),
      m_packet(kPacketCapacity),
      m_spare(spareFrameLength),
      m_rawFrameLength(rawFrameLength) {
  const size_t contextWords =
      (device->FrameContextSize() + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t) + 1;
  for (RawFrame& frame : m_frames) {
    // Room behind the frame's last byte for one more packet: packets are read straight into the frame.
    frame.raw.resize(static_cast<size_t>(rawFrameLength) + kPacketCapacity);
    frame.context.resize(contextWords);
  }
  m_thread = std::thread(&FramePump::Run, this);
}

FramePump::~FramePump() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_quit = true;
    m_run = false;
    MoveControl();
    m_changed.notify_all();
  }
  m_reads->Wake();
  m_device->Backend()->CancelPendingReads(usb::Pipe::kData);
  m_thread.join();
}

void FramePump::Pause() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_run = false;
  MoveControl();
  lock.unlock();
  // A wait for the application's buffer and a read waiting on the device both end now.
  m_reads->Wake();
  m_device->Backend()->CancelPendingReads(usb::Pipe::kData);
  lock.lock();
  if (std::this_thread::get_id() == m_thread.get_id()) return;  // called from a callback of this pump
  ++m_busyWaiters;
  m_changed.wait(lock, [&] { return !m_busy; });
  --m_busyWaiters;
}

void FramePump::Resume() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_run = true;
  m_restart = true;
  MoveControl();
  m_changed.notify_all();
}

bool FramePump::DeviceGone() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_gone;
}

// One taking of the lock starts a batch and one ends it; in between, the packets go through with one atomic
// load each to see whether a pause, a resume or the end came. The pump stays busy for a pause until the reads
// it filled are announced.
void FramePump::Run() {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    if (!m_run || m_quit) {
      if (!m_filled.empty()) {
        lock.unlock();
        AnnounceFilled();  // outside the lock: a completion may pause or resume the pump
        lock.lock();
        continue;
      }
      if (m_busy) {
        m_busy = false;
        if (m_busyWaiters > 0) m_changed.notify_all();
      }
      m_changed.wait(lock, [&] { return m_run || m_quit; });
      if (m_quit) return;
      continue;
    }
    m_busy = true;
    m_batchControl = m_control.load(std::memory_order_relaxed);  // moved only under the lock
    if (m_restart) {
      m_restart = false;
      BeginLeadingFrame();
    }
    lock.unlock();
    const bool gone = RunBatch(m_batchControl);
    lock.lock();
    if (gone) {
      m_gone = true;
      m_run = false;
      m_busy = false;
      m_changed.notify_all();
      return;
    }
  }
}

bool FramePump::RunBatch(ULONG control) {
  for (int n = 0; n < kReadsPerBatch; ++n) {
    usb::TransferResult results[kPacketsPerRead];
    UCHAR* const at = PacketBuffer();
    const ULONG capacity = PacketRoom();
    ULONG count = std::min(m_device->Backend()->ReadDataPackets(at, capacity, results, kPacketsPerRead),
                           kPacketsPerRead);
    if (count == 0) {
      // A backend that answers with no result has read nothing that can be trusted: one lost packet, whatever
      // its results hold.
      results[0] = {usb::TransferStatus::kFailed, 0};
      count = 1;
    }
    if (!HandPackets(at, capacity, results, count, control)) {
      ORV_TRACE_WARNING(kUsbcamd, "data pipe: device gone; reads end with STATUS_DEVICE_NOT_CONNECTED");
      // Unplugged: the frames filled go out first, the frame in flight is lost and every read, queued now or
      // later, ends.
      AnnounceFilled();
      m_device->MarkGone();
      m_reads->Refuse(STATUS_DEVICE_NOT_CONNECTED);
      m_reads->CancelAll(STATUS_DEVICE_NOT_CONNECTED);
      return true;
    }
    // The reads filled go out before the pump would wait for the next packet, or once they waited long.
    if (!m_filled.empty() && (!m_device->Backend()->DataPacketReady() || FilledWaitedLong(count)))
      AnnounceFilled();
    if (!Running()) return false;
  }
  return false;
}

// The packets of one read lie one behind the other from `at`. Each is handed on where PacketBuffer() points
// when its turn comes: when the packet before it went elsewhere (a frame start, a cut, a skipped leading
// part), the rest of the read is moved there first. A pause or the end drops what is left of the read. False
// when the device went away.
bool FramePump::HandPackets(UCHAR* at, ULONG capacity, const usb::TransferResult* results, ULONG count,
                            ULONG control) {
  UCHAR* next = at;       // where the next packet's bytes lie
  ULONG left = capacity;  // room of the read from `next` on: a length beyond it is cut to it
  for (ULONG i = 0; i < count; ++i) {
    const usb::TransferResult read = results[i];
    if (read.status != usb::TransferStatus::kOk) [[unlikely]] {
      if (read.status == usb::TransferStatus::kNoDevice) return false;
      if (read.status == usb::TransferStatus::kFailed) {
        ORV_TRACE_DEBUG(kUsbcamd, "data packet lost%s",
                        m_inFrame ? "; the frame it belongs to is dropped" : "");
        if (m_inFrame) Current().damaged = true;
      }
      continue;
    }
    if (m_control.load(std::memory_order_acquire) != control) [[unlikely]]
      break;
    const ULONG length = std::min(read.length, left);
    UCHAR* const packet = PacketBuffer();
    if (packet != next) [[unlikely]]
      std::memmove(packet, next, BytesFrom(results + i, count - i, left));
    HandPacket(packet, length);
    next = packet + length;
    left -= length;
  }
  return true;
}

// The bytes the packets of a read take, from its `count` results on, within `room`.
ULONG FramePump::BytesFrom(const usb::TransferResult* results, ULONG count, ULONG room) {
  ULONG bytes = 0;
  for (ULONG i = 0; i < count; ++i)
    if (results[i].status == usb::TransferStatus::kOk) bytes += std::min(results[i].length, room - bytes);
  return bytes;
}

UCHAR* FramePump::PacketBuffer() {
  return m_inFrame ? Current().raw.data() + Current().bytes : m_packet.data();
}

ULONG FramePump::PacketRoom() {
  return m_inFrame ? static_cast<ULONG>(Current().raw.size()) - Current().bytes : kPacketCapacity;
}

// The packet lies where PacketBuffer() points: behind the bytes of the frame being assembled, so the bytes
// the driver accepts are in place already (moved down when the driver skips a leading part). A packet that
// starts a frame is moved to the new frame's start, and counts there once the completed frame went on.
// Inlined into the read loop, as is the driver's packet call: this runs for every packet.
[[gnu::always_inline]] inline void FramePump::HandPacket(UCHAR* packet, ULONG length) {
  USBD_ISO_PACKET_DESCRIPTOR descriptor{0, length, USBD_STATUS_SUCCESS};
  BOOLEAN frameComplete = FALSE;
  ULONG offset = 0;
  ULONG accepted = m_device->CallProcessPacket(m_inFrame ? Current().context.data() : nullptr, &descriptor,
                                               packet, &frameComplete, &offset);
  // The driver's answer is held to the packet it was given.
  offset = std::min(offset, length);
  accepted = std::min(accepted, length - offset);
  if (frameComplete) {
    // The next frame buffer is begun before the completed one goes to the driver, so a still or zoom that
    // the new-frame callback makes pending is seen by the frame callback that follows.
    const bool hadFrame = m_inFrame;
    RawFrame& done = Current();
    m_current ^= 1;
    BeginFrame();
    if (accepted > 0) std::memcpy(Current().raw.data(), packet + offset, accepted);
    if (hadFrame && !CompleteFrame(done)) return;
    offset = 0;
  } else if (!m_inFrame) {
    return;
  } else if (offset > 0 && accepted > 0) {
    std::memmove(packet, packet + offset, accepted);
  }
  RawFrame& frame = Current();
  ++frame.packets;
  const ULONG room = m_rawFrameLength - frame.bytes;
  if (accepted > room) {
    if (!frame.truncated)
      ORV_TRACE_DEBUG(kUsbcamd, "raw frame buffer of %zu bytes full; the rest of the frame is cut",
                      frame.raw.size());
    frame.truncated = true;
    accepted = room;
  }
  frame.bytes += accepted;
}

void FramePump::ClearFrame() {
  RawFrame& frame = Current();
  std::memset(frame.context.data(), 0, frame.context.size() * sizeof(std::max_align_t));
  frame.bytes = 0;
  frame.packets = 0;
  frame.damaged = false;
  frame.truncated = false;
  m_inFrame = true;
}

void FramePump::BeginFrame() {
  ClearFrame();
  m_device->CallNewFrame(Current().context.data());
}

// What comes before the first frame start of a run is no whole frame. It is still assembled and handed to
// the driver at that frame start, as every frame is, but never to the application. No new-frame callback:
// the driver's frame starts pair each new frame with the completion of the one before.
void FramePump::BeginLeadingFrame() {
  ClearFrame();
  Current().damaged = true;
}

ULONG FramePump::ProcessInto(RawFrame& frame, PVOID buffer, ULONG length) {
  ULONG bytes = m_device->CallProcessFrame(frame.context.data(), buffer, length, frame.raw.data(),
                                           m_rawFrameLength, frame.packets, frame.bytes);
  if (frame.truncated) ++m_counts->truncated;
  return std::min(bytes, length);
}

bool FramePump::CompleteFrame(RawFrame& frame) {
  if (frame.damaged) {
    // A lost packet, or the leading part of a run: the driver sees the frame, the application does not.
    ORV_TRACE_DEBUG(kUsbcamd,
                    "frame dropped: a packet of it was lost, or it began before the run (%lu bytes)",
                    static_cast<unsigned long>(frame.bytes));
    ProcessInto(frame, m_spare.data(), static_cast<ULONG>(m_spare.size()));
    ++m_counts->dropped;
    return true;
  }
  // The epoch is taken before the run flag is read: a pause in between ends the wait at once.
  const ULONG epoch = m_reads->Epoch();
  PHW_STREAM_REQUEST_BLOCK srb = Running() ? m_reads->TryHead(epoch) : nullptr;
  if (!srb && Running()) {
    // The pump is about to wait for a buffer: the reader has the frames filled so far first.
    AnnounceFilled();
    srb = m_reads->WaitHead(epoch);
  }
  if (!srb) {
    // Paused before the application gave a buffer.
    ORV_TRACE_DEBUG(kUsbcamd, "frame dropped: the pipe stopped before the application gave a buffer");
    ProcessInto(frame, m_spare.data(), static_cast<ULONG>(m_spare.size()));
    ++m_counts->dropped;
    return false;
  }
  auto* header = static_cast<KSSTREAM_HEADER*>(srb->CommandData.DataBufferArray);
  const ULONG bytes = ProcessInto(frame, header->Data, header->FrameExtent);
  if (bytes == 0) {
    // A dropped frame: the application's buffer waits for the next one.
    ORV_TRACE_DEBUG(kUsbcamd, "frame dropped: the driver returned no bytes for %lu raw bytes in %lu packets",
                    static_cast<unsigned long>(frame.bytes), static_cast<unsigned long>(frame.packets));
    ++m_counts->dropped;
    m_reads->Release(srb);
    return true;
  }
  m_reads->Take(srb);
  if (m_filled.empty()) {
    m_firstFilledAt = std::chrono::steady_clock::now();
    m_packetsSinceClockRead = 0;
  }
  m_filled.push_back({srb, bytes});
  return true;
}

bool FramePump::FilledWaitedLong(ULONG packets) {
  m_packetsSinceClockRead += packets;
  if (m_packetsSinceClockRead < kPacketsBetweenClockReads) return false;
  m_packetsSinceClockRead = 0;
  return std::chrono::steady_clock::now() - m_firstFilledAt >= kAnnounceWithin;
}

void FramePump::AnnounceFilled() {
  for (const Filled& filled : m_filled) {
    ++m_counts->delivered;
    m_counts->deliveredBytes += filled.bytes;
    CompleteStreamRequest(filled.srb, STATUS_SUCCESS, filled.bytes);
  }
  m_filled.clear();
}

}  // namespace usbcamd
