// libFuzzer target: the device at arrival. The input gives the chip (preset and capability words), the
// configuration descriptor and the answers of the vendor requests the driver makes at start-up; then the
// formats are listed, each intersected, and one opened, run briefly and closed before the device departs.
#include "fuzz_camera.h"

namespace {

// One byte 0xEE stands for a stall.
void QueueVendorAnswer(std::vector<uint8_t> answer, testkit::ScriptedBackend* backend) {
  if (answer.size() == 1 && answer[0] == 0xEE)
    backend->QueueVendorStall();
  else
    backend->QueueVendorAnswer(std::move(answer));
}

// byte 0: preset and flags; byte 1: which range to open; then a length-prefixed configuration descriptor
// (length 0: the device's own), then length-prefixed vendor answers (one byte 0xEE: a stall).
void Arrive(fuzz::Input& in, testkit::DriverReference& driver) {
  static const char* const kPresets[] = {"default", "jpeg", "qxlite", "icm105"};
  const uint8_t flags = in.Byte();
  const uint8_t chosen = in.Byte();
  sim::CameraConfig config = *sim::PresetConfig(kPresets[flags & 3]);
  config.framesPerSecond = 0;
  if (flags & 4) config.sensorWidth = static_cast<USHORT>(160 + in.Word() % 1200);
  if (flags & 8) config.sensorHeight = static_cast<USHORT>(120 + in.Word() % 1000);
  auto backend = std::make_unique<testkit::ScriptedBackend>(config);
  const uint16_t configLength = in.Word();
  if (configLength != 0) backend->ReplaceConfigurationDescriptor(in.Bytes(configLength));
  while (!in.Empty()) QueueVendorAnswer(in.Bytes(in.Byte()), backend.get());

  fuzz::PoolBalance balance;
  {
    streamclass::CameraDevice device(backend.get());
    if (flags & 0x10) registry::SetDword(device.PhysicalDeviceObject(), u"PropertySetsID", 1);
    if (flags & 0x20) registry::SetDword(device.PhysicalDeviceObject(), u"UseBulkMode", 1);
    if (NT_SUCCESS(device.Arrive())) {
      std::vector<const KSDATARANGE*> ranges = device.Formats();
      for (const KSDATARANGE* range : ranges) {
        std::vector<UCHAR> format;
        device.Intersect(range, &format);
      }
      if (!ranges.empty() && NT_SUCCESS(testkit::OpenRange(device, ranges[chosen % ranges.size()]))) {
        if (flags & 0x40 && NT_SUCCESS(device.SetState(KSSTATE_RUN))) {
          streamclass::Frame frame;
          device.ReadFrame(&frame, 200);
        }
        device.Close();
      }
      device.Depart();
    }
    registry::Clear(device.PhysicalDeviceObject());
  }
  driver.Release();
  balance.Check();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testkit::DriverReference driver = fuzz::LoadDriverForInput();
  fuzz::Input in(data, size);
  Arrive(in, driver);
  return 0;
}
