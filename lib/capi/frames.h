// Frames as the C API shows them: when they came, and what their frame header says.
#pragma once

#include <cstdint>

#include "include/orvcam/orvcam.h"
#include "lib/camera/camera.h"

namespace orvcam_capi {

// Now on CLOCK_MONOTONIC, in nanoseconds.
int64_t MonotonicNanoseconds();

// The metadata of a frame of `format` received at `timestampNs`.
void DescribeFrame(const camera::Frame& frame, const camera::StreamFormat& format, int64_t timestampNs,
                   orvcam_frame_metadata* metadata);

}  // namespace orvcam_capi
