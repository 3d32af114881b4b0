// Kernel events (notification and synchronization kinds) and the thread delay.
#pragma once

#include <atomic>

#include "platform/kernel/status.h"

enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };
enum KWAIT_REASON { Executive = 0, Suspended = 5 };
enum KPROCESSOR_MODE : CCHAR { KernelMode = 0, UserMode = 1 };

// Plain storage so that it may live in pool memory; all synchronisation is in event.cpp.
struct KEVENT {
  LONG Type;
  std::atomic<LONG> Signaled;
};
using PKEVENT = KEVENT*;

void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state);
// Returns the previous state.
LONG KeSetEvent(PKEVENT event, KPRIORITY increment, BOOLEAN wait);
LONG KeResetEvent(PKEVENT event);
void KeClearEvent(PKEVENT event);
LONG KeReadStateEvent(PKEVENT event);
// Timeout in 100 ns units: negative is relative, 0 polls, null waits without end.
// STATUS_SUCCESS when signalled (a synchronization event is reset by the wait), else STATUS_TIMEOUT.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                               PLARGE_INTEGER timeout);
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable, PLARGE_INTEGER interval);

// Host control for fuzzing: thread delays return at once (default: they wait). Thread-safe.
namespace kernel_time {
void SkipDelays(bool skip);
}
