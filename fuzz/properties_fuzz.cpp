// libFuzzer target: property requests from the application. One camera arrives per process and stays; each
// input is a run of requests: set or get, a property set and item of those the driver reported (or any
// item number), the property and data buffer sizes (up to past the 16 KiB vendor record) and their contents.
// With a stream open some requests act on a running stream.
#include <cstring>

#include "fuzz_camera.h"

namespace {

using Camera = fuzz::KeptCamera;

constexpr ULONG kLargestBuffer = 20 * 1024;

// One request: byte flags (bit 0 set, bit 1 any item number), set index, item index or number, property size,
// data size (16-bit each, bounded), then the contents.
void Request(Camera& camera, fuzz::Input& in) {
  const HW_STREAM_HEADER& header = camera.Device().StreamHeader();
  if (header.NumDevPropArrayEntries == 0) return;
  const uint8_t flags = in.Byte();
  const KSPROPERTY_SET& set = header.DevicePropertiesArray[in.Byte() % header.NumDevPropArrayEntries];
  const uint8_t item = in.Byte();
  ULONG id = item;
  if (!(flags & 2) && set.PropertiesCount != 0) id = set.PropertyItem[item % set.PropertiesCount].PropertyId;
  const ULONG propertySize = in.Word() % kLargestBuffer;
  const ULONG dataSize = in.Word() % kLargestBuffer;
  // Exact sizes, so that a read or write past either buffer is seen.
  std::vector<uint8_t> property = in.Bytes(propertySize);
  property.resize(std::max<ULONG>(propertySize, sizeof(KSPROPERTY)));
  std::vector<uint8_t> data = in.Bytes(dataSize);
  data.resize(dataSize);
  ULONG returned = 0;
  if (flags & 4) {
    // One record serves as property and data, as most callers send it.
    if (flags & 1)
      camera.Device().SetProperty(*set.Set, id, property.data(), static_cast<ULONG>(property.size()));
    else
      camera.Device().GetProperty(*set.Set, id, property.data(), static_cast<ULONG>(property.size()),
                                  &returned);
    return;
  }
  void* dataPointer = data.empty() ? nullptr : data.data();
  if (flags & 1)
    camera.Device().SetProperty(*set.Set, id, property.data(), static_cast<ULONG>(property.size()),
                                dataPointer, dataSize, &returned);
  else
    camera.Device().GetProperty(*set.Set, id, property.data(), static_cast<ULONG>(property.size()),
                                dataPointer, dataSize, &returned);
  if (returned > dataSize) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Camera& camera = Camera::Kept(sim::CameraConfig{}, true);
  fuzz::Input in(data, size);
  const uint8_t mode = in.Byte();
  const bool streaming = (mode & 1) != 0;
  if (streaming) {
    std::vector<const KSDATARANGE*> ranges = camera.Device().Formats();
    if (!ranges.empty() &&
        NT_SUCCESS(testkit::OpenRange(camera.Device(), ranges[(mode >> 1) % ranges.size()])))
      camera.Device().SetState(KSSTATE_RUN);
  }
  for (int i = 0; i < 16 && !in.Empty(); ++i) Request(camera, in);
  if (camera.Device().IsOpen()) camera.Device().Close();
  return 0;
}
