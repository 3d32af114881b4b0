// JPEG-Bayer decoder state and constant tables. All state is module-global: one frame is decoded at a
// time, in the turn of the camera it belongs to (isp_context.cpp).
#include <array>
#include <cstring>

#include "isp/clr_conv.h"
#include "isp/jpeg_bayer_tables.h"
#include "platform/kernel/pool.h"

namespace jpeg_bayer {

namespace {

// The decoding tables of Annex F.2.2.3, derived by the code generation of Annex C (canonical codes).
struct DecodeTables {
  LONG minCode[JPEG_HUFF_TABLES][17]{};
  LONG maxCode[JPEG_HUFF_TABLES][17]{};
  LONG valPtr[JPEG_HUFF_TABLES][17]{};
  LONG huffVal[JPEG_HUFF_TABLES][256]{};
};

constexpr DecodeTables BuildDecodeTables() {
  DecodeTables d{};
  for (ULONG t = 0; t < JPEG_HUFF_TABLES; ++t) {
    const StdHuffTable& std = kStdHuffTables[t];
    for (ULONG i = 0; i < std.count; ++i) d.huffVal[t][i] = std.vals[i];
    LONG code = 0, k = 0;
    for (int l = 1; l <= 16; ++l) {
      const int n = std.bits[l - 1];
      if (n == 0) {
        d.maxCode[t][l] = -1;
      } else {
        d.valPtr[t][l] = k;
        d.minCode[t][l] = code;
        code += n;
        k += n;
        d.maxCode[t][l] = code - 1;
      }
      code <<= 1;
    }
  }
  return d;
}

constexpr DecodeTables kDecode = BuildDecodeTables();

// Runs the bit-serial decoding procedure over the first kLookBits bits of every possible stream prefix.
struct LookTables {
  USHORT look[JPEG_HUFF_TABLES][1 << kLookBits]{};
};

constexpr LookTables BuildLookahead() {
  LookTables lt{};
  for (ULONG t = 0; t < JPEG_HUFF_TABLES; ++t) {
    for (int prefix = 0; prefix < (1 << kLookBits); ++prefix) {
      LONG code = prefix >> (kLookBits - 1);
      int l = 1;
      while (l <= kLookBits && code > kDecode.maxCode[t][l]) {
        ++l;
        if (l <= kLookBits) code = code * 2 + ((prefix >> (kLookBits - l)) & 1);
      }
      if (l > kLookBits) continue;
      LONG j = kDecode.valPtr[t][l] + code - kDecode.minCode[t][l];
      j = j < 0 ? 0 : j > 255 ? 255 : j;
      lt.look[t][prefix] = static_cast<USHORT>((l << 8) | kDecode.huffVal[t][j]);
    }
  }
  return lt;
}

constexpr LookTables kLookahead = BuildLookahead();

// Runs the same decoding over kAcLookBits bits of every stream prefix of the two AC tables, and takes the
// magnitude bits along when they lie within the prefix too.
struct AcLookTables {
  LONG look[2][1 << kAcLookBits]{};
};

constexpr LONG AcCoefficient(LONG v, LONG s) { return v < (1L << (s - 1)) ? v - ((1L << s) - 1) : v; }

constexpr AcLookTables BuildAcLookahead() {
  AcLookTables lt{};
  for (ULONG a = 0; a < 2; ++a) {
    const ULONG t = 2 + a;
    for (LONG prefix = 0; prefix < (1 << kAcLookBits); ++prefix) {
      LONG code = prefix >> (kAcLookBits - 1);
      int l = 1;
      while (l <= kAcLookBits && code > kDecode.maxCode[t][l]) {
        ++l;
        if (l <= kAcLookBits) code = code * 2 + ((prefix >> (kAcLookBits - l)) & 1);
      }
      if (l > kAcLookBits) continue;
      LONG j = kDecode.valPtr[t][l] + code - kDecode.minCode[t][l];
      j = j < 0 ? 0 : j > 255 ? 255 : j;
      const LONG rs = kDecode.huffVal[t][j];
      const LONG run = rs >> 4, s = rs & 15;
      if (s == 0) {
        if (run == 15)
          lt.look[a][prefix] = static_cast<LONG>(kAcZeroRun) | l;
        else
          lt.look[a][prefix] = static_cast<LONG>(kAcEndOfBlock) | l;
        continue;
      }
      if (l + s > kAcLookBits) continue;
      const LONG v = (prefix >> (kAcLookBits - l - s)) & ((1L << s) - 1);
      const LONG coef = AcCoefficient(v, s);
      lt.look[a][prefix] = static_cast<LONG>(static_cast<ULONG>(coef) << 16) | (run << 8) | (l + s);
    }
  }
  return lt;
}

constexpr AcLookTables kAcLookahead = BuildAcLookahead();

}  // namespace

const LONG (&AcLook)[2][1 << kAcLookBits] = kAcLookahead.look;

const USHORT (&HuffLook)[JPEG_HUFF_TABLES][1 << kLookBits] = kLookahead.look;

}  // namespace jpeg_bayer

