// What every property set shares: the item id and the checked data record of a request, the stream's state,
// and the builders of the item tables.
#include "controls/hy_ctrl.h"

namespace {
// A null request and a request without a descriptor both come out as null, so callers test one
// pointer for both cases.
const STREAM_PROPERTY_DESCRIPTOR* Descriptor(const HW_STREAM_REQUEST_BLOCK* srb) {
  return srb ? srb->CommandData.PropertyInfo : nullptr;
}
}  // namespace

// Yields ~0u when the request has no descriptor or no property, so callers can switch on the
// result without a null test of their own.
ULONG PropertyItemId(const HW_STREAM_REQUEST_BLOCK* srb) {
  const STREAM_PROPERTY_DESCRIPTOR* descriptor = Descriptor(srb);
  return descriptor && descriptor->Property ? descriptor->Property->Id : ~0u;
}

// Matches on PropertyId, not on position, so a table may list its items in any order. The first
// match wins, and an unlisted id gives null.
const KSPROPERTY_ITEM* FindPropertyItem(const KSPROPERTY_ITEM* items, ULONG count, ULONG id) {
  for (ULONG i = 0; i < count; ++i)
    if (items[i].PropertyId == id) return &items[i];
  return nullptr;
}

// Returns the data record only after both buffer sizes pass. A null result means the handler must
// not touch the data. Without a descriptor the status stays as it was.
void* CheckedPropertyData(HW_STREAM_REQUEST_BLOCK* srb, const KSPROPERTY_ITEM* items, ULONG count,
                          ULONG unlistedMinimum) {
  const STREAM_PROPERTY_DESCRIPTOR* descriptor = Descriptor(srb);
  if (!descriptor) return nullptr;
  const KSPROPERTY_ITEM* item = FindPropertyItem(items, count, PropertyItemId(srb));
  // Items that a handler answers but its table omits, such as the video-control actual frame rate,
  // are measured against unlistedMinimum instead.
  const ULONG minProperty = item ? item->MinProperty : unlistedMinimum;
  const ULONG minData = item ? item->MinData : unlistedMinimum;
  // Both sizes are tested for gets and sets alike: with minimums of 40 and 40, an input of 40 and
  // an output of 39 is refused.
  if (!descriptor->Property || !descriptor->PropertyInfo || descriptor->PropertyInputSize < minProperty ||
      descriptor->PropertyOutputSize < minData) {
    srb->Status = STATUS_BUFFER_TOO_SMALL;
    return nullptr;
  }
  return descriptor->PropertyInfo;
}

// Lets a property set answer before a stream is attached: no stream counts as stopped.
KSSTATE StreamStateOf(const PropertySetStream* stream) { return stream ? stream->State() : KSSTATE_STOP; }

KSPROPERTY_ITEM PropertyItem(ULONG id, bool get, bool set, ULONG minProperty, ULONG minData,
                             const KSPROPERTY_VALUES* values, ULONG serializedSize) {
  return KSPROPERTY_ITEM{id,
                         get ? KsSupported() : nullptr,
                         minProperty,
                         minData,
                         set ? KsSupported() : nullptr,
                         values,
                         0,
                         nullptr,
                         nullptr,
                         serializedSize};
}

// The published default entry gives the value's size as its member count as well.
RangedLongValues::RangedLongValues(const KSPROPERTY_STEPPING_LONG* range, const LONG* defaultValue)
    : MembersList{{{KSPROPERTY_MEMBER_RANGES, sizeof(KSPROPERTY_STEPPING_LONG), 1, 0}, range},
                  defaultValue ? KSPROPERTY_MEMBERSLIST{{KSPROPERTY_MEMBER_VALUES, sizeof(LONG), sizeof(LONG),
                                                         KSPROPERTY_MEMBER_FLAG_DEFAULT},
                                                        defaultValue}
                               : KSPROPERTY_MEMBERSLIST{}},
      Values{{KSPROPTYPESETID_General, VT_I4, 0}, defaultValue ? 2u : 1u, MembersList} {}
