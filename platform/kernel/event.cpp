// Kernel events over one process-wide mutex and condition variable. Events are few and waits are rare,
// so a shared condition keeps KEVENT plain enough to sit in pool memory without a destructor.
#include "platform/kernel/event.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::mutex& EventLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

std::condition_variable& EventChanged() {
  static std::condition_variable* changed = new std::condition_variable;
  return *changed;
}

// Relative duration of a kernel timeout (100 ns units; negative relative, positive treated alike).
std::chrono::nanoseconds Duration(const LARGE_INTEGER& value) {
  LONGLONG ticks = value.QuadPart < 0 ? -value.QuadPart : value.QuadPart;
  return std::chrono::nanoseconds(ticks * 100);
}

bool TakeSignal(PKEVENT event) {
  if (event->Signaled.load() == 0) return false;
  if (event->Type == SynchronizationEvent) event->Signaled.store(0);
  return true;
}

}  // namespace

void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state) {
  event->Type = type;
  event->Signaled.store(state ? 1 : 0);
}

LONG KeSetEvent(PKEVENT event, KPRIORITY, BOOLEAN) {
  LONG previous;
  {
    std::lock_guard<std::mutex> guard(EventLock());
    previous = event->Signaled.exchange(1);
  }
  EventChanged().notify_all();
  return previous;
}

LONG KeResetEvent(PKEVENT event) {
  std::lock_guard<std::mutex> guard(EventLock());
  return event->Signaled.exchange(0);
}

void KeClearEvent(PKEVENT event) { KeResetEvent(event); }

LONG KeReadStateEvent(PKEVENT event) { return event->Signaled.load(); }

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout) {
  auto* event = static_cast<PKEVENT>(object);
  std::unique_lock<std::mutex> guard(EventLock());
  if (!timeout) {
    EventChanged().wait(guard, [&] { return TakeSignal(event); });
    return STATUS_SUCCESS;
  }
  bool signalled = EventChanged().wait_for(guard, Duration(*timeout), [&] { return TakeSignal(event); });
  return signalled ? STATUS_SUCCESS : STATUS_TIMEOUT;
}

namespace {
std::atomic<bool> g_skipDelays{false};
}  // namespace

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval) {
  if (interval && !g_skipDelays.load(std::memory_order_relaxed))
    std::this_thread::sleep_for(Duration(*interval));
  return STATUS_SUCCESS;
}

namespace kernel_time {
void SkipDelays(bool skip) { g_skipDelays.store(skip, std::memory_order_relaxed); }
}  // namespace kernel_time
