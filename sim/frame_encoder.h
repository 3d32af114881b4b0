// The seam between the chip's stream and its compressed-frame encoders. One entry per compressed format; the
// chip picks the entry of its revision (and product) whenever the compression value is non-zero.
#pragma once

#include <vector>

#include "platform/kernel/types.h"
#include "sim/identity.h"

namespace sim {

// Encodes one frame. `width` x `height` is the capture window. `compression` is the compression value as the
// frame header and the decoders carry it: the quantiser step 2^k in bits 6..0 and the half-size flag in
// bit 7. `mosaic` holds width x height pixels, or (width / 2) x (height / 2) sampled every second sensor
// pixel when the entry takes a half-size mosaic and bit 7 is set: the mosaic the matching decoder gives back.
using EncodeFrameFn = std::vector<UCHAR> (*)(const UCHAR* mosaic, ULONG width, ULONG height,
                                             ULONG compression);

struct FrameEncoder {
  EncodeFrameFn encode;  // null while no encoder is built in for the format
  ULONG phase;           // colour-filter phase of the mosaic
  bool halfSizeMosaic;   // bit 7 of the compression value halves the mosaic
};

// The encoder built into the simulated camera for a format.
FrameEncoder BuiltInFrameEncoder(CompressedFormat format);

}  // namespace sim
