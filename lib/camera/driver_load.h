// The driver loaded while anyone holds a reference to it: the first reference runs DriverEntry, the last one
// given back runs the driver's unload routine, as the system loads a driver for its first device and unloads
// it after its last one has gone. A program, a plugin or a test may open and close cameras any number of
// times: nothing waits for the process to end, and a later open loads the driver again.
//
// Thread-safe: references may be taken and given back from any thread. Loading and unloading run under one
// lock, so a reference taken while the last one is being given back waits for the unload and then loads the
// driver again.
#pragma once

#include "platform/kernel/types.h"

namespace camera {

// A counted reference to the loaded driver (RAII). Holds nothing until Acquire succeeds; gives its reference
// back when released, moved from or destroyed. Not shared between threads: each user holds its own.
class DriverReference {
 public:
  DriverReference() = default;
  ~DriverReference() { Release(); }
  DriverReference(DriverReference&& other) noexcept;
  DriverReference& operator=(DriverReference&& other) noexcept;
  DriverReference(const DriverReference&) = delete;
  DriverReference& operator=(const DriverReference&) = delete;

  // Takes a reference, loading the driver when no one holds one. Returns DriverEntry's failure (and holds
  // nothing) when the load fails; STATUS_SUCCESS when this object already holds a reference.
  NTSTATUS Acquire();
  // Gives the reference back, unloading the driver when it was the last one; nothing when none is held.
  void Release();
  bool Held() const { return m_held; }

 private:
  bool m_held = false;
};

// Runs DriverEntry for a driver object of the caller's own, with the driver's registry path. For callers that
// load and unload the driver themselves (tests that load it per case); every other user holds a
// DriverReference.
NTSTATUS EnterDriver(DRIVER_OBJECT* driverObject);

// The references held now, and whether the driver is loaded (for tests and diagnostics).
ULONG DriverReferenceCount();
bool DriverLoaded();

}  // namespace camera
