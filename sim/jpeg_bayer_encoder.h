// The simulated chip's JPEG-Bayer encoder: the inverse of the driver's JPEG-Bayer decoder. A mosaic is
// split into its four phases, coded as 8x8 blocks in MCUs of 16x16 mosaic pixels with the Annex K
// luminance Huffman tables, and framed with DQT, DHT, SOF0 (the mosaic's width and height) and SOS.
#pragma once

#include <vector>

#include "platform/kernel/types.h"

namespace sim {

// Quantisation tables (natural order) for a compression value: bits 6..0 hold k, ratio 2^k; the tables
// are the decoder's defaults scaled by 2^k / 8, limited to 1..255, with DC quantisers of at least 17 so
// that DC differences never need more than category 7. Bit 7 (quarter size) does not
// change the coding: the caller renders the smaller mosaic.
void JpegBayerQuantTables(int compressionValue, UCHAR (&tables)[2][64]);

// Entropy-coded frame of a width x height mosaic (row stride width). Sizes that are not multiples of 16
// are padded by repeating the last pixel of the same phase.
std::vector<UCHAR> EncodeJpegBayer(const UCHAR* mosaic, ULONG width, ULONG height, int compressionValue);

// Raw-tagged frame: APP2 "RAWBYR" carrying tagValue, SOF0, SOS, then the width x height mosaic bytes with
// the two middle bytes of every group of four exchanged, and EOI.
std::vector<UCHAR> EncodeJpegBayerRaw(const UCHAR* mosaic, ULONG width, ULONG height, USHORT tagValue = 0);

}  // namespace sim
