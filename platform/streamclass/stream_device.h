// The application side of the stream class: one camera as an application sees it. Each call becomes the
// stream class's request block, sent to the driver's device request routine (through the camera class
// library) or to the stream's routines, and waits for the request's completion. The driver must be loaded
// (its entry registered with USBCAMD_DriverEntry) before a device is made.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/streamclass/request_list.h"
#include "platform/streamclass/streamclass_host.h"
#include "platform/usb/backend.h"
#include "platform/usbcamd/library_stream.h"

namespace streamclass {

// One frame as the application received it: the application's buffer, `bytes` of it filled by the driver.
struct Frame {
  std::vector<UCHAR> data;
  ULONG bytes = 0;
};

constexpr ULONG kWaitForever = 0xFFFFFFFF;

class CameraDevice {
 public:
  explicit CameraDevice(usb::Backend* backend);
  // Departs first when the device is still there.
  ~CameraDevice();
  CameraDevice(const CameraDevice&) = delete;
  CameraDevice& operator=(const CameraDevice&) = delete;

  // The device whose registry key holds the driver's settings: set them before Arrive().
  PDEVICE_OBJECT PhysicalDeviceObject() { return m_library.BusDeviceObject(); }
  usbcamd::Device& Library() { return m_library; }
  PVOID Extension() { return m_library.Extension(); }

  // ---- Arrival and departure ----
  // SRB_INITIALIZE_DEVICE (the library configures the device through the driver),
  // SRB_INITIALIZATION_COMPLETE, SRB_GET_STREAM_INFO. A failure of the first or the last un-initialises the
  // device again; the status of SRB_INITIALIZATION_COMPLETE is kept, and arrival goes on whatever it is.
  NTSTATUS Arrive();
  NTSTATUS InitializationCompleteStatus() const { return m_initializationCompleteStatus; }
  bool Arrived() const { return m_arrived; }
  // Stops and closes the stream, disables the events, then SRB_UNINITIALIZE_DEVICE.
  NTSTATUS Depart();

  // ---- What the driver reported at arrival ----
  ULONG StreamCount() const { return m_descriptor.StreamHeader.NumberOfStreams; }
  const HW_STREAM_INFORMATION& StreamInfo() const { return m_descriptor.StreamInfo; }
  const HW_STREAM_HEADER& StreamHeader() const { return m_descriptor.StreamHeader; }
  // The stream's formats (data ranges), none when no stream was reported.
  std::vector<const KSDATARANGE*> Formats() const;
  // The item of a device property set, or null; `setIndex` gets the set's place in the array.
  const KSPROPERTY_ITEM* FindDeviceProperty(const GUID& set, ULONG id, ULONG* setIndex = nullptr) const;

  // ---- Formats ----
  // SRB_GET_DATA_INTERSECTION for stream 0: the size query first, then the format into `format`.
  NTSTATUS Intersect(const KSDATARANGE* range, std::vector<UCHAR>* format);
  NTSTATUS ProposeFormat(const KSDATAFORMAT* format);
  NTSTATUS SetFormat(const KSDATAFORMAT* format);
  NTSTATUS GetFormat();

  // ---- The stream ----
  // SRB_OPEN_STREAM of stream 0 with the format (copied and kept while open); one open at a time.
  NTSTATUS Open(const KSDATAFORMAT* format);
  bool IsOpen() const { return m_open; }
  // Stops a running stream, then SRB_CLOSE_STREAM.
  NTSTATUS Close();
  // SRB_SET_STREAM_STATE through the states in between, as a pin moves: STOP, ACQUIRE, PAUSE, RUN.
  NTSTATUS SetState(KSSTATE state);
  KSSTATE State() const { return m_state; }
  // The application buffer of every frame: the open format's biSizeImage (its sample size otherwise).
  ULONG FrameBufferSize() const { return m_frameBufferSize; }
  // One read with an application buffer of FrameBufferSize() bytes; returns when the driver filled it (a
  // dropped frame keeps the buffer for the next one), the stream stopped, the device went away, or
  // `timeoutMs` passed (the read is then cancelled: STATUS_CANCELLED). The buffer is frame->data, sized but
  // not cleared: only the first `bytes` are the frame's, and a Frame used again costs no allocation.
  NTSTATUS ReadFrame(Frame* frame, ULONG timeoutMs = kWaitForever);
  // How many reads ReadFrame keeps queued at the driver: 1 (the default) queues each read when it is made,
  // so every frame waits for the application's next read; with 2 or more the next buffers are already
  // queued when a frame completes, and ReadFrame hands over the oldest filled one. Reads still queued when
  // the stream stops end with STATUS_CANCELLED, each returned by one later ReadFrame. Calls of ReadFrame are
  // then taken one at a time. Set it before the stream runs.
  void SetQueuedReads(ULONG depth) { m_queuedReads = depth < 1 ? 1 : depth; }
  // Ends a read waiting on another thread, and every read after it, at once with STATUS_CANCELLED until the
  // stream opens again: how a thread that stops the stream wakes the one reading it.
  void CancelReads() { m_library.Stream().RefuseReads(STATUS_CANCELLED); }
  ULONG QueuedReads() const { return m_queuedReads; }
  // SRB_GET_STREAM_PROPERTY, with the size checks made against the stream's property items.
  NTSTATUS GetStreamProperty(const GUID& set, ULONG id, void* data, ULONG size, ULONG* returned = nullptr);
  // Frames delivered and dropped since the stream opened (the dropped-frames property).
  NTSTATUS DroppedFrames(KSPROPERTY_DROPPEDFRAMES_CURRENT_S* frames);

