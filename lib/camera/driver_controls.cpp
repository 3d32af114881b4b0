// The driver's property items as controls. The driver reports its sets and item tables at arrival; this file
// names them, knows where each record keeps its value, and reads and writes one as a number.
#include "driver_controls.h"

#include <cstring>

#include "include/orvcam/properties.h"
#include "platform/ks/ks_vidcap.h"

namespace camera {
namespace {

// Pairs a property set with the short name shown for it and the offset at which most of its items
// keep their value. ValueOffset overrides that offset for the items whose record is laid out
// differently.
struct SetName {
  const GUID* set;
  const char* name;
  // Counted from the start of the whole record, property header included, because requests carry
  // header and data in one buffer.
  ULONG valueOffset;
};

// Offsets come from the record structures, so they follow the layout the driver is compiled with.
// Both procamp sets and both camera sets share a name on purpose: they differ only by GUID, which
// is what FindSet compares.
const SetName kSets[] = {
    {&PROPSETID_VENDOR_CONTROL, "vendor", ORVCAM_PROPERTY_VALUE_OFFSET},
    {&PROPSETID_PROCAMP_0, "procamp", offsetof(KSPROPERTY_VIDEOPROCAMP_S, Value)},
    {&PROPSETID_PROCAMP_1, "procamp", offsetof(KSPROPERTY_VIDEOPROCAMP_S, Value)},
    {&PROPSETID_CAMERACONTROL_0, "camera", offsetof(KSPROPERTY_CAMERACONTROL_S, Value)},
    {&PROPSETID_CAMERACONTROL_1, "camera", offsetof(KSPROPERTY_CAMERACONTROL_S, Value)},
    {&PROPSETID_VIDCAP_VIDEOCONTROL, "videocontrol", offsetof(KSPROPERTY_VIDEOCONTROL_MODE_S, Mode)},
    {&PROPSETID_VIDCAP_VIDEOCOMPRESSION, "compression", offsetof(KSPROPERTY_VIDEOCOMPRESSION_S, Value)},
    {&PROPSETID_HEI_CONTROL, "hei", sizeof(KSPROPERTY)},
};

// The name of one item, keyed by set and id together, since ids are only unique within their set.
struct NamedItem {
  const GUID* set;
  ULONG id;
  const char* name;
};

// An item missing here is still listed, under a numbered name from ItemName. Names can repeat, as
// "brightness" does in both procamp sets, so a control is identified by its ControlId and not by
// its name.
const NamedItem kItems[] = {
    {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_VERSION, "version"},
    {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_VIDEOFORMAT, "video-format"},
    {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_TRANSFER_INTERFACE, "transfer-interface"},
    {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_INTEGRATION, "integration"},
    {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_RESETLEVEL, "reset-level"},
    {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_REDGAIN, "red-gain"},
    {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_GREENGAIN, "green-gain"},
    {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_BLUEGAIN, "blue-gain"},
    {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_COMPRESSION, "compression"},
    {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_SENSOR_REGISTER, "sensor-register"},
    {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_MAX_RESOLUTION, "max-resolution"},
    {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_SNAPSHOT_MODE, "snapshot-mode"},
    {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_SNAPSHOT, "snapshot"},
    {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_AUX_SELECT, "aux-select"},
    {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_DEVICE_INFO, "device-info"},
    {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_STREAM_FLAG, "stream-flag"},
    {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_VENDOR_REQUEST, "vendor-request"},
    {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_DEVICE_DESCRIPTOR, "device-descriptor"},
    {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_CONFIG_DESCRIPTOR, "config-descriptor"},
    {&PROPSETID_PROCAMP_0, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, "brightness"},
    {&PROPSETID_PROCAMP_1, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, "brightness"},
    {&PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_PAN, "pan"},
    {&PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_TILT, "tilt"},
    {&PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_ZOOM, "zoom"},
    {&PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_EXPOSURE, "exposure"},
    {&PROPSETID_CAMERACONTROL_0, CAMERACONTROL_EXPOSURE_SEL1, "exposure-sel1"},
    {&PROPSETID_CAMERACONTROL_0, CAMERACONTROL_EXPOSURE_SEL2, "exposure-sel2"},
    {&PROPSETID_CAMERACONTROL_1, KSPROPERTY_CAMERACONTROL_PAN, "pan"},
    {&PROPSETID_CAMERACONTROL_1, KSPROPERTY_CAMERACONTROL_TILT, "tilt"},
    {&PROPSETID_CAMERACONTROL_1, KSPROPERTY_CAMERACONTROL_ZOOM, "zoom"},
    {&PROPSETID_CAMERACONTROL_1, KSPROPERTY_CAMERACONTROL_EXPOSURE, "exposure"},
    {&PROPSETID_CAMERACONTROL_1, CAMERACONTROL_EXPOSURE_SEL1, "exposure-sel1"},
    {&PROPSETID_CAMERACONTROL_1, CAMERACONTROL_EXPOSURE_SEL2, "exposure-sel2"},
    {&PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_CAPS, "video-control-caps"},
    {&PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_FRAME_RATES, "frame-rates"},
    {&PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_MODE, "video-control-mode"},
    {&PROPSETID_VIDCAP_VIDEOCOMPRESSION, KSPROPERTY_VIDEOCOMPRESSION_GETINFO, "compression-info"},
    {&PROPSETID_VIDCAP_VIDEOCOMPRESSION, KSPROPERTY_VIDEOCOMPRESSION_QUALITY, "compression-quality"},
};

// Compares GUID contents rather than pointers, as the driver's tables may hold their own copies.
// Null means an unknown set, for which Describe falls back to defaults.
const SetName* FindSet(const GUID& set) {
  for (const SetName& entry : kSets)
    if (IsEqualGUID(*entry.set, set)) return &entry;
  return nullptr;
}

// Falls back to the set name and the number: item 3 of the "hei" set, which has no entries in
// kItems, becomes "hei-3".
std::string ItemName(const GUID& set, ULONG id, const char* setName) {
  for (const NamedItem& entry : kItems)
    if (IsEqualGUID(*entry.set, set) && entry.id == id) return entry.name;
  return std::string(setName) + "-" + std::to_string(id);
}

// Tells the items whose data is a block of bytes rather than one number. Describe marks them as
// not numeric; their content is available through the `bytes` output of ReadControl.
bool IsRecordItem(const GUID& set, ULONG id) {
  if (IsEqualGUID(set, PROPSETID_VIDCAP_VIDEOCONTROL)) return id == KSPROPERTY_VIDEOCONTROL_FRAME_RATES;
  return IsEqualGUID(set, PROPSETID_VENDOR_CONTROL) &&
         (id == ORVCAM_PROPERTY_VENDOR_REQUEST || id == ORVCAM_PROPERTY_DEVICE_DESCRIPTOR ||
          id == ORVCAM_PROPERTY_CONFIG_DESCRIPTOR);
}

// Picks the offset for items that use another structure than the rest of their set. For the
// compression info, the set's usual offset would land on an earlier field than DefaultQuality.
ULONG ValueOffset(const GUID& set, ULONG id, ULONG setOffset) {
  if (IsEqualGUID(set, PROPSETID_VIDCAP_VIDEOCONTROL) && id == KSPROPERTY_VIDEOCONTROL_CAPS)
    return offsetof(KSPROPERTY_VIDEOCONTROL_CAPS_S, VideoControlCaps);
  if (IsEqualGUID(set, PROPSETID_VIDCAP_VIDEOCOMPRESSION) && id == KSPROPERTY_VIDEOCOMPRESSION_GETINFO)
    return offsetof(KSPROPERTY_VIDEOCOMPRESSION_GETINFO_S, DefaultQuality);
  return setOffset;
}

// The record a request carries: at least the item's minimum data size and room for the value.
std::vector<UCHAR> RecordFor(const DriverControl& control) {
  // Takes the larger of the two minimums the item states, since the one buffer serves as both
  // property and data.
  ULONG size =
      control.item->MinData > control.item->MinProperty ? control.item->MinData : control.item->MinProperty;
  // Guards the copies in ReadControl and WriteControl, which touch four bytes at valueOffset
  // without a check of their own. With minimums of 24 and 4 and a value at offset 24, the size
  // grows from 24 to 28.
  if (size < control.valueOffset + sizeof(LONG)) size = control.valueOffset + sizeof(LONG);
  return std::vector<UCHAR>(size, 0);
}

// Returns the first members list that is, or is not, flagged as the default. Lists without a
// members pointer are skipped, so callers may dereference Members of a non-null result.
const KSPROPERTY_MEMBERSLIST* MembersOfKind(const KSPROPERTY_ITEM& item, bool wantDefault) {
  const KSPROPERTY_VALUES* values = item.Values;
  if (!values) return nullptr;
  for (ULONG i = 0; i < values->MembersListCount; ++i) {
    const KSPROPERTY_MEMBERSLIST& list = values->MembersList[i];
    const bool isDefault = (list.MembersHeader.Flags & KSPROPERTY_MEMBER_FLAG_DEFAULT) != 0;
    if (list.Members && isDefault == wantDefault) return &list;
  }
  return nullptr;
}

// Reads the bounds and step from the first list that is not a default; an item without such a list
// has no range.
std::optional<ControlRange> RangeOf(const KSPROPERTY_ITEM& item) {
  const KSPROPERTY_MEMBERSLIST* list = MembersOfKind(item, false);
  // A list with smaller members, such as plain values, cannot be read as a stepping record and
  // would be overrun.
  if (!list || list->MembersHeader.MembersSize < sizeof(KSPROPERTY_STEPPING_LONG)) return std::nullopt;
  const auto* range = static_cast<const KSPROPERTY_STEPPING_LONG*>(list->Members);
  return ControlRange{range->Bounds.SignedMinimum, range->Bounds.SignedMaximum,
                      static_cast<int32_t>(range->SteppingDelta)};
}

std::optional<int32_t> DefaultOf(const KSPROPERTY_ITEM& item) {
  const KSPROPERTY_MEMBERSLIST* list = MembersOfKind(item, true);
  if (!list) return std::nullopt;
  // The default entry points at one 32-bit value whatever its member count says.
  return *static_cast<const LONG*>(list->Members);
}

// Builds the control from the driver's tables alone, without sending the device a request.
// Readable and writable reflect whether the item has a get or set handler.
DriverControl Describe(const KSPROPERTY_SET& set, const KSPROPERTY_ITEM& item) {
  const SetName* setName = FindSet(*set.Set);
  const char* name = setName ? setName->name : "set";
  DriverControl control;
  control.control.name = ItemName(*set.Set, item.PropertyId, name);
  control.control.setName = name;
  control.control.id = {*set.Set, item.PropertyId};
  control.control.readable = item.GetPropertyHandler != nullptr;
  control.control.writable = item.SetPropertyHandler != nullptr;
  control.control.numeric = !IsRecordItem(*set.Set, item.PropertyId);
  control.control.range = RangeOf(item);
  control.control.defaultValue = DefaultOf(item);
  // For an unknown set the value is taken to follow the property header directly.
  control.valueOffset =
      ValueOffset(*set.Set, item.PropertyId, setName ? setName->valueOffset : sizeof(KSPROPERTY));
  // Points into the driver's own table, which must outlive the control: RecordFor reads the
  // minimum sizes through it at each request.
  control.item = &item;
  return control;
}

}  // namespace

std::vector<DriverControl> ListDriverControls(const streamclass::CameraDevice& device) {
  std::vector<DriverControl> controls;
  const HW_STREAM_HEADER& header = device.StreamHeader();
  for (ULONG s = 0; s < header.NumDevPropArrayEntries; ++s) {
    const KSPROPERTY_SET& set = header.DevicePropertiesArray[s];
    for (ULONG i = 0; i < set.PropertiesCount; ++i) controls.push_back(Describe(set, set.PropertyItem[i]));
  }
  return controls;
}

// The result points into `controls`, so it is valid only while that vector is neither changed nor
// destroyed.
const DriverControl* FindDriverControl(const std::vector<DriverControl>& controls, const ControlId& id) {
  for (const DriverControl& control : controls)
    if (IsEqualGUID(control.control.id.set, id.set) && control.control.id.item == id.item) return &control;
  return nullptr;
}

// Sends a zeroed record, then copies out what was asked for; either output may be null.
NTSTATUS ReadControl(streamclass::CameraDevice& device, const DriverControl& control, LONG* value,
                     std::vector<UCHAR>* bytes) {
  std::vector<UCHAR> record = RecordFor(control);
  ULONG returned = 0;
  NTSTATUS status = device.GetProperty(control.control.id.set, control.control.id.item, record.data(),
                                       static_cast<ULONG>(record.size()), &returned);
  // Both outputs stay untouched on failure.
  if (!NT_SUCCESS(status)) return status;
  if (value) std::memcpy(value, record.data() + control.valueOffset, sizeof *value);
  if (bytes) {
    // The driver's returned count is capped at the buffer size, and a count no larger than the
    // header gives an empty result. With a 24-byte header, 36 returned bytes yield 12 and 20 yield
    // none.
    const ULONG header = sizeof(KSPROPERTY);
    const ULONG end = returned < record.size() ? returned : static_cast<ULONG>(record.size());
    bytes->assign(record.begin() + (end > header ? header : end), record.begin() + end);
  }
  return status;
}

// Starts from a fresh zeroed record instead of reading the current one, so fields besides the
// value, such as flags, are passed as zero. The value is not checked against the control's range
// here.
NTSTATUS WriteControl(streamclass::CameraDevice& device, const DriverControl& control, LONG value) {
  std::vector<UCHAR> record = RecordFor(control);
  std::memcpy(record.data() + control.valueOffset, &value, sizeof value);
  return device.SetProperty(control.control.id.set, control.control.id.item, record.data(),
                            static_cast<ULONG>(record.size()));
}

}  // namespace camera
