// JPEG-Bayer entropy layer core: a 64-bit bit reader with byte stuffing and marker detection, Huffman
// decoding through a lookahead table, and the DC / AC coefficient decoders. The scan decoder runs these
// on a local copy of the reader state (so it stays in registers); the flat entropy functions run them on
// the module globals. Both therefore behave identically.
#pragma once

#include "isp/clr_conv.h"
#include "isp/jpeg_bayer_tables.h"

namespace jpeg_bayer {

constexpr UCHAR kEOI = 0xD9;
constexpr UCHAR kDecodeError = 0xFF;

struct BitReader {
  const UCHAR* cur;  // next byte to load
  const UCHAR* end;  // first byte beyond the data
  ULONGLONG buf;     // unread bits at the top
  int count;         // unread bits in buf
  UCHAR term;        // DecTerminateCode
};

// Loads whole bytes while they fit. Stuffed 0xFF 0x00 yields 0xFF. A marker, or the end of the data, is
// not consumed: loading stops in front of it and it takes effect only when a bit beyond it is wanted,
// exactly as a reader that loads one byte at a time would meet it.
inline void Refill(BitReader& r) {
  while (r.count <= 56 && r.cur < r.end) {
    ULONGLONG b = r.cur[0];
    if (b == 0xFF) {
      if (r.end - r.cur < 2 || r.cur[1] != 0x00) break;
      r.cur += 2;
    } else {
      r.cur += 1;
    }
    r.buf |= b << (56 - r.count);
    r.count += 8;
  }
}

// A bit was wanted beyond the loaded ones: the marker in front of the reader ends the data (the reader
// is left on its code byte); running out of data acts like EOI.
inline void MeetMarker(BitReader& r) {
  if (r.end - r.cur >= 2 && r.cur[0] == 0xFF) {
    r.term = r.cur[1];
    r.cur += 1;
  } else {
    r.term = kEOI;
  }
}

// Next n bits (0..16), first bit most significant; 0 with r.term set when they are not there.
inline ULONG ReadBits(BitReader& r, int n) {
  if (n <= 0 || r.term) return 0;
  if (r.count < n) {
    Refill(r);
    if (r.count < n) {
      MeetMarker(r);
      return 0;
    }
  }
  ULONG v = static_cast<ULONG>(r.buf >> (64 - n));
  r.buf <<= n;
  r.count -= n;
  return v;
}

// Canonical decoding of codes longer than the lookahead: the first length l whose code is within
// MaxCode[l]. Returns the length (0 when none up to 16) and the symbol in sym.
inline int DecodeLong(ULONG t, ULONG peek16, LONG& sym) {
  for (int l = kLookBits + 1; l <= 16; ++l) {
    LONG code = static_cast<LONG>(peek16 >> (16 - l));
    if (code <= MaxCode[t][l]) {
      LONG j = ValPtr[t][l] + code - MinCode[t][l];
      sym = HuffVal[t][j < 0 ? 0 : j > 255 ? 255 : j];
      return l;
    }
  }
  return 0;
}

// Next Huffman symbol of table t. A code whose bits reach past a marker (or the end) stops at the
// marker; 16 bits that are no code are a decoding error, as with bit-serial decoding.
inline LONG DecodeSymbol(BitReader& r, ULONG t) {
  if (r.term) return 0;
  if (r.count < 16) Refill(r);
  const ULONG peek16 = static_cast<ULONG>(r.buf >> 48);  // zero bits beyond r.count
  const ULONG entry = HuffLook[t][peek16 >> (16 - kLookBits)];
  int len = static_cast<int>(entry >> 8);
  LONG sym = static_cast<LONG>(entry & 0xFF);
  if (len == 0) len = DecodeLong(t, peek16, sym);
  if (len == 0 || len > r.count) {
    if (len == 0 && r.count >= 16)
      r.term = kDecodeError;
    else
      MeetMarker(r);
    return 0;
  }
  r.buf <<= len;
  r.count -= len;
  return sym;
}

// Fast path of DecodeSymbol: with at least 32 bits loaded and a code within the lookahead, the symbol
// comes straight from the table. Returns false (nothing consumed) when the careful path must decide.
inline bool FastSymbol(BitReader& r, ULONG t, LONG& sym) {
  if (r.count < 32) {
    Refill(r);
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

inline LONG ExtendValue(LONG v, LONG t) {
  if (t <= 0 || t >= 12) return 0;
  return v < (1L << (t - 1)) ? v - ((1L << t) - 1) : v;
}

// DC difference with DC table id; categories above 7 are a decoding error.
inline LONG DecodeDC(BitReader& r, LONG id) {
  const LONG s = DecodeSymbol(r, static_cast<ULONG>(id));
  const LONG v = static_cast<LONG>(ReadBits(r, s));
  if (s > 7) {
    r.term = kDecodeError;
    return 0;
  }
  return r.term ? 0 : ExtendValue(v, s);
}

// AC coefficients 1..63 of block (zigzag order) with AC table id; returns the index of the last
// coefficient written, 1 when there is none. A run that carries the position past 63 is a decoding
// error. Entries 1..63 are cleared first unless the caller keeps them zero between blocks (kCleared).
template <bool kCleared = false>
inline LONG DecodeAC(BitReader& r, LONG* block, LONG id) {
  const ULONG t = 2 + static_cast<ULONG>(id);
  if (!kCleared)
    for (int i = 1; i < 64; ++i) block[i] = 0;
  LONG last = 1;
  if (r.term) return 0;
  for (LONG k = 1; k < 64;) {
    LONG rs, v;
    if (!FastSymbol(r, t, rs)) {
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
    if (r.count >= s) {  // usual case: the bits are loaded and no marker can intervene
      v = static_cast<LONG>(r.buf >> (64 - s));
      r.buf <<= s;
      r.count -= s;
    } else {
      v = static_cast<LONG>(ReadBits(r, s));
      if (r.term) return 0;
    }
    if (k > 63) {
      r.term = kDecodeError;
      return 0;
    }
    block[k] = ExtendValue(v, s);
    last = k++;
  }
  return last;
}

}  // namespace jpeg_bayer
