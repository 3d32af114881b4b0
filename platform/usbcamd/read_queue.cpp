// The application's read requests: queued in order, filled one at a time by the pump, cancelled only when
// the pump is not filling them. Completions run outside the queue's lock.
#include <algorithm>

#include "platform/streamclass/streamclass.h"
#include "platform/usbcamd/library_stream.h"

namespace usbcamd {

namespace {

KSSTREAM_HEADER* HeaderOf(PHW_STREAM_REQUEST_BLOCK srb) {
  return static_cast<KSSTREAM_HEADER*>(srb->CommandData.DataBufferArray);
}

}  // namespace

void CompleteStreamRequest(PHW_STREAM_REQUEST_BLOCK srb, NTSTATUS status, ULONG bytes) {
  srb->Status = status;
  srb->ActualBytesTransferred = bytes;
  if ((srb->Command == SRB_READ_DATA || srb->Command == SRB_WRITE_DATA) && HeaderOf(srb))
    HeaderOf(srb)->DataUsed = bytes;
  StreamClassStreamNotification(StreamRequestComplete, srb->StreamObject, srb);
}

void ReadQueue::Add(PHW_STREAM_REQUEST_BLOCK srb) {
  KSSTREAM_HEADER* header = HeaderOf(srb);
  if (srb->NumberOfBuffers < 1 || !header || !header->Data || header->FrameExtent == 0) {
    CompleteStreamRequest(srb, STATUS_INVALID_PARAMETER);
    return;
  }
  NTSTATUS refusal;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    refusal = m_refusal;
    if (NT_SUCCESS(refusal)) {
      header->DataUsed = 0;
      m_requests.push_back(srb);
      m_changed.notify_all();
      return;
    }
  }
  CompleteStreamRequest(srb, refusal);
}

ULONG ReadQueue::Epoch() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_epoch;
}

void ReadQueue::Wake() {
  std::lock_guard<std::mutex> guard(m_lock);
  ++m_epoch;
  m_changed.notify_all();
}

PHW_STREAM_REQUEST_BLOCK ReadQueue::WaitHead(ULONG epoch) {
  std::unique_lock<std::mutex> lock(m_lock);
  m_changed.wait(lock, [&] { return m_epoch != epoch || !m_requests.empty(); });
  if (m_epoch != epoch) return nullptr;
  m_inUse = m_requests.front();
  return m_inUse;
}

void ReadQueue::Release(PHW_STREAM_REQUEST_BLOCK srb) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_inUse == srb) m_inUse = nullptr;
  m_changed.notify_all();
}

void ReadQueue::Complete(PHW_STREAM_REQUEST_BLOCK srb, ULONG bytes) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    std::erase(m_requests, srb);
    if (m_inUse == srb) m_inUse = nullptr;
    m_changed.notify_all();
  }
  CompleteStreamRequest(srb, STATUS_SUCCESS, bytes);
}

void ReadQueue::WaitNotInUse(std::unique_lock<std::mutex>& lock, PHW_STREAM_REQUEST_BLOCK srb) {
  m_changed.wait(lock, [&] { return m_inUse != srb; });
}

bool ReadQueue::Cancel(PHW_STREAM_REQUEST_BLOCK srb, NTSTATUS status) {
  {
    std::unique_lock<std::mutex> lock(m_lock);
    WaitNotInUse(lock, srb);
    auto found = std::find(m_requests.begin(), m_requests.end(), srb);
    if (found == m_requests.end()) return false;
    m_requests.erase(found);
  }
  CompleteStreamRequest(srb, status);
  return true;
}

void ReadQueue::CancelAll(NTSTATUS status) {
  std::deque<PHW_STREAM_REQUEST_BLOCK> ended;
  {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return m_inUse == nullptr; });
    ended.swap(m_requests);
  }
  for (PHW_STREAM_REQUEST_BLOCK srb : ended) CompleteStreamRequest(srb, status);
}

void ReadQueue::Refuse(NTSTATUS status) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_refusal = status;
}

size_t ReadQueue::Pending() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requests.size();
}

}  // namespace usbcamd
