// libjpeg-turbo as the measuring stick of the decoder benchmarks: the encoders that make reference
// streams and the decoder setups timed beside ours. Every function reports failure instead of exiting.
#pragma once

#include <vector>

#include "source_mosaics.h"

namespace bench {

// Grayscale baseline JPEG of the mosaic at `quality` (libjpeg's defaults otherwise).
std::vector<UCHAR> CompressGray(const Mosaic& mosaic, int quality);

// The mosaic's four colour-filter phases as the four components of a half-size CMYK baseline JPEG, at
// `quality` with every component on quantisation table 0, the DC quantiser raised to at least 17 (so DC
// differences stay within category 7) and the standard Huffman tables: a JPEG-Bayer scan of the mosaic.
std::vector<UCHAR> CompressPhasesAsCmyk(const Mosaic& mosaic, int quality);

// A copy of `jpeg` whose SOF0 carries `width` x `height`; empty when there is no SOF0.
std::vector<UCHAR> WithFrameSize(const std::vector<UCHAR>& jpeg, ULONG width, ULONG height);

// Decodes with jpeg_read_scanlines, libjpeg's defaults (accurate integer transform), components
// interleaved in each output row; false on any error.
bool DecodeScanlines(const std::vector<UCHAR>& jpeg, std::vector<UCHAR>& out);

// Decodes a 4-component JPEG into its four component planes (one after the other, `planeWidth` x
// `planeHeight` each) with jpeg_read_raw_data and the fast integer transform (JDCT_IFAST); false on any
// error.
bool DecodeRawPlanesFast(const std::vector<UCHAR>& jpeg, std::vector<UCHAR>& planes, ULONG& planeWidth,
                         ULONG& planeHeight);

// Puts sample (y, x) of plane p at mosaic pixel (2y + p / 2, 2x + p % 2), row stride 2 x planeWidth.
void InterleavePlanes(const std::vector<UCHAR>& planes, ULONG planeWidth, ULONG planeHeight, UCHAR* mosaic);

}  // namespace bench
