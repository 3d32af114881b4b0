// The application's camera: request blocks for arrival and departure, formats, the stream's open, states and
// reads, and the wait for each request's completion.
#include "platform/streamclass/stream_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/kernel/brief_lock.h"
#include "platform/kernel/trace.h"
#include "platform/ks/srb_names.h"

namespace streamclass {

namespace {

// The application buffer a format asks for: biSizeImage of a video format, else the sample size.
ULONG FrameBufferSizeOf(const KSDATAFORMAT* format) {
  if (format->FormatSize >= sizeof(KS_DATAFORMAT_VIDEOINFOHEADER)) {
    const auto* video = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format);
    if (video->VideoInfoHeader.bmiHeader.biSizeImage != 0)
      return video->VideoInfoHeader.bmiHeader.biSizeImage;
  }
  return format->SampleSize;
}

std::vector<UCHAR> CopyOfFormat(const KSDATAFORMAT* format) {
  const ULONG size = format->FormatSize > sizeof(KSDATAFORMAT) ? format->FormatSize : sizeof(KSDATAFORMAT);
  const auto* bytes = reinterpret_cast<const UCHAR*>(format);
  return std::vector<UCHAR>(bytes, bytes + size);
}

}  // namespace

CameraDevice::CameraDevice(usb::Backend* backend)
    : m_library(backend, usbcamd::DriverRegistration().deviceContextSize,
                usbcamd::DriverRegistration().frameContextSize) {
  SetCompletionListener(Extension(), [this](PHW_STREAM_REQUEST_BLOCK srb) { OnCompletion(srb); });
}

CameraDevice::~CameraDevice() {
  if (m_initialized) Depart();
  ClearCompletionListener(Extension());
}

// ---- Requests and their completion ----

HW_STREAM_REQUEST_BLOCK CameraDevice::NewRequest(SRB_COMMAND command) {
  HW_STREAM_REQUEST_BLOCK srb{};
  srb.SizeOfThisPacket = sizeof srb;
  srb.Command = command;
  srb.Status = STATUS_SUCCESS;
  srb.HwDeviceExtension = Extension();
  return srb;
}

// Only a completion that a reader waits for wakes it, and outside the lock, so the reader it wakes does not
// find the lock taken.
void CameraDevice::OnCompletion(PHW_STREAM_REQUEST_BLOCK srb) {
  bool awaited = false;
  bool timed = false;
  {
    std::unique_lock<std::mutex> lock = kernel::LockBriefly(m_lock);
    if (!m_inFlight.Remove(srb)) return;  // not one of ours, or completed twice
    m_done.Add(srb);
    awaited = m_awaited.Contains(srb);
    if (awaited) m_awaitedCompletions.fetch_add(1);  // sequentially consistent, as the wait is
    timed = m_timedWaiters > 0;
  }
  if (!awaited) return;
  m_awaitedCompletions.notify_all();
  if (timed) m_completed.notify_all();
}

NTSTATUS CameraDevice::Send(HW_STREAM_REQUEST_BLOCK* srb, bool stream, ULONG timeoutMs) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_inFlight.Add(srb);
  }
  if (stream)
    usbcamd::ReceiveStreamPacket(srb);
  else
    usbcamd::ReceiveDevicePacket(srb);

  std::unique_lock<std::mutex> lock(m_lock);
  if (srb->Command == SRB_READ_DATA) WaitForRead(srb, lock, timeoutMs);
  if (!m_done.Remove(srb)) {
    ORV_TRACE_ERROR(kStreamClass, "%s was not completed by the driver; STATUS_UNSUCCESSFUL",
                    SrbCommandName(srb->Command));
    m_inFlight.Remove(srb);
    return STATUS_UNSUCCESSFUL;
  }
  if (!NT_SUCCESS(srb->Status)) {
    // A read ending unfilled (a stop, a timeout) is part of streaming; other refusals are worth a warning.
    if (srb->Command == SRB_READ_DATA)
      ORV_TRACE_DEBUG(kStreamClass, "%s completed with %s", SrbCommandName(srb->Command),
                      NtStatusName(srb->Status));
    else
      ORV_TRACE_WARNING(kStreamClass, "%s completed with %s", SrbCommandName(srb->Command),
                        NtStatusName(srb->Status));
  }
  return srb->Status;
}

