// The stream class's notification entries the driver calls. Request completions and device events go to the
// listeners a host registers for the device's extension (streamclass_host.h).
#pragma once

#include "platform/ks/ks.h"

enum STREAM_MINIDRIVER_DEVICE_NOTIFICATION_TYPE : LONG {
  ReadyForNextDeviceRequest = 0,
  DeviceRequestComplete = 1,
  SignalDeviceEvent = 2,
  SignalMultipleDeviceEvents = 3,
  SignalMultipleDeviceInstanceEvents = 4,
  DeleteDeviceEvent = 5,
};

enum STREAM_MINIDRIVER_STREAM_NOTIFICATION_TYPE : LONG {
  ReadyForNextStreamDataRequest = 0,
  ReadyForNextStreamControlRequest = 1,
  HardwareStarved = 2,
  StreamRequestComplete = 3,
  SignalMultipleStreamEvents = 4,
  SignalStreamEvent = 5,
  DeleteStreamEvent = 6,
};

// DeviceRequestComplete (and the other request notifications): `srb` is done.
void StreamClassDeviceNotification(STREAM_MINIDRIVER_DEVICE_NOTIFICATION_TYPE type, PVOID hwDeviceExtension,
                                   PHW_STREAM_REQUEST_BLOCK srb);
// SignalMultipleDeviceEvents: every enabled event of the set with the id fires.
void StreamClassDeviceNotification(STREAM_MINIDRIVER_DEVICE_NOTIFICATION_TYPE type, PVOID hwDeviceExtension,
                                   const GUID* eventSet, ULONG eventId);
// StreamRequestComplete: `srb` of the stream is done.
void StreamClassStreamNotification(STREAM_MINIDRIVER_STREAM_NOTIFICATION_TYPE type,
                                   HW_STREAM_OBJECT* streamObject, PHW_STREAM_REQUEST_BLOCK srb);
