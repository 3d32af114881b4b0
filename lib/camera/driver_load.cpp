// The reference count in front of DriverEntry and the driver's unload routine.
#include "driver_load.h"

#include <mutex>
#include <utility>

#include "driver/usb_vcap.h"
#include "platform/kernel/trace.h"

namespace camera {
namespace {

// The one driver object of the process and the references to it. The lock is held across DriverEntry and
// the unload routine, which call nothing that takes a reference.
class DriverLoader {
 public:
  NTSTATUS AddReference() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_references == 0) {
      const NTSTATUS status = EnterDriver(&m_driverObject);
      if (!NT_SUCCESS(status)) {
        ORV_TRACE_ERROR(kDriver, "loading the driver: DriverEntry failed with %s", NtStatusName(status));
        UnloadDriverObject(&m_driverObject);  // whatever the entry set up before it failed
        return status;
      }
    }
    ++m_references;
    return STATUS_SUCCESS;
  }

  void DropReference() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_references == 0) return;
    if (--m_references == 0) UnloadDriverObject(&m_driverObject);
  }

  ULONG References() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_references;
  }

 private:
  std::mutex m_lock;
  DRIVER_OBJECT m_driverObject{};
  ULONG m_references = 0;
};

// Made on first use and never destroyed, so a reference given back while the process ends finds it whole.
DriverLoader& TheLoader() {
  static DriverLoader* loader = new DriverLoader;
  return *loader;
}

}  // namespace

NTSTATUS EnterDriver(DRIVER_OBJECT* driverObject) {
  static WCHAR path[] = u"orvcam";
  UNICODE_STRING registryPath{sizeof(path) - sizeof(WCHAR), sizeof(path), path};
  return DriverEntry(driverObject, &registryPath);
}

DriverReference::DriverReference(DriverReference&& other) noexcept
    : m_held(std::exchange(other.m_held, false)) {}

DriverReference& DriverReference::operator=(DriverReference&& other) noexcept {
  if (this != &other) {
    Release();
    m_held = std::exchange(other.m_held, false);
  }
  return *this;
}

NTSTATUS DriverReference::Acquire() {
  if (m_held) return STATUS_SUCCESS;
  const NTSTATUS status = TheLoader().AddReference();
  m_held = NT_SUCCESS(status);
  return status;
}

void DriverReference::Release() {
  if (!std::exchange(m_held, false)) return;
  TheLoader().DropReference();
}

ULONG DriverReferenceCount() { return TheLoader().References(); }

bool DriverLoaded() { return DriverReferenceCount() != 0; }

}  // namespace camera
