// The library's registry helper: one value of a key opened by the driver.
#include "platform/usbcamd/usbcamd.h"

NTSTATUS USBCAMD_GetRegistryKeyValue(HANDLE handle, const WCHAR* keyNameString, ULONG keyNameStringLength,
                                     PVOID data, ULONG dataLength) {
  if (!keyNameString || keyNameStringLength < sizeof(WCHAR) || !data) return STATUS_INVALID_PARAMETER;
  // The name must be terminated within the length the caller gave.
  ULONG chars = keyNameStringLength / sizeof(WCHAR);
  if (keyNameString[chars - 1] != 0) return STATUS_INVALID_PARAMETER;
  return RegistryQueryValue(handle, keyNameString, data, dataLength, nullptr);
}
