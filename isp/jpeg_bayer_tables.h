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

// Natural (row-major) index of each zigzag position.
inline constexpr LONG kZigzagNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                            12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                            35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                            58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

}  // namespace jpeg_bayer