void CameraDevice::WaitForRead(PHW_STREAM_REQUEST_BLOCK srb, std::unique_lock<std::mutex>& lock,
                               ULONG timeoutMs) {
  auto done = [&] { return m_done.Contains(srb); };
  if (done()) return;
  m_awaited.Add(srb);
  if (timeoutMs == kWaitForever) {
    WaitUntilDone(srb, lock);
  } else {
    ++m_timedWaiters;
    if (!m_completed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done)) {
      lock.unlock();
      // Cancelled here, or completed by the pump meanwhile: either way it completes now.
      m_library.Stream().CancelRead(srb);
      lock.lock();
      m_completed.wait(lock, done);
    }
    --m_timedWaiters;
  }
  m_awaited.Remove(srb);
}

// The count is read under the lock, where completions move it: a completion after the read moves it away
// from what the wait compares with, so the wait cannot miss it.
void CameraDevice::WaitUntilDone(PHW_STREAM_REQUEST_BLOCK srb, std::unique_lock<std::mutex>& lock) {
  while (!m_done.Contains(srb)) {
    const ULONG seen = m_awaitedCompletions.load(std::memory_order_relaxed);
    lock.unlock();
    m_awaitedCompletions.wait(seen);
    lock.lock();
  }
}

NTSTATUS CameraDevice::SendDevice(HW_STREAM_REQUEST_BLOCK* srb) { return Send(srb, false, kWaitForever); }

NTSTATUS CameraDevice::SendStream(HW_STREAM_REQUEST_BLOCK* srb) {
  if (!m_open) return STATUS_INVALID_DEVICE_REQUEST;
  srb->StreamObject = &m_streamObject;
  return Send(srb, true, kWaitForever);
}

// ---- Arrival and departure ----

NTSTATUS CameraDevice::Arrive() {
  if (m_arrived) return STATUS_SUCCESS;
  PORT_CONFIGURATION_INFORMATION config{};
  config.SizeOfThisPacket = sizeof config;
  config.HwDeviceExtension = Extension();
  config.ClassDeviceObject = m_library.ClassDeviceObject();
  config.PhysicalDeviceObject = PhysicalDeviceObject();
  config.RealPhysicalDeviceObject = PhysicalDeviceObject();
  config.StreamDescriptorSize = sizeof(HW_STREAM_DESCRIPTOR);
  HW_STREAM_REQUEST_BLOCK initialize = NewRequest(SRB_INITIALIZE_DEVICE);
  initialize.CommandData.ConfigInfo = &config;
  m_initialized = true;
  NTSTATUS status = SendDevice(&initialize);

  // The status of SRB_INITIALIZATION_COMPLETE is the driver's to report; the device comes up either way.
  m_initializationCompleteStatus = STATUS_SUCCESS;
  if (NT_SUCCESS(status)) {
    HW_STREAM_REQUEST_BLOCK complete = NewRequest(SRB_INITIALIZATION_COMPLETE);
    m_initializationCompleteStatus = SendDevice(&complete);
  }
  if (NT_SUCCESS(status)) {
    m_descriptor = HW_STREAM_DESCRIPTOR{};
    HW_STREAM_REQUEST_BLOCK info = NewRequest(SRB_GET_STREAM_INFO);
    info.CommandData.StreamBuffer = &m_descriptor;
    status = SendDevice(&info);
    // Room for one stream only.
    if (m_descriptor.StreamHeader.NumberOfStreams > 1) m_descriptor.StreamHeader.NumberOfStreams = 1;
  }
  if (!NT_SUCCESS(status)) {
    ORV_TRACE_ERROR(kStreamClass, "device arrival failed: %s", NtStatusName(status));
    Depart();
    return status;
  }
  m_arrived = true;
  return STATUS_SUCCESS;
}

