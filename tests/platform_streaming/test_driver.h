// A small minidriver for the stand-ins' tests: its own device request routine, stream control routine and
// callback tables, built on the driver's camera device, adapter, packet parser and frame processing. It
// configures and streams the simulated camera the plain way (largest isochronous setting or the bulk one),
// counts what the library calls, and has a device property set of its own for the stream class's checks.
#pragma once

#include <atomic>

#include "adapter/usbvc_adapter.h"
#include "driver/usb_vcap.h"
#include "platform/usbcamd/usbcamd.h"

namespace testdriver {

// Choices made before a device arrives.
struct Settings {
  bool versionTwo = true;  // registers the version-2 callback table
  bool bulk = false;       // streams over the bulk setting
  bool failStart = false;  // the capture start callback fails
  bool failOpen = false;   // the open fails after the format verified
};

// What the library called, for the tests.
struct Calls {
  std::atomic<int> packets{0};
  std::atomic<int> packetsWithFrameCompleteSet{0};  // FrameComplete was not preset FALSE
  std::atomic<int> packetsOnOtherThreads{0};        // two packet calls overlapped
  std::atomic<int> newFrames{0};
  std::atomic<int> frames{0};
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<int> allocations{0};
  std::atomic<int> frees{0};
  std::atomic<int> configures{0};
  std::atomic<int> initializes{0};
  std::atomic<int> uninitializes{0};
  std::atomic<int> propertyRequests{0};
  std::atomic<ULONG> lastRawFrameLength{0};
  std::atomic<ULONG> pipeConfigListSize{0};
};

Settings& TheSettings();
Calls& TheCalls();
// Settings to their defaults, counters to 0, and the driver registered with the library.
void Load();

// The driver's own property set: item 0 (get and set, 48-byte record with the value after the KSPROPERTY),
// item 1 (get only, same record), item 2 (get, 100-byte minimum data).
extern const GUID kTestPropertySet;
struct TestRecord {
  KSPROPERTY Property;
  LONG Value;
  LONG Reserved[5];
};
static_assert(sizeof(TestRecord) == 48, "test record is 48 bytes");

// The value item 0 holds.
LONG TestValue();

}  // namespace testdriver
