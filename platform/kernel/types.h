// Platform integer and pointer types with the widths the driver was written against.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/orvcam/guid.h"

using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using CHAR = char;
using CCHAR = char;
using SHORT = std::int16_t;
using BOOLEAN = std::uint8_t;
using BOOL = std::int32_t;
using NTSTATUS = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using SIZE_T = std::size_t;
using ULONG_PTR = std::uintptr_t;
using WCHAR = char16_t;
using KPRIORITY = LONG;
using PVOID = void*;
using HANDLE = void*;
using PUCHAR = UCHAR*;
using PULONG = ULONG*;
using PLONG = LONG*;
using PWCHAR = WCHAR*;

constexpr BOOLEAN TRUE = 1;
constexpr BOOLEAN FALSE = 0;

union LARGE_INTEGER {
  struct {
    ULONG LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

inline bool IsEqualGUID(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }

struct LIST_ENTRY {
  LIST_ENTRY* Flink;
  LIST_ENTRY* Blink;
};

struct DEVICE_OBJECT;
struct IRP;
// The one dispatch routine of a device object: it handles every request sent to the device and completes it.
using PDRIVER_DISPATCH = NTSTATUS (*)(DEVICE_OBJECT* device, IRP* irp);

// Stand-in for a kernel device object: the host gives each device one; the driver only passes it on or
// sends requests to it.
struct DEVICE_OBJECT {
  ULONG Id;
  PVOID Context;  // owner-defined (the camera class library stand-in keeps its device here)
  PDRIVER_DISPATCH Dispatch = nullptr;  // installed by the device's owner; null refuses every request
};
using PDEVICE_OBJECT = DEVICE_OBJECT*;

struct DRIVER_OBJECT;
using PDRIVER_UNLOAD = void (*)(DRIVER_OBJECT* driverObject);

struct DRIVER_OBJECT {
  PVOID DriverExtension;
  PDRIVER_UNLOAD DriverUnload = nullptr;  // set by the driver at its entry; called once when it unloads
};
using PDRIVER_OBJECT = DRIVER_OBJECT*;

// Unloads a driver as the system does once its last device has gone: calls its unload routine, once.
inline void UnloadDriverObject(PDRIVER_OBJECT driverObject) {
  if (!driverObject || !driverObject->DriverUnload) return;
  PDRIVER_UNLOAD unload = driverObject->DriverUnload;
  driverObject->DriverUnload = nullptr;
  unload(driverObject);
}

struct UNICODE_STRING {
  USHORT Length;
  USHORT MaximumLength;
  PWCHAR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