NTSTATUS CameraDevice::Depart() {
  if (!m_initialized) return STATUS_SUCCESS;
  Close();
  std::vector<ULONG> handles;
  for (const auto& entry : m_events) handles.push_back(entry.first);
  for (ULONG handle : handles) DisableEvent(handle);
  HW_STREAM_REQUEST_BLOCK uninitialize = NewRequest(SRB_UNINITIALIZE_DEVICE);
  NTSTATUS status = SendDevice(&uninitialize);
  m_initialized = false;
  m_arrived = false;
  m_descriptor = HW_STREAM_DESCRIPTOR{};
  return status;
}

std::vector<const KSDATARANGE*> CameraDevice::Formats() const {
  std::vector<const KSDATARANGE*> formats;
  if (StreamCount() == 0 || !StreamInfo().StreamFormatsArray) return formats;
  for (ULONG i = 0; i < StreamInfo().NumberOfFormatArrayEntries; ++i)
    formats.push_back(StreamInfo().StreamFormatsArray[i]);
  return formats;
}

// ---- Formats ----

NTSTATUS CameraDevice::Intersect(const KSDATARANGE* range, std::vector<UCHAR>* format) {
  if (!m_arrived) return STATUS_INVALID_DEVICE_REQUEST;
  if (!range || !format) return STATUS_INVALID_PARAMETER;
  STREAM_DATA_INTERSECT_INFO info{0, const_cast<KSDATARANGE*>(range), nullptr, 0};
  HW_STREAM_REQUEST_BLOCK query = NewRequest(SRB_GET_DATA_INTERSECTION);
  query.CommandData.IntersectInfo = &info;
  NTSTATUS status = SendDevice(&query);
  if (status != STATUS_BUFFER_OVERFLOW) return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
  format->assign(query.ActualBytesTransferred, 0);
  info.DataFormatBuffer = format->data();
  info.SizeOfDataFormatBuffer = static_cast<ULONG>(format->size());
  HW_STREAM_REQUEST_BLOCK answer = NewRequest(SRB_GET_DATA_INTERSECTION);
  answer.CommandData.IntersectInfo = &info;
  status = SendDevice(&answer);
  if (!NT_SUCCESS(status)) {
    format->clear();
    return status;
  }
  if (answer.ActualBytesTransferred < format->size()) format->resize(answer.ActualBytesTransferred);
  return status;
}

NTSTATUS CameraDevice::FormatRequest(SRB_COMMAND command, const KSDATAFORMAT* format) {
  HW_STREAM_REQUEST_BLOCK srb = NewRequest(command);
  srb.CommandData.OpenFormat = const_cast<KSDATAFORMAT*>(format);
  return SendStream(&srb);
}

NTSTATUS CameraDevice::ProposeFormat(const KSDATAFORMAT* format) {
  if (!format) return STATUS_INVALID_PARAMETER;
  return FormatRequest(SRB_PROPOSE_DATA_FORMAT, format);
}

NTSTATUS CameraDevice::SetFormat(const KSDATAFORMAT* format) {
  if (!format) return STATUS_INVALID_PARAMETER;
  std::vector<UCHAR> copy = CopyOfFormat(format);
  NTSTATUS status = FormatRequest(SRB_SET_DATA_FORMAT, reinterpret_cast<KSDATAFORMAT*>(copy.data()));
  if (NT_SUCCESS(status)) {
    m_openFormat.swap(copy);
    m_frameBufferSize = FrameBufferSizeOf(reinterpret_cast<KSDATAFORMAT*>(m_openFormat.data()));
  }
  return status;
}

NTSTATUS CameraDevice::GetFormat() { return FormatRequest(SRB_GET_DATA_FORMAT, nullptr); }

// ---- The stream ----

