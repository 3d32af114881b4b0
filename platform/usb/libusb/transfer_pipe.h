// One IN pipe of the camera read through libusb's asynchronous transfers: several transfers in flight,
// resubmitted as they complete, their packets queued in order with their status for the reader. The data
// pipe (isochronous or bulk) and the interrupt pipe are each one of these.
#pragma once

#include <libusb.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/usb/backend.h"

namespace usb {

// An IN endpoint and how many transfers of how many packets keep it busy.
struct PipeLayout {
  UCHAR endpoint = 0;
  UCHAR transferType = 0;  // USB_ENDPOINT_TYPE_ISOCHRONOUS, _BULK or _INTERRUPT
  ULONG packetSize = 0;    // bytes per packet (wMaxPacketSize with its extra transactions); 0: no bandwidth
  int transfers = 0;
  int packetsPerTransfer = 1;  // isochronous only; bulk and interrupt transfers are one packet each
  size_t maxQueuedPackets = 0;
};

class TransferPipe {
 public:
  // `gone` is the device's shared flag; `onGone` runs (on the event thread, no lock held) when a transfer
  // finds the device gone.
  TransferPipe(libusb_device_handle* handle, std::atomic<bool>* gone, std::function<void()> onGone);
  ~TransferPipe();
  TransferPipe(const TransferPipe&) = delete;
  TransferPipe& operator=(const TransferPipe&) = delete;

  // Stops the transfers and holds the pipe until Resume: reads wait meanwhile (an interface is switching).
  void Suspend();
  // Lets the pipe run again on `layout`; the transfers start with the next read.
  void Resume(const PipeLayout& layout);
  // Stops the transfers for good; every read ends.
  void Close();

  // The next packet, waiting at most `timeoutMs`. Starts the transfers when they are not running.
  TransferResult Read(UCHAR* buffer, ULONG capacity, ULONG timeoutMs);
  // Packets one behind the other from `buffer`, under one hold of the lock: the first as Read takes it, then
  // those queued while each fits in what is left of `capacity`, up to `maxPackets` results (a failed one
  // takes no room; one that does not fit stays queued). Once the device is gone and its packets are all
  // handed on, a kNoDevice result ends the batch. Returns how many results were written, at least one.
  ULONG ReadBatch(UCHAR* buffer, ULONG capacity, TransferResult* results, ULONG maxPackets, ULONG timeoutMs);
  // True when a packet is queued for the next read.
  bool HasPacket();
  // Ends the reads waiting now with kCancelled; once the device is gone, also lets go of the packets queued.
  void CancelReads();
  // Wakes the readers so that they see the device gone.
  void Wake();

 private:
  struct Packet {
    TransferStatus status;
    std::vector<UCHAR> bytes;
  };
  struct Slot {
    TransferPipe* pipe = nullptr;
    libusb_transfer* transfer = nullptr;
    bool inFlight = false;
  };

  // Waits at most `timeoutMs` until a packet is queued for the reader, starting the transfers when they are
  // not running; false, with how the read ends in `end`, when it was cancelled, failed or timed out first.
  bool AwaitPacketLocked(std::unique_lock<std::mutex>& lock, ULONG timeoutMs, TransferResult* end);
  bool PacketQueuedLocked() const { return !m_packets.empty() && !m_endedAfterGone; }
  // Takes the packet at the head of the queue into `buffer`; a packet larger than `capacity` fails.
  TransferResult TakePacketLocked(UCHAR* buffer, ULONG capacity);
  static void LIBUSB_CALL OnTransferDone(libusb_transfer* transfer);
  void TransferDone(Slot* slot);
  // Submits every transfer; false when none could go (the reason in `failure`).
  bool StartLocked(std::unique_lock<std::mutex>& lock, TransferStatus* failure);
  bool SubmitLocked(Slot* slot);
  // Cancels the transfers in flight and waits for them to come back; frees them.
  void StopTransfers(std::unique_lock<std::mutex>& lock);
  void QueueLocked(TransferStatus status, const UCHAR* bytes, ULONG length);
  void QueueTransferLocked(const libusb_transfer* transfer);
  // The device is gone and the reader knows it (or stopped reading): the queue is let go, nothing is queued.
  void EndAfterGoneLocked();

  libusb_device_handle* const m_handle;
  std::atomic<bool>* const m_gone;
  const std::function<void()> m_onGone;

  std::mutex m_mutex;
  std::condition_variable m_changed;  // packets queued, transfers back, reads cancelled, suspension over
  PipeLayout m_layout;
  std::vector<std::unique_ptr<Slot>> m_slots;
  int m_inFlight = 0;
  bool m_running = false;
  bool m_stopping = false;
  bool m_suspended = false;
  bool m_closed = false;
  bool m_overrun = false;
  bool m_endedAfterGone = false;
  ULONG m_cancelEpoch = 0;
  std::deque<Packet> m_packets;
  std::vector<std::vector<UCHAR>> m_spareBytes;  // storage of packets taken, for the next ones queued
};

}  // namespace usb
