// The streaming side of the camera class library: the application's read requests, the data pipe's pump that
// hands packets to the driver and assembles raw frames, and the video stream that ties them to the stream
// class's open, state and close requests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ks/ks.h"
#include "platform/usbcamd/library_device.h"

namespace usbcamd {

// The application's read requests of the stream, in the order they arrived. The pump takes the head request
// for a completed frame and either takes it out filled (the driver returned bytes; the pump completes it) or
// releases it for the next frame (a dropped frame); a request being filled is never cancelled under the
// pump's feet.
class ReadQueue {
 public:
  // Queues a read; one whose buffer is missing is completed at once with STATUS_INVALID_PARAMETER, and every
  // read is completed at once with the refusal status while one is set.
  void Add(PHW_STREAM_REQUEST_BLOCK srb);

  // A waiter takes the epoch before it decides to wait; Wake() moves it on and ends every wait begun under an
  // older epoch.
  ULONG Epoch();
  void Wake();
  // Waits for the head request and marks it in use; null once the epoch has moved past `epoch`.
  PHW_STREAM_REQUEST_BLOCK WaitHead(ULONG epoch);
  // The head request marked in use when there is one and the epoch is still `epoch`; null without waiting
  // otherwise.
  PHW_STREAM_REQUEST_BLOCK TryHead(ULONG epoch);
  // The request in use goes back to the head of the queue, unfilled.
  void Release(PHW_STREAM_REQUEST_BLOCK srb);
  // The request in use leaves the queue filled; its completion is the caller's (it can no longer be
  // cancelled, and CancelAll no longer sees it).
  void Take(PHW_STREAM_REQUEST_BLOCK srb);

  // Removes a queued request and completes it with `status`; false when it is not queued.
  bool Cancel(PHW_STREAM_REQUEST_BLOCK srb, NTSTATUS status);
  void CancelAll(NTSTATUS status);
  // From now on reads end at once with `status` (STATUS_SUCCESS accepts them again).
  void Refuse(NTSTATUS status);
  size_t Pending();

 private:
  void WaitNotInUse(std::unique_lock<std::mutex>& lock, PHW_STREAM_REQUEST_BLOCK srb);
  PHW_STREAM_REQUEST_BLOCK TakeHeadLocked(ULONG epoch);
  // Waits on m_changes until `ready`, counted so that a change with nobody waiting wakes nobody.
  template <typename Predicate>
  void Wait(std::unique_lock<std::mutex>& lock, Predicate ready);
  // Under the lock: true when a waiter needs a notification (and the change count is moved for it).
  bool WakeNeeded();
  // Unlocks, then notifies when WakeNeeded() said so.
  void NotifyWaiters(std::unique_lock<std::mutex>& lock);

  std::mutex m_lock;
  // Moved on, under m_lock, by a change a waiter needs to see. Waiters wait on it (a futex): the thread that
  // notifies never blocks on it, and the lock is free when the waiter wakes.
  std::atomic<ULONG> m_changes{0};
  int m_waiters = 0;
  bool m_wakeSent = false;  // every waiter counted has been notified since it began waiting
  std::deque<PHW_STREAM_REQUEST_BLOCK> m_requests;
  PHW_STREAM_REQUEST_BLOCK m_inUse = nullptr;
  // Moved on under m_lock (release) and read by Epoch() without it (acquire): a pump that sees the new epoch
  // also sees the pause that came before the move.
  std::atomic<ULONG> m_epoch{0};
  NTSTATUS m_refusal = STATUS_SUCCESS;
};

// Ends a stream request: status, bytes, and the stream class's completion.
void CompleteStreamRequest(PHW_STREAM_REQUEST_BLOCK srb, NTSTATUS status, ULONG bytes = 0);

// Frames seen by the pump, for the dropped-frames property and the host.
struct FrameCounts {
  std::atomic<ULONGLONG> delivered{0};
  std::atomic<ULONGLONG> dropped{0};
  std::atomic<ULONGLONG> deliveredBytes{0};
  std::atomic<ULONGLONG> truncated{0};  // frames longer than the raw frame buffer, cut to it
};

// The data pipe's pump: a thread that reads the pipe's packets, hands each to the driver's packet callback in
// order, assembles the accepted bytes into the raw frame buffer and hands every completed frame, with the
// application's next buffer, to the driver's frame callback. It waits for an application buffer when a frame
// completes, so the camera is read as fast as the application takes frames. A frame completed when the pump
// is paused before a buffer came still goes to the driver, into the library's spare buffer of
// `spareFrameLength` bytes, and counts as dropped: the driver sees every completed frame once.
class FramePump : public DataPipe {
 public:
  FramePump(Device* device, ReadQueue* reads, FrameCounts* counts, ULONG rawFrameLength,
            ULONG spareFrameLength);
  ~FramePump() override;
  FramePump(const FramePump&) = delete;
  FramePump& operator=(const FramePump&) = delete;

  // Paused, no packet reaches the driver; a frame being assembled is dropped. Resuming starts assembly afresh
  // at the next frame start.
  void Pause() override;
  void Resume() override;
  // True once the device has gone away; the pump then has ended.
  bool DeviceGone();

 private:
  // A frame buffer: the raw bytes assembled (and room for one packet behind them), the driver's frame
  // context, and how the frame went.
  struct RawFrame {
    std::vector<UCHAR> raw;
    std::vector<std::max_align_t> context;
    ULONG bytes = 0;
    ULONG packets = 0;
    bool damaged = false;
    bool truncated = false;
  };

