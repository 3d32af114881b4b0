// Notifications from the driver: completions and device events delivered to the listeners of the device.
#include <mutex>
#include <vector>

#include "platform/streamclass/streamclass_host.h"

namespace {

// One subscription. A signal matches on device extension, set and event id together; the id field
// is only the handle for DisableDeviceEvent, so the same event may be enabled more than once.
struct EnabledEvent {
  ULONG id;
  PVOID hwDeviceExtension;
  GUID eventSet;
  ULONG eventId;
  streamclass::EventListener listener;
};

struct Completion {
  PVOID hwDeviceExtension;
  streamclass::CompletionListener listener;
};

// One lock guards both lists and the id counter for all devices.
struct Listeners {
  std::mutex lock;
  std::vector<EnabledEvent> events;
  std::vector<Completion> completions;
  ULONG nextId = 1;
};

// Never destroyed: a process may end while its cameras' threads still complete requests.
Listeners& TheListeners() {
  static auto* listeners = new Listeners;
  return *listeners;
}

// The listener is copied under the lock and called after it is released, because the mutex is not
// recursive and a listener may enter this file again. A completion for a device without a listener
// is dropped.
void Complete(PVOID hwDeviceExtension, PHW_STREAM_REQUEST_BLOCK srb) {
  streamclass::CompletionListener listener;
  {
    Listeners& all = TheListeners();
    std::lock_guard<std::mutex> guard(all.lock);
    for (const Completion& completion : all.completions)
      if (completion.hwDeviceExtension == hwDeviceExtension) listener = completion.listener;
  }
  if (listener) listener(srb);
}

}  // namespace

void StreamClassDeviceNotification(STREAM_MINIDRIVER_DEVICE_NOTIFICATION_TYPE type, PVOID hwDeviceExtension,
                                   PHW_STREAM_REQUEST_BLOCK srb) {
  if (type == DeviceRequestComplete && srb) Complete(hwDeviceExtension, srb);
}

void StreamClassDeviceNotification(STREAM_MINIDRIVER_DEVICE_NOTIFICATION_TYPE type, PVOID hwDeviceExtension,
                                   const GUID* eventSet, ULONG eventId) {
  // Other notification types and a null set are ignored.
  if (type != SignalMultipleDeviceEvents || !eventSet) return;
  // Copies are collected first, so a listener may enable or disable events without deadlocking or
  // disturbing the loop over the list.
  std::vector<streamclass::EventListener> toCall;
  {
    Listeners& all = TheListeners();
    std::lock_guard<std::mutex> guard(all.lock);
    for (const EnabledEvent& event : all.events)
      if (event.hwDeviceExtension == hwDeviceExtension && event.eventId == eventId &&
          IsEqualGUID(event.eventSet, *eventSet))
        toCall.push_back(event.listener);
  }
  for (const auto& listener : toCall) listener();
}

void StreamClassStreamNotification(STREAM_MINIDRIVER_STREAM_NOTIFICATION_TYPE type,
                                   HW_STREAM_OBJECT* streamObject, PHW_STREAM_REQUEST_BLOCK srb) {
  // Stream completions go to the same listener as device completions, found through the stream's
  // device extension.
  if (type == StreamRequestComplete && streamObject && srb) Complete(streamObject->HwDeviceExtension, srb);
}

namespace streamclass {

ULONG EnableDeviceEvent(PVOID hwDeviceExtension, const GUID& eventSet, ULONG eventId,
                        EventListener listener) {
  Listeners& all = TheListeners();
  std::lock_guard<std::mutex> guard(all.lock);
  // Taken under the lock, so two threads cannot get the same id.
  ULONG id = all.nextId++;
  all.events.push_back(EnabledEvent{id, hwDeviceExtension, eventSet, eventId, std::move(listener)});
  return id;
}

void DisableDeviceEvent(ULONG id) {
  Listeners& all = TheListeners();
  std::lock_guard<std::mutex> guard(all.lock);
  // An unknown or already disabled id removes nothing.
  std::erase_if(all.events, [id](const EnabledEvent& event) { return event.id == id; });
}

void SetCompletionListener(PVOID hwDeviceExtension, CompletionListener listener) {
  // Must come before the lock is taken here, since it takes the same mutex. It removes the earlier
  // listener, so the new one replaces it.
  ClearCompletionListener(hwDeviceExtension);
  Listeners& all = TheListeners();
  std::lock_guard<std::mutex> guard(all.lock);
  all.completions.push_back(Completion{hwDeviceExtension, std::move(listener)});
}

// Does not wait for a copy that Complete has already taken, so what the listener captured must
// outlive such a call.
void ClearCompletionListener(PVOID hwDeviceExtension) {
  Listeners& all = TheListeners();
  std::lock_guard<std::mutex> guard(all.lock);
  std::erase_if(all.completions, [hwDeviceExtension](const Completion& c) {
    return c.hwDeviceExtension == hwDeviceExtension;
  });
}

// nextId keeps counting, so an id from before the reset does not match an event enabled later.
void ResetListeners() {
  Listeners& all = TheListeners();
  std::lock_guard<std::mutex> guard(all.lock);
  all.events.clear();
  all.completions.clear();
}

}  // namespace streamclass
