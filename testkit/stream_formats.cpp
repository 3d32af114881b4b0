// Stream formats found, intersected and opened through the stream class stand-in.
#include "testkit/stream_formats.h"

#include <vector>

namespace testkit {

// Looks a format up by its exact code and size, has the driver turn the range into a concrete
// format, and opens the stream with those bytes. Each step runs only if the one before it
// succeeded.
const KSDATARANGE* FindRange(streamclass::CameraDevice& device, ULONG fourcc, LONG width, LONG height) {
  for (const KSDATARANGE* range : device.Formats()) {
    // The cast relies on the device offering nothing but video ranges.
    const KS_BITMAPINFOHEADER& bitmap =
        reinterpret_cast<const KS_DATARANGE_VIDEO*>(range)->VideoInfoHeader.bmiHeader;
    if (bitmap.biCompression == fourcc && bitmap.biWidth == width && bitmap.biHeight == height) return range;
  }
  return nullptr;
}

NTSTATUS OpenRange(streamclass::CameraDevice& device, const KSDATARANGE* range) {
  std::vector<UCHAR> format;
  const NTSTATUS status = device.Intersect(range, &format);
  if (!NT_SUCCESS(status)) return status;
  // The format bytes belong to the local vector, so the pointer is valid only until this function
  // returns.
  return device.Open(reinterpret_cast<const KSDATAFORMAT*>(format.data()));
}

NTSTATUS OpenFormat(streamclass::CameraDevice& device, ULONG fourcc, LONG width, LONG height) {
  const KSDATARANGE* range = FindRange(device, fourcc, width, height);
  return range ? OpenRange(device, range) : STATUS_NO_MATCH;
}

NTSTATUS OpenAndRun(streamclass::CameraDevice& device, ULONG fourcc, LONG width, LONG height) {
  const NTSTATUS status = OpenFormat(device, fourcc, width, height);
  return NT_SUCCESS(status) ? device.SetState(KSSTATE_RUN) : status;
}

}  // namespace testkit
