// Asynchronous IN transfers of one pipe. Completions run on the backend's event thread; they queue the
// packets and resubmit the transfer at once, so the endpoint is never left without a transfer while the
// reader is busy. A packet that arrived in error (a lost isochronous packet, a CRC error, an overflow) is
// queued as a failed packet, never as data; so is the place where packets had to be thrown away because the
// reader fell too far behind.
#include "platform/usb/libusb/transfer_pipe.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/trace.h"
#include "platform/usb/usb.h"

namespace usb {
namespace {

// How long a stop waits for cancelled transfers to come back from libusb. They come back within a few
// milliseconds, also from a device that went away; this only bounds a libusb that never answers.
constexpr auto kCancelWait = std::chrono::seconds(2);

}  // namespace

TransferPipe::TransferPipe(libusb_device_handle* handle, std::atomic<bool>* gone,
                           std::function<void()> onGone)
    : m_handle(handle), m_gone(gone), m_onGone(std::move(onGone)) {}

TransferPipe::~TransferPipe() { Close(); }

void TransferPipe::Suspend() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_suspended = true;
  StopTransfers(lock);
}

void TransferPipe::Resume(const PipeLayout& layout) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_layout = layout;
  m_suspended = false;
  m_changed.notify_all();
}

void TransferPipe::Close() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_closed = true;
  StopTransfers(lock);
  ++m_cancelEpoch;
  m_changed.notify_all();
}

void TransferPipe::CancelReads() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_cancelEpoch;
  // A stream that ends after the device left has nothing more to read: what it sent before is let go.
  if (m_gone->load()) EndAfterGoneLocked();
  m_changed.notify_all();
}

void TransferPipe::EndAfterGoneLocked() {
  m_endedAfterGone = true;
  m_packets.clear();
}

void TransferPipe::Wake() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_changed.notify_all();
}

TransferResult TransferPipe::Read(UCHAR* buffer, ULONG capacity, ULONG timeoutMs) {
  TransferResult result{TransferStatus::kFailed, 0};
  ReadBatch(buffer, capacity, &result, 1, timeoutMs);
  return result;
}

ULONG TransferPipe::ReadBatch(UCHAR* buffer, ULONG capacity, TransferResult* results, ULONG maxPackets,
                              ULONG timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!AwaitPacketLocked(lock, timeoutMs, &results[0])) return 1;
  results[0] = TakePacketLocked(buffer, capacity);
  ULONG count = 1;
  ULONG used = results[0].length;
  while (count < maxPackets) {
    if (!PacketQueuedLocked()) {
      // Everything the device sent before it left is handed on: the batch ends as the next read would.
      if (m_gone->load()) {
        EndAfterGoneLocked();
        results[count++] = {TransferStatus::kNoDevice, 0};
      }
      break;
    }
    const Packet& next = m_packets.front();
    // A packet that does not fit in what is left is the first of the next batch.
    if (next.status == TransferStatus::kOk && next.bytes.size() > capacity - used) break;
    results[count] = TakePacketLocked(buffer + used, capacity - used);
    used += results[count].length;
    ++count;
  }
  return count;
}

bool TransferPipe::AwaitPacketLocked(std::unique_lock<std::mutex>& lock, ULONG timeoutMs,
                                     TransferResult* end) {
  const auto ended = [end](TransferStatus status) {
    *end = {status, 0};
    return false;
  };
  const ULONG epoch = m_cancelEpoch;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (m_cancelEpoch != epoch || m_closed) return ended(TransferStatus::kCancelled);
    // Packets the device sent before it left are still handed on, so that a frame it completed is not lost;
    // once a read has found none left, every later one reports the device gone.
    if (PacketQueuedLocked()) return true;
    if (m_gone->load()) {
      EndAfterGoneLocked();
      return ended(TransferStatus::kNoDevice);
    }
    if (!m_suspended && !m_stopping) {
      // A setting without bandwidth has nothing to read.
      if (m_layout.packetSize == 0) return ended(TransferStatus::kFailed);
      if (m_running && m_inFlight == 0) {
        // Every transfer ended without being resubmitted: the pipe starts afresh with the next read.
        StopTransfers(lock);
        return ended(TransferStatus::kFailed);
      }
      TransferStatus failure = TransferStatus::kFailed;
      if (!m_running && !StartLocked(lock, &failure)) return ended(failure);
    }
    if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_packets.empty() &&
        !m_gone->load() && m_cancelEpoch == epoch)
      return ended(TransferStatus::kTimeout);
  }
}