  // ---- Device properties ----
  // SRB_GET/SET_DEVICE_PROPERTY with the checks the stream class makes against the item tables the driver
  // reported: an unknown set or item is STATUS_NOT_FOUND, an operation the item does not support
  // STATUS_NOT_SUPPORTED, a property buffer below MinProperty STATUS_INVALID_PARAMETER and a data buffer
  // below MinData STATUS_BUFFER_TOO_SMALL; none of these reach the driver. The property buffer starts with
  // its KSPROPERTY, which is filled in here.
  NTSTATUS GetProperty(const GUID& set, ULONG id, void* property, ULONG propertySize, void* data,
                       ULONG dataSize, ULONG* returned = nullptr);
  NTSTATUS SetProperty(const GUID& set, ULONG id, void* property, ULONG propertySize, void* data,
                       ULONG dataSize, ULONG* returned = nullptr);
  // The usual form: one record that starts with its KSPROPERTY serves as property and data.
  NTSTATUS GetProperty(const GUID& set, ULONG id, void* record, ULONG size, ULONG* returned = nullptr);
  NTSTATUS SetProperty(const GUID& set, ULONG id, void* record, ULONG size);

  // ---- Device events ----
  // Enables an event of a device event set the driver reported, through its event routine; `listener` runs
  // on the thread that signals it. `handle` identifies the enabled event for DisableEvent.
  NTSTATUS EnableEvent(const GUID& set, ULONG id, EventListener listener, ULONG* handle);
  NTSTATUS DisableEvent(ULONG handle);

 private:
  // An event enabled through the driver's event routine, with the entry and data the routine was shown.
  struct EnabledEvent {
    ULONG setIndex = 0;
    ULONG listenerId = 0;
    KSEVENT_ENTRY entry{};
    KSEVENTDATA data{};
  };

  // A read queued ahead of the application (SetQueuedReads): its buffer, stream header and request block.
  struct QueuedRead {
    std::vector<UCHAR> buffer;
    KSSTREAM_HEADER header{};
    HW_STREAM_REQUEST_BLOCK srb{};
  };

  // Queues reads until `m_queuedReads` are in flight.
  void QueueReadsAhead(ULONG size);
  NTSTATUS ReadQueuedFrame(Frame* frame, ULONG timeoutMs);
  // Waits for a read sent with Send's bookkeeping; after `timeoutMs` it is cancelled and waited for.
  void WaitForRead(PHW_STREAM_REQUEST_BLOCK srb, std::unique_lock<std::mutex>& lock, ULONG timeoutMs);
  void DropReadsAhead();
  // Waits, without a time limit, until `srb` is done.
  void WaitUntilDone(PHW_STREAM_REQUEST_BLOCK srb, std::unique_lock<std::mutex>& lock);
  // Sends a request block and waits for its completion; requests other than reads must complete before
  // their routine returns, else STATUS_UNSUCCESSFUL.
  NTSTATUS SendDevice(HW_STREAM_REQUEST_BLOCK* srb);
  NTSTATUS SendStream(HW_STREAM_REQUEST_BLOCK* srb);
  NTSTATUS Send(HW_STREAM_REQUEST_BLOCK* srb, bool stream, ULONG timeoutMs);
  HW_STREAM_REQUEST_BLOCK NewRequest(SRB_COMMAND command);
  void OnCompletion(PHW_STREAM_REQUEST_BLOCK srb);
  NTSTATUS PropertyRequest(SRB_COMMAND command, const GUID& set, ULONG id, void* property, ULONG propertySize,
                           void* data, ULONG dataSize, ULONG* returned);
  NTSTATUS StepState(KSSTATE state);
  NTSTATUS FormatRequest(SRB_COMMAND command, const KSDATAFORMAT* format);

  usbcamd::Device m_library;
  bool m_arrived = false;
  bool m_initialized = false;
  NTSTATUS m_initializationCompleteStatus = STATUS_SUCCESS;
  HW_STREAM_DESCRIPTOR m_descriptor{};
  HW_STREAM_OBJECT m_streamObject{};
  std::vector<UCHAR> m_openFormat;
  // Read by a reader thread while another thread changes the stream.
  std::atomic<bool> m_open{false};
  std::atomic<KSSTATE> m_state{KSSTATE_STOP};
  std::atomic<ULONG> m_frameBufferSize{0};

  std::mutex m_lock;  // the requests in flight
  RequestList m_inFlight;
  RequestList m_done;
  RequestList m_awaited;  // reads a thread waits for; only their completion wakes
  // Moved on, under m_lock, by the completion of an awaited read. A reader without a time limit waits on it
  // (a futex: the completing thread never blocks on it, and its lock is free when the reader wakes); one
  // with a limit waits on the condition variable.
  std::atomic<ULONG> m_awaitedCompletions{0};
  std::condition_variable m_completed;
  int m_timedWaiters = 0;

  std::map<ULONG, std::unique_ptr<EnabledEvent>> m_events;

  // Queued reads (SetQueuedReads above 1): in flight oldest first, and done ones kept for their buffers.
  std::atomic<ULONG> m_queuedReads{1};
  std::mutex m_readAheadLock;  // one ReadFrame at a time over the queue below
  std::deque<std::unique_ptr<QueuedRead>> m_readsAhead;
  std::vector<std::unique_ptr<QueuedRead>> m_spareReads;
  std::vector<std::unique_ptr<QueuedRead>> m_abandonedReads;  // never completed: kept, never reused
};

}  // namespace streamclass
