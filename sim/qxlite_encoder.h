// QXLite encoder of the simulated camera: the exact inverse of the driver's QXLite decoder.
#pragma once

#include <vector>

#include "platform/kernel/types.h"

namespace sim {

// Encodes a Bayer mosaic as one QXLite frame. `width` x `height` is the effective image size, as the decoder
// is given it; `compressionValue` carries the quantiser step in bits 0-6 and half-size mode in bit 7. The
// mosaic is width x height pixels, or (width/2) x (height/2) in half-size mode, row by row.
//
// Every pixel is one difference from the decoder's reconstruction of the previous pixel of its Bayer site in
// the row (closed-loop DPCM with the decoder's wrap-around), so decoded pixels stay within the step. Zero
// bytes after the last code cover every byte the decoder loads, so a decoder given the frame's exact length
// accepts it.
std::vector<UCHAR> EncodeQXLite(const UCHAR* mosaic, ULONG width, ULONG height, int compressionValue);

}  // namespace sim
