// The device property sets the driver offers: every set it serves, the two set lists, the choice of list by
// the registry value "PropertySetsID", and the table handed to the stream class.
#include "adapter/usbvc_adapter.h"

// All served sets, by index. Index 0 carries its GUID from here; InitAdapterPropertyTable fills the rest at
// load and nothing writes them afterwards.
KSPROPERTY_SET AdapterPropertyTable[8] = {{&PROPSETID_VENDOR_CONTROL, 0, nullptr, 0, nullptr}};
// Set list 0 (default): vendor, compression, video control, Hyundai, camera control 0, proc amp 0.
const LONG aPropertySetList0[7] = {0, 1, 2, 3, 4, 5, -1};
// Set list 1: vendor, compression, video control, camera control 1, proc amp 1.
const LONG aPropertySetList1[6] = {0, 1, 2, 6, 7, -1};
const LONG* const aPropertySetLists[2] = {aPropertySetList0, aPropertySetList1};
// Written on the first count, read by every later one; -1 until then.
LONG nAdapterPropertyCount = -1;
// Built by the first PropertyList, freed by an adapter's destructor.
KSPROPERTY_SET* CameraAdapter::m_pAdapterPropertyTable = nullptr;
// Set with the choice of list 0; read by the camera-control dispatch.
LONG CameraAdapter::m_bHEIISP = 0;

namespace {
// The list chosen on the first count; the table is built from it.
const LONG* s_pChosenPropertySetList = nullptr;

KSPROPERTY_SET ServedSet(const GUID* set, ULONG count, const KSPROPERTY_ITEM* items) {
  return KSPROPERTY_SET{set, count, items, 0, nullptr};
}
}  // namespace

void InitAdapterPropertyTable() {
  AdapterPropertyTable[0].PropertiesCount = OrvCamControl::NumProperties();
  AdapterPropertyTable[0].PropertyItem = OrvCamControl::PropertyList();
  AdapterPropertyTable[1] = ServedSet(&PROPSETID_VIDCAP_VIDEOCOMPRESSION, VideoCompression::NumProperties(),
                                      VideoCompression::PropertyList());
  AdapterPropertyTable[2] =
      ServedSet(&PROPSETID_VIDCAP_VIDEOCONTROL, VideoControl::NumProperties(), VideoControl::PropertyList());
  AdapterPropertyTable[3] = ServedSet(&PROPSETID_HEI_CONTROL, HyundaiCamControl::NumProperties(),
                                      HyundaiCamControl::PropertyList());
  AdapterPropertyTable[4] =
      ServedSet(&PROPSETID_CAMERACONTROL_0, CameraControl::NumProperties(), CameraControl::PropertyList());
  AdapterPropertyTable[5] =
      ServedSet(&PROPSETID_PROCAMP_0, VideoProcAmp::NumProperties(), VideoProcAmp::PropertyList());
  AdapterPropertyTable[6] =
      ServedSet(&PROPSETID_CAMERACONTROL_1, CameraControl::NumProperties(), CameraControl::PropertyList());
  AdapterPropertyTable[7] =
      ServedSet(&PROPSETID_PROCAMP_1, VideoProcAmp::NumProperties(), VideoProcAmp::PropertyList());
}

bool ADAPTER_PropertySetListChosen() { return nAdapterPropertyCount != -1; }

// The list is chosen once, by the "PropertySetsID" setting of the camera last configured (the driver reads
// its registry again just before); a value of 2 or more counts as 0. Without a configured camera the
// default list is taken.
ULONG CameraAdapter::NumProperties() {
  if (nAdapterPropertyCount != -1) return static_cast<ULONG>(nAdapterPropertyCount);
  ULONG listIndex = 0;
  if (_ORVCAM_DEVICE_CONTEXT* context = g_pDeviceContext) {
    if (context->ulPropertySetsID >= 2) context->ulPropertySetsID = 0;
    listIndex = context->ulPropertySetsID;
  }
  s_pChosenPropertySetList = aPropertySetLists[listIndex];
  if (s_pChosenPropertySetList == aPropertySetList0) m_bHEIISP = 1;
  LONG count = 0;
  while (s_pChosenPropertySetList[count] != -1) ++count;
  nAdapterPropertyCount = count;
  return static_cast<ULONG>(count);
}

const KSPROPERTY_SET* CameraAdapter::PropertyList() {
  if (m_pAdapterPropertyTable) return m_pAdapterPropertyTable;
  const ULONG count = NumProperties();
  auto* table = static_cast<KSPROPERTY_SET*>(
      ExAllocatePoolWithTag(NonPagedPool, count * sizeof(KSPROPERTY_SET), POOL_TAG_WDM));
  if (!table) return nullptr;
  for (ULONG i = 0; i < count; ++i) table[i] = AdapterPropertyTable[s_pChosenPropertySetList[i]];
  m_pAdapterPropertyTable = table;
  return table;
}

void ResetAdapterPropertyTable() {
  if (CameraAdapter::m_pAdapterPropertyTable) ExFreePool(CameraAdapter::m_pAdapterPropertyTable);
  CameraAdapter::m_pAdapterPropertyTable = nullptr;
  CameraAdapter::m_bHEIISP = 0;
  nAdapterPropertyCount = -1;
  s_pChosenPropertySetList = nullptr;
}

const KSPROPERTY_SET* ADAPTER_GetAdapterPropertyTable(ULONG* pCount) {
  const ULONG count = CameraAdapter::NumProperties();
  if (pCount) *pCount = count;
  return CameraAdapter::PropertyList();
}
