// Property requests the stream and the bandwidth code make of the driver's own property sets.
#include "controls/hy_ctrl.h"

InternalPropertyRequest::InternalPropertyRequest(CameraAdapter* adapter, const GUID& set, ULONG id,
                                                 LONG value)
    : record{}, descriptor{}, srb{} {
  record.Property.Set = set;
  record.Property.Id = id;
  record.Property.Flags = 0;
  record.Value = value;
  descriptor.Property = &record.Property;
  descriptor.PropertyInfo = &record;
  descriptor.PropertyInputSize = sizeof(ORVCAM_PROPERTY_S);
  descriptor.PropertyOutputSize = sizeof(ORVCAM_PROPERTY_S);
  srb.SizeOfThisPacket = sizeof(HW_STREAM_REQUEST_BLOCK);
  srb.Command = SRB_GET_DEVICE_PROPERTY;
  srb.Status = STATUS_SUCCESS;
  srb.HwDeviceExtension = adapter;
  srb.CommandData.PropertyInfo = &descriptor;
}