// ---- Huffman decoding tables (constant; Annex K tables in the form of Annex F.2.2.3) ----
const LONG (&MinCode)[JPEG_HUFF_TABLES][17] = jpeg_bayer::kDecode.minCode;
const LONG (&MaxCode)[JPEG_HUFF_TABLES][17] = jpeg_bayer::kDecode.maxCode;
const LONG (&ValPtr)[JPEG_HUFF_TABLES][17] = jpeg_bayer::kDecode.valPtr;
const LONG (&HuffVal)[JPEG_HUFF_TABLES][256] = jpeg_bayer::kDecode.huffVal;

// ---- Header state: written by DecodeJPEGHeader, read by the scan decoder and frame processing ----
LONG DecRawTagFound = 0;        // cleared at every header parse; 1 when APP2 starts with "RAWBYR"
LONG DecTagValue = 0;           // cleared at every header parse; set from every APP2 segment
LONG DecQTable[2][64] = {};     // x16, zigzag order; defaults loaded once, then each DQT overwrites one table
JPEG_FRAME_HEADER FrmHdr = {};  // last SOF0; persists across frames
JPEG_SCAN_HEADER ScnHdr = {};   // last SOS; parsed but not acted on

// ---- Bit reader: reset per scan by ScanDecodeBayer, advanced by every entropy call ----
UCHAR* pDecCurrent = nullptr;  // next byte to load into bd
UCHAR* pDecEnd = nullptr;      // end of the readable data; reaching it acts like an EOI marker
ULONGLONG bd = 0;              // unread bits at the top, zeros below
LONG DecBitCount = 0;          // number of unread bits in bd
UCHAR DecTerminateCode = 0;    // first marker code met, 0xFF on a decoding error, else 0
LONG HTc = 0;                  // Huffman class selected for Decode
LONG HTi = 0;                  // Huffman table id selected for Decode

// ---- Block reconstruction ----
UCHAR* pbJPEGWorkingBuffer = nullptr;  // allocated at the first frame, replaced when the size changes
ULONG ulJPEGWorkSize = 0;              // bytes asked for with the last allocation
LONG DecZZCoeff[64] = {};              // coefficients of the block being decoded
SHORT DecData[64] = {};                // samples of the last block the scan transformed
LONG bDefaultQTablesLoaded = 0;        // set when DecQTable received the defaults
LONG DecRBQTable = 0;                  // first frame component's Tq, set per scan
LONG DecRBHTable = 0;                  // never changed: every block uses the luminance Huffman tables

// Table K.1 with a DC quantiser of 17, and Table K.2; natural (row-major) order.
const UCHAR DefQTable[2][64] = {
    {17, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
     69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
     81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99},
    {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
     99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
     99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99}};

const LONG (&zigzagrev)[64] = jpeg_bayer::kZigzagNatural;

const LONG zz_transpose[64] = {0,  2,  3,  9,  10, 20, 21, 35, 1,  4,  8,  11, 19, 22, 34, 36,
                               5,  7,  12, 18, 23, 33, 37, 48, 6,  13, 17, 24, 32, 38, 47, 49,
                               14, 16, 25, 31, 39, 46, 50, 57, 15, 26, 30, 40, 45, 51, 56, 58,
                               27, 29, 41, 44, 52, 55, 59, 62, 28, 42, 43, 53, 54, 60, 61, 63};

// Row r = horizontal frequency, column c = vertical frequency of the rearranged block. Rows 0-4 and
// row 5 columns 0-3 are 16384 a(r) a(c); row 5 columns 4-7 and row 6 twice that, row 7 four times.
const SHORT IdctPrescale[64] = {16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520,  22725, 31521, 29692,
                                26722, 22725, 17855, 12299, 6270,  21407, 29692, 27969, 25172, 21407, 16819,
                                11585, 5906,  19266, 26722, 25172, 22654, 19266, 15137, 10426, 5315,  16384,
                                22725, 21407, 19266, 16384, 12873, 8867,  4520,  12873, 17855, 16819, 15137,
                                25746, 20228, 13933, 7103,  17734, 24598, 23170, 20853, 17734, 13933, 9597,
                                4892,  18081, 25080, 23624, 21261, 18081, 14206, 9785,  4988};

void FreeJPEGWorkBuffer() {
  if (pbJPEGWorkingBuffer) ExFreePool(pbJPEGWorkingBuffer);
  pbJPEGWorkingBuffer = nullptr;
  ulJPEGWorkSize = 0;
}

void ResetJPEGBayerState() {
  FreeJPEGWorkBuffer();
  DecRawTagFound = 0;
  DecTagValue = 0;
  std::memset(DecQTable, 0, sizeof(DecQTable));
  FrmHdr = {};
  ScnHdr = {};
  pDecCurrent = nullptr;
  pDecEnd = nullptr;
  bd = 0;
  DecBitCount = 0;
  DecTerminateCode = 0;
  HTc = 0;
  HTi = 0;
  bDefaultQTablesLoaded = 0;
  DecRBQTable = 0;
  DecRBHTable = 0;
}
