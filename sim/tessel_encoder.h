// Tessel encoder of the simulated camera: the exact inverse of the driver's Tessel decoder.
#pragma once

#include <vector>

#include "platform/kernel/types.h"

namespace sim {

// Encodes a Bayer mosaic as one Tessel frame. `width` x `height` is the effective image size, as the decoder
// is given it; `compressionValue` carries the quantiser step in bits 0-6 and half-size mode in bit 7. The
// mosaic is width x height pixels, or (width/2) x (height/2) in half-size mode, row by row.
//
// Each 2 x 2 cell is sent as its top-left pixel, the mean of its two green pixels and its bottom-right
// pixel, each as a difference from the decoder's reconstruction of the previous cell of its row (closed-loop
// DPCM with the decoder's wrap-around), so the decoded pixels stay within the step of the mosaic's (for the
// green sites, of the mean of the two). Segments hold whole cells, at most 8192 payload bits, and start at
// even offsets; the last one carries the last-segment flag. Only complete rows of cells are sent (a mosaic
// of odd width or height loses its last column or row); zero padding after the last segment lets a decoder
// that is given the frame's exact length accept it.
std::vector<UCHAR> EncodeTessel(const UCHAR* mosaic, ULONG width, ULONG height, int compressionValue);

}  // namespace sim
