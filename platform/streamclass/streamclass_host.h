// The host side of the stream class's notifications: who receives the requests the driver completes and the
// device events it signals.
#pragma once

#include <functional>

#include "platform/streamclass/streamclass.h"

namespace streamclass {

using EventListener = std::function<void()>;
using CompletionListener = std::function<void(PHW_STREAM_REQUEST_BLOCK srb)>;

// Enables a device event of a device extension for one listener; the returned id disables it again. The
// listener runs on the thread that signals the event.
ULONG EnableDeviceEvent(PVOID hwDeviceExtension, const GUID& eventSet, ULONG eventId, EventListener listener);
void DisableDeviceEvent(ULONG id);

// Receives the device and stream requests of a device extension that the driver completes.
void SetCompletionListener(PVOID hwDeviceExtension, CompletionListener listener);
void ClearCompletionListener(PVOID hwDeviceExtension);

// Forgets every listener (between tests).
void ResetListeners();

}  // namespace streamclass
