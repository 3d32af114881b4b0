// libFuzzer target: button reports and event-enable data. One camera arrives per process and stays. Each
// input enables or disables the button event with its own descriptor contents, sets the still mode, and hands
// the driver interrupt reports of its length and contents as the library does: written into the event buffer,
// then the completion routine with the read's status. With a stream running, a pressed button begins a still.
#include <cstring>

#include "fuzz_camera.h"

namespace {

using Camera = fuzz::KeptCamera;

void EnableEvent(Camera& camera, fuzz::Input& in) {
  KSEVENT_ENTRY entry{};
  KSEVENTDATA data{};
  in.Fill(&entry);
  in.Fill(&data);
  entry.EventSet = nullptr;  // pointers are the stream class's, never the caller's
  entry.ListEntry = {};
  HW_EVENT_DESCRIPTOR descriptor{};
  descriptor.Enable = in.Byte();
  descriptor.EventEntry = &entry;
  descriptor.EventData = &data;
  descriptor.DeviceExtension = camera.Device().Extension();
  descriptor.EnableEventSetIndex = in.Byte();
  const PHW_EVENT_ROUTINE routine = camera.Device().StreamHeader().DeviceEventRoutine;
  if (routine) routine(&descriptor);
}

void Reports(Camera& camera, fuzz::Input& in) {
  auto* context = static_cast<_ORVCAM_DEVICE_CONTEXT*>(camera.Device().Library().DeviceContext());
  OrvCameraDevice* device = context ? context->pCamera : nullptr;
  if (!device) return;
  device->SnapshotMode(in.Byte() & 1);
  while (!in.Empty()) {
    const uint8_t length = in.Byte() % (ORV_EVENT_BUFFER_BYTES + 1);
    const uint8_t ending = in.Byte();
    std::vector<uint8_t> report = in.Bytes(length);
    if (device->EventBuffer() && !report.empty())
      std::memcpy(device->EventBuffer(), report.data(), report.size());
    const NTSTATUS status = ending % 4 == 0   ? STATUS_CANCELLED
                            : ending % 4 == 1 ? STATUS_UNSUCCESSFUL
                                              : STATUS_SUCCESS;
    OrvCameraDevice::DeviceEvent(context, device, status);
  }
  device->SnapshotMode(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Camera& camera = Camera::Kept(sim::CameraConfig{}, false);
  fuzz::Input in(data, size);
  const uint8_t mode = in.Byte();
  if (mode & 1) {
    std::vector<const KSDATARANGE*> ranges = camera.Device().Formats();
    if (!ranges.empty() &&
        NT_SUCCESS(testkit::OpenRange(camera.Device(), ranges[(mode >> 1) % ranges.size()])))
      camera.Device().SetState(KSSTATE_RUN);
  }
  EnableEvent(camera, in);
  Reports(camera, in);
  if (camera.Device().IsOpen()) camera.Device().Close();
  return 0;
}
