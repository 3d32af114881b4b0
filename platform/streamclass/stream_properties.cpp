// Device and stream property requests with the stream class's checks against the item tables the driver
// reported, and the device events enabled through the driver's event routine.
#include <cstring>

#include "platform/streamclass/stream_device.h"

namespace streamclass {

namespace {

// Walks the sets in order and settles on the first one whose GUID matches. setIndex is written as
// soon as the set matches, so it can hold a valid place even when the id is missing and the result
// is null; with no matching set it is left untouched.
const KSPROPERTY_ITEM* FindItem(const KSPROPERTY_SET* sets, ULONG count, const GUID& set, ULONG id,
                                ULONG* setIndex, bool* setFound) {
  *setFound = false;
  if (!sets) return nullptr;
  for (ULONG i = 0; i < count; ++i) {
    // A set entry without a GUID is skipped, but it still counts in the index: with the wanted set
    // third in the array, setIndex becomes 2.
    if (!sets[i].Set || !IsEqualGUID(*sets[i].Set, set)) continue;
    *setFound = true;
    if (setIndex) *setIndex = i;
    for (ULONG j = 0; j < sets[i].PropertiesCount && sets[i].PropertyItem; ++j)
      if (sets[i].PropertyItem[j].PropertyId == id) return &sets[i].PropertyItem[j];
    // The search ends here, so a later entry that repeats the same GUID is not looked at.
    return nullptr;
  }
  return nullptr;
}

// The checks made before a property request reaches the driver.
NTSTATUS CheckPropertyRequest(const KSPROPERTY_ITEM* item, bool set, ULONG propertySize, ULONG dataSize,
                              const void* property, const void* data) {
  if (!item) return STATUS_NOT_FOUND;
  // The table's handler field only tells whether the operation is supported; it is not called
  // here, since the request travels in a request block.
  if (!(set ? item->SetPropertyHandler : item->GetPropertyHandler)) return STATUS_NOT_SUPPORTED;
  // The KSPROPERTY floor holds even when the item asks for less, because PropertyRequest writes
  // that header into the buffer. With a MinProperty of 32, a 28-byte buffer fails and a 32-byte
  // one passes.
  if (!property || propertySize < sizeof(KSPROPERTY) || propertySize < item->MinProperty)
    return STATUS_INVALID_PARAMETER;
  // A null data pointer passes only with a size of 0 and an item whose MinData is 0.
  if (dataSize < item->MinData || (dataSize > 0 && !data)) return STATUS_BUFFER_TOO_SMALL;
  return STATUS_SUCCESS;
}

}  // namespace

const KSPROPERTY_ITEM* CameraDevice::FindDeviceProperty(const GUID& set, ULONG id, ULONG* setIndex) const {
  bool setFound = false;
  return FindItem(StreamHeader().DevicePropertiesArray, StreamHeader().NumDevPropArrayEntries, set, id,
                  setIndex, &setFound);
}

// The four property calls meet here. The item is looked up and checked first, so a rejected
// request leaves the caller's buffer unwritten and *returned at 0.
NTSTATUS CameraDevice::PropertyRequest(SRB_COMMAND command, const GUID& set, ULONG id, void* property,
                                       ULONG propertySize, void* data, ULONG dataSize, ULONG* returned) {
  if (returned) *returned = 0;
  const bool stream = command == SRB_GET_STREAM_PROPERTY || command == SRB_SET_STREAM_PROPERTY;
  if (!m_arrived || (stream && !m_open)) return STATUS_INVALID_DEVICE_REQUEST;
  const bool isSet = command == SRB_SET_DEVICE_PROPERTY || command == SRB_SET_STREAM_PROPERTY;
  ULONG setIndex = 0;
  bool setFound = false;
  const KSPROPERTY_ITEM* item =
      stream ? FindItem(StreamInfo().StreamPropertiesArray, StreamInfo().NumStreamPropArrayEntries, set, id,
                        &setIndex, &setFound)
             : FindItem(StreamHeader().DevicePropertiesArray, StreamHeader().NumDevPropArrayEntries, set, id,
                        &setIndex, &setFound);
  NTSTATUS status = CheckPropertyRequest(item, isSet, propertySize, dataSize, property, data);
  if (!NT_SUCCESS(status)) return status;

  KSPROPERTY header{set, id, isSet ? KSPROPERTY_TYPE_SET : KSPROPERTY_TYPE_GET};
  // In the single-record form property and data are the same memory, so this overwrites the start
  // of the record; the caller's fields behind the header stay as they were.
  std::memcpy(property, &header, sizeof header);
  // The descriptor and the request block live on this stack frame, which works because the send
  // calls return only after the request has ended.
  STREAM_PROPERTY_DESCRIPTOR descriptor{static_cast<KSPROPERTY*>(property), setIndex, data, propertySize,
                                        dataSize};
  HW_STREAM_REQUEST_BLOCK srb = NewRequest(command);
  srb.CommandData.PropertyInfo = &descriptor;
  status = stream ? SendStream(&srb) : SendDevice(&srb);
  // The count is capped at the caller's buffer: 64 bytes reported for a 40-byte buffer gives 40.
  // It is set on a failed request too.
  if (returned) *returned = srb.ActualBytesTransferred <= dataSize ? srb.ActualBytesTransferred : dataSize;
  return status;
}

NTSTATUS CameraDevice::GetProperty(const GUID& set, ULONG id, void* property, ULONG propertySize, void* data,
                                   ULONG dataSize, ULONG* returned) {
  return PropertyRequest(SRB_GET_DEVICE_PROPERTY, set, id, property, propertySize, data, dataSize, returned);
}

NTSTATUS CameraDevice::SetProperty(const GUID& set, ULONG id, void* property, ULONG propertySize, void* data,
                                   ULONG dataSize, ULONG* returned) {
  return PropertyRequest(SRB_SET_DEVICE_PROPERTY, set, id, property, propertySize, data, dataSize, returned);
}

NTSTATUS CameraDevice::GetProperty(const GUID& set, ULONG id, void* record, ULONG size, ULONG* returned) {
  return GetProperty(set, id, record, size, record, size, returned);
}

NTSTATUS CameraDevice::SetProperty(const GUID& set, ULONG id, void* record, ULONG size) {
  return SetProperty(set, id, record, size, record, size);
}

NTSTATUS CameraDevice::GetStreamProperty(const GUID& set, ULONG id, void* data, ULONG size, ULONG* returned) {
  return PropertyRequest(SRB_GET_STREAM_PROPERTY, set, id, data, size, data, size, returned);
}

// ---- Device events ----

NTSTATUS CameraDevice::EnableEvent(const GUID& set, ULONG id, EventListener listener, ULONG* handle) {
  if (!m_arrived) return STATUS_INVALID_DEVICE_REQUEST;
  if (!handle) return STATUS_INVALID_PARAMETER;
  const KSEVENT_SET* sets = StreamHeader().DeviceEventsArray;
  const KSEVENT_ITEM* item = nullptr;
  ULONG setIndex = 0;
  // Unlike FindItem, this goes on to a later set with the same GUID when the id was not in the
  // earlier one.
  for (ULONG i = 0; sets && i < StreamHeader().NumDevEventArrayEntries && !item; ++i) {
    if (!sets[i].Set || !IsEqualGUID(*sets[i].Set, set)) continue;
    for (ULONG j = 0; j < sets[i].EventsCount && sets[i].EventItem; ++j)
      if (sets[i].EventItem[j].EventId == id) {
        item = &sets[i].EventItem[j];
        setIndex = i;
      }
  }
  if (!item) return STATUS_NOT_FOUND;

  // Allocated on the heap so that the entry and data keep their addresses when the pointer moves
  // into m_events; DisableEvent shows the driver the same two objects.
  auto event = std::make_unique<EnabledEvent>();
  event->setIndex = setIndex;
  event->entry.EventSet = &sets[setIndex];
  event->entry.EventItem = item;
  event->entry.NotificationType = event->data.NotificationType;
  HW_EVENT_DESCRIPTOR descriptor{};
  descriptor.Enable = TRUE;
  descriptor.EventEntry = &event->entry;
  descriptor.EventData = &event->data;
  descriptor.DeviceExtension = Extension();
  descriptor.EnableEventSetIndex = setIndex;
  if (StreamHeader().DeviceEventRoutine) {
    // The driver is asked before the listener is registered, so a refusal leaves nothing to undo
    // and *handle unchanged.
    NTSTATUS status = StreamHeader().DeviceEventRoutine(&descriptor);
    if (!NT_SUCCESS(status)) return status;
  }
  event->listenerId = EnableDeviceEvent(Extension(), set, id, std::move(listener));
  *handle = event->listenerId;
  m_events[*handle] = std::move(event);
  return STATUS_SUCCESS;
}

NTSTATUS CameraDevice::DisableEvent(ULONG handle) {
  auto found = m_events.find(handle);
  if (found == m_events.end()) return STATUS_INVALID_PARAMETER;
  EnabledEvent& event = *found->second;
  // The listener goes first, then the driver is told with Enable set to FALSE.
  DisableDeviceEvent(event.listenerId);
  HW_EVENT_DESCRIPTOR descriptor{};
  descriptor.Enable = FALSE;
  descriptor.EventEntry = &event.entry;
  descriptor.EventData = &event.data;
  descriptor.DeviceExtension = Extension();
  descriptor.EnableEventSetIndex = event.setIndex;
  NTSTATUS status =
      StreamHeader().DeviceEventRoutine ? StreamHeader().DeviceEventRoutine(&descriptor) : STATUS_SUCCESS;
  // Erasing frees the entry and data the descriptor points to, so it must follow the routine. It
  // happens whatever the driver answered: a second call with this handle gets
  // STATUS_INVALID_PARAMETER.
  m_events.erase(found);
  return status;
}

}  // namespace streamclass
