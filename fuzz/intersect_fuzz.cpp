// libFuzzer target: data-range intersection and format verification. One camera arrives per process and
// stays. Each input takes one of the offered ranges (or none), changes bytes of it where the input says, and
// asks for the intersection with a buffer of the input's size; then proposes, sets and opens the input's own
// format bytes (taken at their exact size) and closes again.
#include <cstring>

#include "fuzz_camera.h"

namespace {

using Camera = fuzz::KeptCamera;

// A range of the caller's: an offered one with bytes changed (pairs of offset and value), at the input's
// size.
std::vector<uint8_t> CallerRange(Camera& camera, fuzz::Input& in) {
  std::vector<const KSDATARANGE*> ranges = camera.Device().Formats();
  const uint8_t pick = in.Byte();
  std::vector<uint8_t> range(sizeof(KS_DATARANGE_VIDEO));
  if (!ranges.empty() && pick != 0xFF)
    std::memcpy(range.data(), ranges[pick % ranges.size()], sizeof(KS_DATARANGE_VIDEO));
  for (uint8_t changes = in.Byte() % 16; changes > 0; --changes) {
    const uint16_t offset = in.Word() % range.size();
    range[offset] = in.Byte();
  }
  return range;
}

void Intersect(Camera& camera, fuzz::Input& in) {
  std::vector<uint8_t> range = CallerRange(camera, in);
  const ULONG bufferSize = in.Word() % 512;
  std::vector<UCHAR> answer(bufferSize);
  STREAM_DATA_INTERSECT_INFO info{in.Byte() % 2u, reinterpret_cast<KSDATARANGE*>(range.data()),
                                  answer.empty() ? nullptr : answer.data(), bufferSize};
  HW_STREAM_REQUEST_BLOCK srb{};
  srb.Command = SRB_GET_DATA_INTERSECTION;
  srb.HwDeviceExtension = camera.Device().Extension();
  srb.CommandData.IntersectInfo = &info;
  const NTSTATUS status = AdapterFormatFromRange(&srb);
  if (NT_SUCCESS(status) && srb.ActualBytesTransferred > bufferSize) std::abort();
  // Through the stream class too: the size query, then the format, then an open of what came back.
  std::vector<UCHAR> format;
  if (NT_SUCCESS(camera.Device().Intersect(reinterpret_cast<KSDATARANGE*>(range.data()), &format)) &&
      NT_SUCCESS(camera.Device().Open(reinterpret_cast<const KSDATAFORMAT*>(format.data()))))
    camera.Device().Close();
}

void Verify(Camera& camera, fuzz::Input& in) {
  std::vector<uint8_t> format = in.Rest();
  if (format.size() < sizeof(KSDATAFORMAT)) return;
  // FormatSize is the caller's claim; the buffer is what there is. The stream class copies by FormatSize,
  // so the claim is kept within the buffer.
  auto* header = reinterpret_cast<KSDATAFORMAT*>(format.data());
  if (header->FormatSize > format.size()) header->FormatSize = static_cast<ULONG>(format.size());
  AdapterVerifyFormat(header, 0,
                      static_cast<const _ORVCAM_DEVICE_CONTEXT*>(camera.Device().Library().DeviceContext()));
  if (NT_SUCCESS(camera.Device().Open(header))) {
    camera.Device().ProposeFormat(header);
    camera.Device().SetFormat(header);
    camera.Device().Close();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Camera& camera = Camera::Kept(*sim::PresetConfig("jpeg"), true);
  fuzz::Input in(data, size);
  Intersect(camera, in);
  Verify(camera, in);
  return 0;
}
