// JPEG-Bayer decoder internals shared by its stage files: the standard Huffman tables of Annex K in
// their BITS / HUFFVAL form and the lookahead tables derived from them. Not part of the module's API.
#pragma once

#include "isp/clr_conv.h"

namespace jpeg_bayer {

// Annex K code lengths (entry i = number of codes of length i + 1) and symbol lists, in table index
// order: DC luminance, DC chrominance, AC luminance, AC chrominance.
struct StdHuffTable {
  UCHAR bits[16];
  UCHAR count;
  UCHAR vals[162];
};
extern const StdHuffTable kStdHuffTables[JPEG_HUFF_TABLES];

// Lookahead decoding: entry = (code length << 8) | symbol for the first kLookBits bits of the stream,
// length 0 when the code is longer than kLookBits bits (or no code matches).
constexpr int kLookBits = 9;
extern const USHORT (&HuffLook)[JPEG_HUFF_TABLES][1 << kLookBits];

}  // namespace jpeg_bayer
