// libFuzzer target: the packet stream under a running stream. A camera arrives (the input chooses the chip,
// RGB24 or not, bulk or isochronous), one of its formats is opened and run, and the data pipe then carries
// the input's packets (framing, the pump, frame processing, the RGB path) until they run out and the device
// goes. Frames are read as they complete.
#include "fuzz_camera.h"

namespace {

// The packets of the input, each a status byte (bit 0: failed), a 16-bit length and the bytes.
std::deque<testkit::ScriptedPacket> InputPackets(fuzz::Input& in) {
  std::deque<testkit::ScriptedPacket> packets;
  while (!in.Empty()) {
    const uint8_t status = in.Byte();
    const uint16_t length = in.Word() % 2048;
    packets.push_back(
        {status & 1 ? usb::TransferStatus::kFailed : usb::TransferStatus::kOk, in.Bytes(length)});
  }
  return packets;
}

// A 16-bit packet limit, then edits of 6 bytes each: 16-bit packet, 16-bit offset, value, kind.
void EditStream(fuzz::Input& in, testkit::ScriptedBackend* backend) {
  const ULONG limit = 1 + in.Word() % 1024;
  std::vector<testkit::PacketEdit> edits;
  while (!in.Empty()) {
    testkit::PacketEdit edit;
    edit.packet = in.Word();
    edit.offset = in.Word();
    edit.value = in.Byte();
    edit.kind = static_cast<testkit::PacketEdit::Kind>(in.Byte() % 3);
    edits.push_back(edit);
  }
  backend->EditStream(std::move(edits), limit);
}

// byte 0: preset and flags; byte 1: which range to open. With flag 0x10 the simulated stream runs with edits:
// a 16-bit packet limit, then edits of 6 bytes (16-bit packet, 16-bit offset, value, kind). Otherwise the
// packets are the input's: a status byte (bit 0: failed), a 16-bit length, the bytes.
void Stream(fuzz::Input& in, testkit::DriverReference& driver) {
  static const char* const kPresets[] = {"default", "jpeg", "qxlite", "icm105"};
  const uint8_t flags = in.Byte();
  const uint8_t chosen = in.Byte();
  sim::CameraConfig config = *sim::PresetConfig(kPresets[flags & 3]);
  config.framesPerSecond = 0;
  auto backend = std::make_unique<testkit::ScriptedBackend>(config);
  std::deque<testkit::ScriptedPacket> packets;
  const bool edited = (flags & 0x10) != 0;
  if (edited)
    EditStream(in, backend.get());
  else
    packets = InputPackets(in);

  fuzz::PoolBalance balance;
  {
    streamclass::CameraDevice device(backend.get());
    if (flags & 4) registry::SetDword(device.PhysicalDeviceObject(), u"PropertySetsID", 1);
    if (flags & 8) registry::SetDword(device.PhysicalDeviceObject(), u"UseBulkMode", 1);
    if (NT_SUCCESS(device.Arrive())) {
      std::vector<const KSDATARANGE*> ranges = device.Formats();
      if (!ranges.empty() && NT_SUCCESS(testkit::OpenRange(device, ranges[chosen % ranges.size()]))) {
        if (!edited) backend->ScriptPackets(std::move(packets));
        if (NT_SUCCESS(device.SetState(KSSTATE_RUN))) {
          streamclass::Frame frame;
          // Every read ends: with a frame, or when the packets have run out and the device is gone.
          for (int i = 0; i < 6 && NT_SUCCESS(device.ReadFrame(&frame, 2000)); ++i) {
          }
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
  Stream(in, driver);
  return 0;
}
