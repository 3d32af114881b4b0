// The driver loaded for the rest of a process, or for a caller's own driver object.
#include "testkit/driver_loading.h"

namespace testkit {

NTSTATUS HoldDriverForProcess() {
  static DriverReference* const held = new DriverReference;  // never given back
  static const NTSTATUS status = held->Acquire();
  return status;
}

NTSTATUS OwnDriverLoad::Load() { return camera::EnterDriver(&m_driverObject); }

void OwnDriverLoad::Unload() { UnloadDriverObject(&m_driverObject); }

}  // namespace testkit
