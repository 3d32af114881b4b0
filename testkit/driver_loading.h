// Loading the driver for tests, benchmarks and fuzz targets, in the three lifetimes they need:
//   DriverReference (lib/camera/driver_load.h)
//                      the counted reference the library's cameras hold: a benchmark rig or one fuzz input
//                      holds one for its length, and the driver unloads after the last one
//   HoldDriverForProcess
//                      a reference never given back, for a process whose camera stays from input to input
//   OwnDriverLoad      a driver object of the caller's own, outside the count: a test loads it in its set-up
//                      and unloads it in its tear-down, between which every module's state is reset
#pragma once

#include "lib/camera/driver_load.h"
#include "platform/kernel/types.h"

namespace testkit {

using camera::DriverReference;

// Takes a reference for the rest of the process (the first call loads the driver); DriverEntry's status.
NTSTATUS HoldDriverForProcess();

class OwnDriverLoad {
 public:
  OwnDriverLoad() = default;
  ~OwnDriverLoad() { Unload(); }
  OwnDriverLoad(const OwnDriverLoad&) = delete;
  OwnDriverLoad& operator=(const OwnDriverLoad&) = delete;

  // Runs DriverEntry for this object, as the system loads the driver; its status.
  NTSTATUS Load();
  // Runs the unload routine DriverEntry installed, once; nothing when not loaded.
  void Unload();
  const DRIVER_OBJECT& Object() const { return m_driverObject; }

 private:
  DRIVER_OBJECT m_driverObject{};
};

}  // namespace testkit
