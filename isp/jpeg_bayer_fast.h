// JPEG-Bayer scan decoding fast paths: a refill that loads eight bytes at once where none of them is 0xFF,
// a DC decode that takes code and magnitude from one lookahead, and an AC decode that writes each
// coefficient straight into the transform's input (the transform dequantises and prescales whole rows).
// Each leaves the reader in the state the byte-at-a-time reader of jpeg_bayer_bits.h reaches (which the
// flat entropy functions keep using) and falls back to it wherever a marker, the end of the data or a long
// code is near.
#pragma once

#include <cstring>

#include "isp/jpeg_bayer_bits.h"

namespace jpeg_bayer {

// These go whole into each build of the scan loop (it is compiled for two instruction sets).
#define ORVCAM_SCAN_INLINE inline __attribute__((always_inline))

// Loads whole bytes while they fit, like Refill; eight at a time when the next eight hold no 0xFF.
ORVCAM_SCAN_INLINE void RefillBulk(BitReader& r) {
  if (r.count > 56) return;
  if (r.end - r.cur >= 8) {
    ULONGLONG w;
    std::memcpy(&w, r.cur, 8);
    w = __builtin_bswap64(w);
    constexpr ULONGLONG kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    const bool hasFF = ((~w - kOnes) & w & kHighs) != 0;  // a zero byte of ~w
    if (!hasFF) {
      const int bytes = (64 - r.count) >> 3;
      r.buf |= (w & (~0ull << (64 - 8 * bytes))) >> r.count;
      r.cur += bytes;
      r.count += 8 * bytes;
      return;
    }
  }
  Refill(r);
}

// DecodeDC when the bits a fast one can take (a code within the lookahead and up to 7 magnitude bits) are
// loaded and the category's code fits the lookahead; false (nothing consumed) when the careful path must
// decide, including the categories above 7 that fail the decode.
constexpr int kFastDcBits = kLookBits + 7;
ORVCAM_SCAN_INLINE bool FastDC(BitReader& r, ULONG t, LONG& diff) {
  if (r.count < kFastDcBits) {
    RefillBulk(r);
    if (r.count < kFastDcBits) return false;
  }
  const ULONG entry = HuffLook[t][r.buf >> (64 - kLookBits)];
  const int len = static_cast<int>(entry >> 8);
  const LONG s = static_cast<LONG>(entry & 0xFF);
  if (len == 0 || s > 7) return false;
  r.buf <<= len;
  r.count -= len;
  if (s == 0) {
    diff = 0;
    return true;
  }
  const LONG v = static_cast<LONG>(r.buf >> (64 - s));
  r.buf <<= s;
  r.count -= static_cast<int>(s);
  diff = ExtendValue(v, s);
  return true;
}

// FastSymbol on the bulk refill.
ORVCAM_SCAN_INLINE bool FastSymbolBulk(BitReader& r, ULONG t, LONG& sym) {
  if (r.count < 32) {
    RefillBulk(r);
    if (r.count < 32) return false;
  }
  const ULONG entry = HuffLook[t][r.buf >> (64 - kLookBits)];
  const int len = static_cast<int>(entry >> 8);
  if (len == 0) return false;
  r.buf <<= len;
  r.count -= len;
  sym = static_cast<LONG>(entry & 0xFF);
  return true;
}

// DecodeAC writing the low 16 bits of each coefficient into the transform input `in` (zero on entry), at
// the rearranged position position[k] of its zigzag index k (dequantisation and prescale come with the
// transform's loads); returns the zigzag index of the last coefficient written, 0 when there is none.
ORVCAM_SCAN_INLINE LONG DecodeACRaw(BitReader& r, SHORT* in, const UCHAR* position, LONG id) {
  const ULONG t = 2 + static_cast<ULONG>(id);
  LONG last = 0;
  const LONG* look = AcLook[id & 1];
  for (LONG k = 1; k < 64;) {
    // Usual case: code and magnitude within the lookahead, one lookup. It needs only the lookahead's bits
    // loaded (an entry takes at most that many), so the refill comes every few coefficients.
    if (r.count < kAcLookBits) RefillBulk(r);
    if (r.count >= kAcLookBits) {
      const LONG e = look[r.buf >> (64 - kAcLookBits)];
      const int len = e & 31;
      if (len != 0) {
        r.buf <<= (e & 63);  // bits 5-7 of an entry are clear: the shift by len, without masking
        r.count -= len;
        if (e & (kAcEndOfBlock | kAcZeroRun)) {
          if (e & kAcEndOfBlock) break;
          k += 16;
          continue;
        }
        k += (e >> 8) & 15;
        if (k > 63) {
          r.term = kDecodeError;
          return 0;
        }
        in[position[k]] = static_cast<SHORT>(e >> 16);
        last = k++;
        continue;
      }
    }
    LONG rs, v;
    if (!FastSymbolBulk(r, t, rs)) {
      rs = DecodeSymbol(r, t);
      if (r.term) return 0;
    }
    const LONG run = rs >> 4, s = rs & 15;
    if (s == 0) {
      if (run != 15) break;
      k += 16;
      continue;
    }
    k += run;
    if (r.count >= s) {
      v = static_cast<LONG>(r.buf >> (64 - s));
      r.buf <<= s;
      r.count -= static_cast<int>(s);
    } else {
      v = static_cast<LONG>(ReadBits(r, s));
      if (r.term) return 0;
    }
    if (k > 63) {
      r.term = kDecodeError;
      return 0;
    }
    in[position[k]] = static_cast<SHORT>(ExtendValue(v, s));
    last = k++;
  }
  return last;
}

// ScanDecodeBayer with the MCU loop's build chosen by the caller: the AVX2 one when `avx2` is set and the
// processor has it, else the SSE2 one. ScanDecodeBayer picks once; tests run both.
UCHAR ScanDecodeBayerBuild(bool avx2, UCHAR* data, UCHAR* bayer, ULONG width, ULONG height, ULONG dataBytes);

}  // namespace jpeg_bayer
