// The device's driver registry key: values a host or test sets per device, read as the driver reads them.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/status.h"

constexpr ULONG PLUGPLAY_REGKEY_DEVICE = 1;
constexpr ULONG PLUGPLAY_REGKEY_DRIVER = 2;
constexpr ULONG STANDARD_RIGHTS_ALL = 0x001F0000;

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT device, ULONG keyType, ULONG access, HANDLE* key);
NTSTATUS ZwClose(HANDLE handle);

// Reads a value's data into `data` (at most `length` bytes; the rest of a longer value is not copied).
// `name` is NUL-terminated. Stores the value's full size through `size` when non-null.
// STATUS_OBJECT_NAME_NOT_FOUND when absent, STATUS_INVALID_PARAMETER for a bad handle.
NTSTATUS RegistryQueryValue(HANDLE key, const WCHAR* name, PVOID data, ULONG length, ULONG* size);

namespace registry {
void SetValue(PDEVICE_OBJECT device, const std::u16string& name, const std::vector<UCHAR>& data);
void SetDword(PDEVICE_OBJECT device, const std::u16string& name, ULONG value);
void Clear(PDEVICE_OBJECT device);
// Forgets every device's values and open failures (between tests: a new device may reuse an address).
void ClearAll();
// Makes the next opens of this device's key fail (true) or succeed again (false).
void FailOpen(PDEVICE_OBJECT device, bool fail);
// Keys opened and not yet closed, for leak checks.
SIZE_T OpenKeys();
}  // namespace registry
