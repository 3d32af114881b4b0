// One worker thread serves the delayed work queue, as the system worker thread did. It starts with the
// first item and lasts as long as the process: a process may end while cameras still queue items, so the
// worker is never destroyed under them.
#include "platform/kernel/work_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/kernel/trace.h"

namespace {

class Worker {
 public:
  ~Worker() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

  void Queue(PWORK_QUEUE_ITEM item) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
      m_items.push_back(item);
    }
    m_changed.notify_all();
  }

  void WaitIdle() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return m_items.empty() && !m_busy; });
  }

  bool OnWorker() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
      m_changed.wait(guard, [this] { return m_stopping || !m_items.empty(); });
      if (m_items.empty()) return;
      PWORK_QUEUE_ITEM item = m_items.front();
      m_items.pop_front();
      m_busy = true;
      guard.unlock();
      item->WorkerRoutine(item->Parameter);  // may free the item
      guard.lock();
      m_busy = false;
      m_changed.notify_all();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<PWORK_QUEUE_ITEM> m_items;
  bool m_busy = false;
  bool m_stopping = false;
  std::thread m_thread;
};

Worker& TheWorker() {
  static auto* worker = new Worker;
  return *worker;
}

}  // namespace

void ExQueueWorkItem(PWORK_QUEUE_ITEM item, WORK_QUEUE_TYPE) {
  // An item without a routine would stop the worker thread; it is refused and nothing runs.
  if (!item || !item->WorkerRoutine) {
    ORV_TRACE_ERROR(kKernel, "work item %p not queued: %s", static_cast<void*>(item),
                    item ? "it has no routine" : "no item");
    return;
  }
  TheWorker().Queue(item);
}

namespace workqueue {
void WaitIdle() { TheWorker().WaitIdle(); }
bool OnWorkerThread() { return TheWorker().OnWorker(); }
}  // namespace workqueue
