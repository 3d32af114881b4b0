// Taking a mutex that other threads hold only for a few instructions at a time (a queue's push or pop): a
// bounded number of tries, with a processor pause between them, before blocking. Two threads that meet on
// such a lock then pass without the sleep and wake-up a blocked taking costs; the bound keeps a lock held
// longer (or a holder descheduled) from being spun on.
#pragma once

#include <mutex>

namespace kernel {

// About a microsecond of tries at most: longer than the holders' critical sections, far shorter than a
// sleep and wake-up through the kernel.
constexpr int kBriefLockTries = 64;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

inline std::unique_lock<std::mutex> LockBriefly(std::mutex& mutex) {
  for (int i = 0; i < kBriefLockTries; ++i) {
    if (mutex.try_lock()) return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
    CpuRelax();
  }
  return std::unique_lock<std::mutex>(mutex);
}

}  // namespace kernel
