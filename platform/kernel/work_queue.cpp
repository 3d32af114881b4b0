// One worker thread serves the delayed work queue, as the system worker thread did. It starts with the
// first item and is joined when the process exits.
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
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void Queue(PWORK_QUEUE_ITEM item) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
      items_.push_back(item);
    }
    changed_.notify_all();
  }

  void WaitIdle() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return items_.empty() && !busy_; });
  }

  bool OnWorker() {
    std::lock_guard<std::mutex> guard(lock_);
    return thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      changed_.wait(guard, [this] { return stopping_ || !items_.empty(); });
      if (items_.empty()) return;
      PWORK_QUEUE_ITEM item = items_.front();
      items_.pop_front();
      busy_ = true;
      guard.unlock();
      item->WorkerRoutine(item->Parameter);  // may free the item
      guard.lock();
      busy_ = false;
      changed_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<PWORK_QUEUE_ITEM> items_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

Worker& TheWorker() {
  static Worker worker;
  return worker;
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