NTSTATUS CameraDevice::Open(const KSDATAFORMAT* format) {
  if (!m_arrived || StreamCount() == 0) return STATUS_INVALID_DEVICE_REQUEST;
  if (m_open) return STATUS_DEVICE_BUSY;
  if (!format) return STATUS_INVALID_PARAMETER;
  m_openFormat = CopyOfFormat(format);
  m_streamObject = HW_STREAM_OBJECT{};
  m_streamObject.SizeOfThisPacket = sizeof m_streamObject;
  m_streamObject.StreamNumber = 0;
  m_streamObject.HwDeviceExtension = Extension();
  HW_STREAM_REQUEST_BLOCK srb = NewRequest(SRB_OPEN_STREAM);
  srb.StreamObject = &m_streamObject;
  srb.CommandData.OpenFormat = reinterpret_cast<KSDATAFORMAT*>(m_openFormat.data());
  NTSTATUS status = SendDevice(&srb);
  if (!NT_SUCCESS(status)) {
    ORV_TRACE_ERROR(kStreamClass, "stream open failed: %s", NtStatusName(status));
    m_openFormat.clear();
    return status;
  }
  m_open = true;
  m_state = KSSTATE_STOP;
  m_frameBufferSize = FrameBufferSizeOf(reinterpret_cast<KSDATAFORMAT*>(m_openFormat.data()));
  return status;
}

NTSTATUS CameraDevice::Close() {
  if (!m_open) return STATUS_SUCCESS;
  SetState(KSSTATE_STOP);
  HW_STREAM_REQUEST_BLOCK srb = NewRequest(SRB_CLOSE_STREAM);
  srb.StreamObject = &m_streamObject;
  NTSTATUS status = SendDevice(&srb);
  m_open = false;
  m_openFormat.clear();
  m_frameBufferSize = 0;
  DropReadsAhead();
  return status;
}

// The reads queued ahead of a stream that closed hold its frames (or their cancellation): none may be taken
// as a frame of the next stream, whose format may differ. The stop completed every one; their buffers are
// kept for the next stream's reads.
void CameraDevice::DropReadsAhead() {
  std::lock_guard<std::mutex> reading(m_readAheadLock);
  std::unique_lock<std::mutex> lock = kernel::LockBriefly(m_lock);
  for (std::unique_ptr<QueuedRead>& read : m_readsAhead) {
    if (m_done.Remove(&read->srb)) {
      m_spareReads.push_back(std::move(read));
      continue;
    }
    // Still with the driver, against the stop's promise: its memory stays untouched until the device goes.
    ORV_TRACE_ERROR(kStreamClass, "a read queued ahead was not completed by the stop; set aside");
    m_abandonedReads.push_back(std::move(read));
  }
  m_readsAhead.clear();
}

NTSTATUS CameraDevice::StepState(KSSTATE state) {
  HW_STREAM_REQUEST_BLOCK srb = NewRequest(SRB_SET_STREAM_STATE);
  srb.CommandData.StreamState = state;
  NTSTATUS status = SendStream(&srb);
  if (NT_SUCCESS(status)) m_state = state;
  return status;
}

NTSTATUS CameraDevice::SetState(KSSTATE state) {
  if (!m_open) return STATUS_INVALID_DEVICE_REQUEST;
  if (state < KSSTATE_STOP || state > KSSTATE_RUN) return STATUS_INVALID_PARAMETER;
  NTSTATUS status = STATUS_SUCCESS;
  while (m_state != state) {
    const KSSTATE current = m_state;
    const KSSTATE next = static_cast<KSSTATE>(current < state ? current + 1 : current - 1);
    status = StepState(next);
    if (!NT_SUCCESS(status))
      ORV_TRACE_ERROR(kStreamClass, "stream state %s to %s failed: %s", KsStateName(current),
                      KsStateName(next), NtStatusName(status));
    // A stop always leaves the stream stopped, whatever the device said.
    if (!NT_SUCCESS(status) && next != KSSTATE_STOP) return status;
    if (next == KSSTATE_STOP) m_state = KSSTATE_STOP;
  }
  return status;
}