TransferResult TransferPipe::TakePacketLocked(UCHAR* buffer, ULONG capacity) {
  Packet& packet = m_packets.front();
  TransferResult result{packet.status, 0};
  if (packet.status == TransferStatus::kOk && packet.bytes.size() > capacity) {
    result.status = TransferStatus::kFailed;
  } else if (packet.status == TransferStatus::kOk) {
    if (!packet.bytes.empty()) std::memcpy(buffer, packet.bytes.data(), packet.bytes.size());
    result.length = static_cast<ULONG>(packet.bytes.size());
  }
  // The bytes' storage goes back for the next packet queued, so neither thread allocates per packet.
  if (packet.bytes.capacity() > 0 && m_spareBytes.size() < m_layout.maxQueuedPackets)
    m_spareBytes.push_back(std::move(packet.bytes));
  m_packets.pop_front();
  return result;
}

bool TransferPipe::HasPacket() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return PacketQueuedLocked();
}

bool TransferPipe::StartLocked(std::unique_lock<std::mutex>& lock, TransferStatus* failure) {
  const bool iso = m_layout.transferType == USB_ENDPOINT_TYPE_ISOCHRONOUS;
  const int packets = iso ? m_layout.packetsPerTransfer : 0;
  const int length = static_cast<int>(m_layout.packetSize) * (iso ? packets : 1);
  m_slots.clear();
  for (int i = 0; i < m_layout.transfers; ++i) {
    m_slots.push_back(std::make_unique<Slot>());
    Slot& slot = *m_slots.back();
    slot.pipe = this;
    slot.transfer = libusb_alloc_transfer(packets);
    // libusb frees the buffer with the transfer (LIBUSB_TRANSFER_FREE_BUFFER), with free().
    auto* bytes =
        slot.transfer != nullptr ? static_cast<UCHAR*>(std::malloc(static_cast<size_t>(length))) : nullptr;
    if (bytes == nullptr) {
      ORV_TRACE_ERROR(kUsb, "endpoint 0x%02X: no memory for transfer %d of %d (%d bytes); %d start",
                      m_layout.endpoint, i + 1, m_layout.transfers, length, i);
      break;
    }
    if (iso) {
      libusb_fill_iso_transfer(slot.transfer, m_handle, m_layout.endpoint, bytes, length, packets,
                               OnTransferDone, &slot, 0);
      libusb_set_iso_packet_lengths(slot.transfer, m_layout.packetSize);
    } else if (m_layout.transferType == USB_ENDPOINT_TYPE_BULK) {
      libusb_fill_bulk_transfer(slot.transfer, m_handle, m_layout.endpoint, bytes, length, OnTransferDone,
                                &slot, 0);
    } else {
      libusb_fill_interrupt_transfer(slot.transfer, m_handle, m_layout.endpoint, bytes, length,
                                     OnTransferDone, &slot, 0);
    }
    slot.transfer->flags = LIBUSB_TRANSFER_FREE_BUFFER;
  }
  m_running = true;
  m_overrun = false;
  for (auto& slot : m_slots) {
    if (slot->transfer == nullptr || slot->transfer->buffer == nullptr || !SubmitLocked(slot.get())) break;
  }
  if (m_inFlight > 0) return true;
  *failure = m_gone->load() ? TransferStatus::kNoDevice : TransferStatus::kFailed;
  StopTransfers(lock);
  return false;
}

bool TransferPipe::SubmitLocked(Slot* slot) {
  const int result = libusb_submit_transfer(slot->transfer);
  if (result == LIBUSB_SUCCESS) {
    slot->inFlight = true;
    ++m_inFlight;
    return true;
  }
  if (result == LIBUSB_ERROR_NO_DEVICE) {
    if (!m_gone->exchange(true))
      ORV_TRACE_WARNING(kUsb,
                        "the camera was unplugged: a transfer on endpoint 0x%02X could not be submitted",
                        m_layout.endpoint);
  } else {
    ORV_TRACE_ERROR(kUsb, "endpoint 0x%02X: a transfer could not be submitted: %s", m_layout.endpoint,
                    libusb_strerror(static_cast<libusb_error>(result)));
  }
  return false;
}

