// The four one-byte settings of the device's driver key, and the property sets chosen by one of them.
#include "driver/usb_vcap.h"

namespace {

// Reads the first data byte of a value into `field`; a value that cannot be read leaves the field as it was.
template <size_t N>
void ReadSettingByte(HANDLE key, const WCHAR (&name)[N], ULONG& field) {
  UCHAR byte = 0;
  if (NT_SUCCESS(USBCAMD_GetRegistryKeyValue(key, name, sizeof(name), &byte, 1))) field = byte;
}

}  // namespace

NTSTATUS ORVCAM_ReadRegistry(PDEVICE_OBJECT physicalDeviceObject, _ORVCAM_DEVICE_CONTEXT* context) {
  if (!context) return STATUS_INVALID_PARAMETER;
  HANDLE key = nullptr;
  NTSTATUS status =
      IoOpenDeviceRegistryKey(physicalDeviceObject, PLUGPLAY_REGKEY_DRIVER, STANDARD_RIGHTS_ALL, &key);
  if (!NT_SUCCESS(status)) return status;
  ReadSettingByte(key, u"UseBulkMode", context->ulUseBulkMode);
  ReadSettingByte(key, u"DisableRGBSupport", context->ulDisableRGBSupport);
  ReadSettingByte(key, u"DisableZoom", context->ulDisableZoom);
  ReadSettingByte(key, u"PropertySetsID", context->ulPropertySetsID);
  ZwClose(key);
  return status;
}

// The set list follows the registry as it is when the list is chosen, not only as it was at the device's
// initialisation: the settings of the camera last configured are read again just before.
const KSPROPERTY_SET* ORVCAM_GetDevicePropertySets(ULONG* pCount) {
  if (!ADAPTER_PropertySetListChosen())
    if (_ORVCAM_DEVICE_CONTEXT* context = g_pDeviceContext)
      ORVCAM_ReadRegistry(context->PhysicalDeviceObject, context);
  return ADAPTER_GetAdapterPropertyTable(pCount);
}
