// The driver loaded once per benchmark process, as the system loads it: DriverEntry's status.
#pragma once

#include "driver/usb_vcap.h"

namespace bench {

inline NTSTATUS LoadDriver() {
  static DRIVER_OBJECT driverObject{};
  static WCHAR path[] = u"orvcam";
  static UNICODE_STRING registryPath{sizeof(path) - sizeof(WCHAR), sizeof(path), path};
  static NTSTATUS status = DriverEntry(&driverObject, &registryPath);
  return status;
}

}  // namespace bench
