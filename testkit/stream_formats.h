// Finding and opening a stream format on a device of the stream class stand-in, as an application does: the
// offered range of a format, the driver's data intersection for it, and an open with the driver's answer.
#pragma once

#include "platform/streamclass/stream_device.h"

namespace testkit {

// The offered range of this four-character code (0 for RGB24) and size, or null.
const KSDATARANGE* FindRange(streamclass::CameraDevice& device, ULONG fourcc, LONG width, LONG height);
// Intersects and opens the stream with the driver's answer; the first failing status.
NTSTATUS OpenRange(streamclass::CameraDevice& device, const KSDATARANGE* range);
// The same for the range of a format; STATUS_NO_MATCH when it is not offered.
NTSTATUS OpenFormat(streamclass::CameraDevice& device, ULONG fourcc, LONG width, LONG height);
// Opens the format and sets the stream running.
NTSTATUS OpenAndRun(streamclass::CameraDevice& device, ULONG fourcc, LONG width, LONG height);

}  // namespace testkit
