// The application's read requests: queued in order, filled one at a time by the pump, cancelled only when
// the pump is not filling them. Completions run outside the queue's lock, and so do the wake-ups: a waiter
// is woken only when one is waiting and no wake-up is already on its way to it.
#include <algorithm>

#include "platform/kernel/brief_lock.h"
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
  bool wake = false;
  {
    std::unique_lock<std::mutex> lock = kernel::LockBriefly(m_lock);
    refusal = m_refusal;
    if (NT_SUCCESS(refusal)) {
      header->DataUsed = 0;
      m_requests.push_back(srb);
      wake = WakeNeeded();
    }
  }
  if (!NT_SUCCESS(refusal)) {
    CompleteStreamRequest(srb, refusal);
    return;
  }
  if (wake) m_changes.notify_all();
}

// Every pass through the wait counts the waiter anew and clears the wake-up sent: a change that comes while
// it waits again wakes it again. The change count is read under the lock, where changes move it, so a change
// after the read moves it away from what the wait compares with and the wait cannot miss it.
template <typename Predicate>
void ReadQueue::Wait(std::unique_lock<std::mutex>& lock, Predicate ready) {
  while (!ready()) {
    ++m_waiters;
    m_wakeSent = false;
    const ULONG seen = m_changes.load(std::memory_order_relaxed);
    lock.unlock();
    m_changes.wait(seen);
    lock.lock();
    --m_waiters;
  }
}

bool ReadQueue::WakeNeeded() {
  if (m_waiters == 0 || m_wakeSent) return false;
  m_wakeSent = true;  // every waiter counted now wakes with the notification that follows
  // Sequentially consistent, as the wait and its notification are: a waiter that announced itself after
  // the notification looked for one sees the new count.
  m_changes.fetch_add(1);
  return true;
}

void ReadQueue::NotifyWaiters(std::unique_lock<std::mutex>& lock) {
  const bool wake = WakeNeeded();
  lock.unlock();
  if (wake) m_changes.notify_all();
}

ULONG ReadQueue::Epoch() { return m_epoch.load(std::memory_order_acquire); }

void ReadQueue::Wake() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_epoch.fetch_add(1, std::memory_order_release);
  NotifyWaiters(lock);
}

PHW_STREAM_REQUEST_BLOCK ReadQueue::TakeHeadLocked(ULONG epoch) {
  // The epoch only moves under the lock, so a relaxed load inside it sees the latest move.
  if (m_epoch.load(std::memory_order_relaxed) != epoch || m_requests.empty()) return nullptr;
  m_inUse = m_requests.front();
  return m_inUse;
}

PHW_STREAM_REQUEST_BLOCK ReadQueue::TryHead(ULONG epoch) {
  std::unique_lock<std::mutex> lock = kernel::LockBriefly(m_lock);
  return TakeHeadLocked(epoch);
}

PHW_STREAM_REQUEST_BLOCK ReadQueue::WaitHead(ULONG epoch) {
  std::unique_lock<std::mutex> lock = kernel::LockBriefly(m_lock);
  auto moved = [&] { return m_epoch.load(std::memory_order_relaxed) != epoch; };
  Wait(lock, [&] { return moved() || !m_requests.empty(); });
  return TakeHeadLocked(epoch);
}

void ReadQueue::Release(PHW_STREAM_REQUEST_BLOCK srb) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (m_inUse == srb) m_inUse = nullptr;
  NotifyWaiters(lock);
}

void ReadQueue::Take(PHW_STREAM_REQUEST_BLOCK srb) {
  std::unique_lock<std::mutex> lock = kernel::LockBriefly(m_lock);
  // The request in use is the head: erased from the front without a search.
  if (!m_requests.empty() && m_requests.front() == srb)
    m_requests.pop_front();
  else
    std::erase(m_requests, srb);
  if (m_inUse == srb) m_inUse = nullptr;
  NotifyWaiters(lock);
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
