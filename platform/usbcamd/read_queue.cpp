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
      NotifyWaiters();
      return;
    }
  }
  CompleteStreamRequest(srb, refusal);
}

template <typename Predicate>
void ReadQueue::Wait(std::unique_lock<std::mutex>& lock, Predicate ready) {
  ++m_waiters;
  m_changed.wait(lock, ready);
  --m_waiters;
}

void ReadQueue::NotifyWaiters() {
  if (m_waiters > 0) m_changed.notify_all();
}

ULONG ReadQueue::Epoch() { return m_epoch.load(std::memory_order_acquire); }

void ReadQueue::Wake() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_epoch.fetch_add(1, std::memory_order_release);
  NotifyWaiters();
}

PHW_STREAM_REQUEST_BLOCK ReadQueue::WaitHead(ULONG epoch) {
  std::unique_lock<std::mutex> lock(m_lock);
  // The epoch only moves under the lock, so a relaxed load inside it sees the latest move.
  auto moved = [&] { return m_epoch.load(std::memory_order_relaxed) != epoch; };
  if (m_requests.empty() && !moved()) Wait(lock, [&] { return moved() || !m_requests.empty(); });
  if (moved()) return nullptr;
  m_inUse = m_requests.front();
  return m_inUse;
}

void ReadQueue::Release(PHW_STREAM_REQUEST_BLOCK srb) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_inUse == srb) m_inUse = nullptr;
  NotifyWaiters();
}

void ReadQueue::Complete(PHW_STREAM_REQUEST_BLOCK srb, ULONG bytes) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The request in use is the head: erased from the front without a search.
    if (!m_requests.empty() && m_requests.front() == srb)
      m_requests.pop_front();
    else
      std::erase(m_requests, srb);
    if (m_inUse == srb) m_inUse = nullptr;
    NotifyWaiters();
  }
  CompleteStreamRequest(srb, STATUS_SUCCESS, bytes);
}

void ReadQueue::WaitNotInUse(std::unique_lock<std::mutex>& lock, PHW_STREAM_REQUEST_BLOCK srb) {
  if (m_inUse != srb) return;
  Wait(lock, [&] { return m_inUse != srb; });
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
    if (m_inUse != nullptr) Wait(lock, [&] { return m_inUse == nullptr; });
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