  void Run();
  // Reads and hands on packets until the control word moves away from `control` (a pause, a resume or the
  // end), at most kReadsPerBatch reads of them; true when the device went away.
  bool RunBatch(ULONG control);
  // Hands on the packets of one read; false when the device went away.
  bool HandPackets(UCHAR* at, ULONG capacity, const usb::TransferResult* results, ULONG count, ULONG control);
  static ULONG BytesFrom(const usb::TransferResult* results, ULONG count, ULONG room);
  // Where the next packet is read: behind the frame being assembled, or the packet buffer outside a frame;
  // and how many bytes fit there.
  UCHAR* PacketBuffer();
  ULONG PacketRoom();
  // Hands one packet, lying at PacketBuffer(), to the driver and takes in the bytes it accepts.
  void HandPacket(UCHAR* packet, ULONG length);
  RawFrame& Current() { return m_frames[m_current]; }
  void ClearFrame();
  void BeginFrame();
  void BeginLeadingFrame();
  // Hands a completed frame to the driver; false when the pump was paused while it waited for a buffer.
  bool CompleteFrame(RawFrame& frame);
  // Completes the reads filled since the last announcement, oldest first.
  void AnnounceFilled();
  // True, now and then, once the oldest filled read has waited kAnnounceWithin; `packets` came since the
  // last call.
  bool FilledWaitedLong(ULONG packets);
  // The driver's frame callback for the frame into `buffer`; the byte count it returned.
  ULONG ProcessInto(RawFrame& frame, PVOID buffer, ULONG length);
  // True while no pause, resume or end came since the batch began (read on the pump's thread only).
  bool Running() const { return m_control.load(std::memory_order_acquire) == m_batchControl; }
  // Moves the control word on, under m_lock: the batch in progress ends before its next packet.
  void MoveControl() { m_control.fetch_add(1, std::memory_order_release); }

  Device* const m_device;
  ReadQueue* const m_reads;
  FrameCounts* const m_counts;

  // Assembly, touched only by the pump's thread.
  std::vector<UCHAR> m_packet;
  std::vector<UCHAR> m_spare;
  const ULONG m_rawFrameLength;  // what a frame may hold; each buffer has room for one packet more
  RawFrame m_frames[2];          // the frame being assembled and the one before it
  int m_current = 0;
  bool m_inFrame = false;
  ULONG m_batchControl = 0;  // the control word when the batch began
  // Reads filled and taken from the queue, not yet completed: announced before the pump waits for anything.
  struct Filled {
    PHW_STREAM_REQUEST_BLOCK srb;
    ULONG bytes;
  };
  std::vector<Filled> m_filled;
  std::chrono::steady_clock::time_point m_firstFilledAt;  // when the oldest of them was filled
  ULONG m_packetsSinceClockRead = 0;

  // Moved on (under m_lock) by every pause, resume and end. The pump reads it once per packet without the
  // lock: the release increment and the acquire load order what the mover wrote before it (the run flag, the
  // read queue's epoch) before what the pump does after seeing the change.
  std::atomic<ULONG> m_control{0};
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_run = false;
  bool m_restart = false;  // assembly starts afresh before the next packet
  bool m_busy = false;     // a batch of packets is being read or handed to the driver
  int m_busyWaiters = 0;   // pauses waiting for the batch to end
  bool m_quit = false;
  bool m_gone = false;
  std::thread m_thread;
};

// The library's side of the one video stream: the open format, the run state with its bandwidth and pump,
// the read requests and the frame counts.
class VideoStream {
 public:
  explicit VideoStream(Device* device) : m_device(device) {}
  ~VideoStream();
  VideoStream(const VideoStream&) = delete;
  VideoStream& operator=(const VideoStream&) = delete;

  // The stream object now carries the driver's stream routines; the format is copied.
  NTSTATUS Open(HW_STREAM_OBJECT* streamObject, const KSDATAFORMAT* format);
  // Stops a running stream, ends its reads with STATUS_CANCELLED and forgets the stream object.
  void Close();
  bool IsOpen();
  HW_STREAM_OBJECT* StreamObject();
  void SetFormat(const KSDATAFORMAT* format);

  // RUN: bandwidth, capture start, the pump. PAUSE and ACQUIRE from RUN: capture stop. STOP: capture stop,
  // bandwidth release, reads cancelled.
  NTSTATUS SetState(KSSTATE state);
  KSSTATE State();
  // The stream properties the library answers: allocator framing and dropped frames.
  void GetProperty(PHW_STREAM_REQUEST_BLOCK srb);
  void Read(PHW_STREAM_REQUEST_BLOCK srb);
  bool CancelRead(PHW_STREAM_REQUEST_BLOCK srb);
  // Ends the queued reads with `status`, and every read after them at once, until the stream opens again: a
  // thread waiting for a frame returns without one. A device that went away keeps its own refusal.
  void RefuseReads(NTSTATUS status);
  size_t PendingReads() { return m_reads.Pending(); }

  ULONG RawFrameLength();
  const FrameCounts& Counts() const { return m_counts; }

 private:
  NTSTATUS Run();
  void StopPipe();
  void Stop();
  ULONG SampleSize();

  Device* const m_device;
  std::recursive_mutex m_lock;  // open, close and state changes, one at a time
  HW_STREAM_OBJECT* m_streamObject = nullptr;
  std::vector<UCHAR> m_format;
  KSSTATE m_state = KSSTATE_STOP;
  bool m_bandwidth = false;
  ULONG m_rawFrameLength = 0;
  std::unique_ptr<FramePump> m_pump;
  ReadQueue m_reads;
  FrameCounts m_counts;
};

}  // namespace usbcamd