NTSTATUS CameraDevice::ReadFrame(Frame* frame, ULONG timeoutMs) {
  if (!frame) return STATUS_INVALID_PARAMETER;
  if (!m_open) return STATUS_INVALID_DEVICE_REQUEST;
  if (m_queuedReads > 1) return ReadQueuedFrame(frame, timeoutMs);
  const ULONG size = m_frameBufferSize;
  // Sized, not cleared: the driver writes the frame, and only its bytes count.
  frame->data.resize(size);
  frame->bytes = 0;
  KSSTREAM_HEADER header{};
  header.Size = sizeof header;
  header.FrameExtent = size;
  header.Data = frame->data.empty() ? nullptr : frame->data.data();
  HW_STREAM_REQUEST_BLOCK srb = NewRequest(SRB_READ_DATA);
  srb.StreamObject = &m_streamObject;
  srb.NumberOfBuffers = 1;
  srb.CommandData.DataBufferArray = &header;
  NTSTATUS status = Send(&srb, true, timeoutMs);
  if (NT_SUCCESS(status)) frame->bytes = header.DataUsed < size ? header.DataUsed : size;
  return status;
}

void CameraDevice::QueueReadsAhead(ULONG size) {
  while (m_readsAhead.size() < m_queuedReads) {
    std::unique_ptr<QueuedRead> read;
    if (m_spareReads.empty()) {
      read = std::make_unique<QueuedRead>();
    } else {
      read = std::move(m_spareReads.back());
      m_spareReads.pop_back();
    }
    read->buffer.resize(size);
    read->header = KSSTREAM_HEADER{};
    read->header.Size = sizeof read->header;
    read->header.FrameExtent = size;
    read->header.Data = read->buffer.empty() ? nullptr : read->buffer.data();
    read->srb = NewRequest(SRB_READ_DATA);
    read->srb.StreamObject = &m_streamObject;
    read->srb.NumberOfBuffers = 1;
    read->srb.CommandData.DataBufferArray = &read->header;
    {
      std::unique_lock<std::mutex> lock = kernel::LockBriefly(m_lock);
      m_inFlight.Add(&read->srb);
    }
    // Kept before it is sent: a read refused at once completes inside the call.
    m_readsAhead.push_back(std::move(read));
    usbcamd::ReceiveStreamPacket(&m_readsAhead.back()->srb);
  }
}

// The oldest queued read is waited for; its buffer becomes the frame's and the frame's old buffer goes back
// to the spare reads, so buffers cycle without being allocated or cleared again.
NTSTATUS CameraDevice::ReadQueuedFrame(Frame* frame, ULONG timeoutMs) {
  std::lock_guard<std::mutex> reading(m_readAheadLock);
  const ULONG size = m_frameBufferSize;
  QueueReadsAhead(size);
  std::unique_ptr<QueuedRead> read = std::move(m_readsAhead.front());
  m_readsAhead.pop_front();
  {
    std::unique_lock<std::mutex> lock = kernel::LockBriefly(m_lock);
    WaitForRead(&read->srb, lock, timeoutMs);
    m_done.Remove(&read->srb);
  }
  const NTSTATUS status = read->srb.Status;
  frame->bytes = 0;
  if (NT_SUCCESS(status)) {
    const ULONG filled = static_cast<ULONG>(read->buffer.size());
    frame->bytes = read->header.DataUsed < filled ? read->header.DataUsed : filled;
    frame->data.swap(read->buffer);
  }
  m_spareReads.push_back(std::move(read));
  return status;
}

NTSTATUS CameraDevice::DroppedFrames(KSPROPERTY_DROPPEDFRAMES_CURRENT_S* frames) {
  if (!frames) return STATUS_INVALID_PARAMETER;
  *frames = {};
  return GetStreamProperty(PROPSETID_VIDCAP_DROPPEDFRAMES, KSPROPERTY_DROPPEDFRAMES_CURRENT, frames,
                           sizeof *frames);
}

}  // namespace streamclass