void TransferPipe::StopTransfers(std::unique_lock<std::mutex>& lock) {
  if (m_stopping) {
    // Another thread is stopping them; wait for it.
    m_changed.wait_for(lock, kCancelWait, [&] { return !m_stopping; });
    return;
  }
  m_stopping = true;
  std::vector<libusb_transfer*> flying;
  for (auto& slot : m_slots)
    if (slot->inFlight) flying.push_back(slot->transfer);
  // libusb's cancel is called without the pipe's lock: a completion may be waiting for it meanwhile.
  lock.unlock();
  for (libusb_transfer* transfer : flying) libusb_cancel_transfer(transfer);
  lock.lock();
  if (!m_changed.wait_for(lock, kCancelWait, [&] { return m_inFlight == 0; })) {
    // libusb still holds them: they cannot be freed safely, so they and their slots are left to it.
    ORV_TRACE_ERROR(kUsb,
                    "endpoint 0x%02X: %d cancelled transfers did not come back within %lld s; left to libusb",
                    m_layout.endpoint, m_inFlight, static_cast<long long>(kCancelWait.count()));
    for (auto& slot : m_slots)
      if (slot->inFlight) (void)slot.release();
    m_inFlight = 0;
  }
  for (auto& slot : m_slots)
    if (slot && slot->transfer != nullptr) libusb_free_transfer(slot->transfer);
  m_slots.clear();
  m_packets.clear();
  m_spareBytes.clear();
  m_running = false;
  m_stopping = false;
  m_changed.notify_all();
}

void LIBUSB_CALL TransferPipe::OnTransferDone(libusb_transfer* transfer) {
  auto* slot = static_cast<Slot*>(transfer->user_data);
  slot->pipe->TransferDone(slot);
}

void TransferPipe::TransferDone(Slot* slot) {
  libusb_transfer* transfer = slot->transfer;
  bool deviceLeft = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    slot->inFlight = false;
    --m_inFlight;
    switch (transfer->status) {
      case LIBUSB_TRANSFER_COMPLETED:
        QueueTransferLocked(transfer);
        break;
      case LIBUSB_TRANSFER_CANCELLED:
        break;
      case LIBUSB_TRANSFER_NO_DEVICE:
        deviceLeft = !m_gone->exchange(true);
        if (deviceLeft)
          ORV_TRACE_WARNING(kUsb,
                            "the camera was unplugged: a transfer on endpoint 0x%02X ended with no device",
                            m_layout.endpoint);
        break;
      default:
        // An error, a stall or an overflow: the transfer's packets are lost.
        QueueLocked(TransferStatus::kFailed, nullptr, 0);
        break;
    }
    const bool again =
        transfer->status == LIBUSB_TRANSFER_COMPLETED || transfer->status == LIBUSB_TRANSFER_ERROR ||
        transfer->status == LIBUSB_TRANSFER_OVERFLOW || transfer->status == LIBUSB_TRANSFER_TIMED_OUT;
    if (again && !m_stopping && !m_gone->load()) SubmitLocked(slot);
    m_changed.notify_all();
  }
  if (deviceLeft && m_onGone) m_onGone();
}

void TransferPipe::QueueTransferLocked(const libusb_transfer* transfer) {
  if (m_layout.transferType != USB_ENDPOINT_TYPE_ISOCHRONOUS) {
    QueueLocked(TransferStatus::kOk, transfer->buffer, static_cast<ULONG>(transfer->actual_length));
    return;
  }
  const UCHAR* bytes = transfer->buffer;
  for (int i = 0; i < transfer->num_iso_packets; ++i) {
    const libusb_iso_packet_descriptor& packet = transfer->iso_packet_desc[i];
    if (packet.status == LIBUSB_TRANSFER_COMPLETED && packet.actual_length <= packet.length)
      QueueLocked(TransferStatus::kOk, bytes, packet.actual_length);
    else
      QueueLocked(TransferStatus::kFailed, nullptr, 0);
    bytes += packet.length;
  }
}

// A full queue throws the packet away and remembers it: the next packet queued is preceded by a failed one,
// so the frame that lost bytes is never taken for whole.
void TransferPipe::QueueLocked(TransferStatus status, const UCHAR* bytes, ULONG length) {
  if (m_endedAfterGone) return;
  if (m_packets.size() >= m_layout.maxQueuedPackets) {
    m_overrun = true;
    return;
  }
  if (m_overrun) {
    m_overrun = false;
    m_packets.push_back({TransferStatus::kFailed, {}});
    if (m_packets.size() >= m_layout.maxQueuedPackets) {
      m_overrun = true;
      return;
    }
  }
  Packet packet{status, {}};
  if (length > 0) {
    if (!m_spareBytes.empty()) {
      packet.bytes = std::move(m_spareBytes.back());
      m_spareBytes.pop_back();
    } else {
      packet.bytes.reserve(std::max<size_t>(length, m_layout.packetSize));
    }
    packet.bytes.assign(bytes, bytes + length);
  }
  m_packets.push_back(std::move(packet));
}

}  // namespace usb
