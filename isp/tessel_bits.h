// Difference codes of the Tessel and QXLite decoders: the 32-bit bit buffer both read them from.
// Internal to the decoder module.
#pragma once

#include <bit>

#include "isp/clr_conv.h"

namespace tessel {

// A code is k one-bits, a zero bit and k extra bits v (k = 0..8); it stands for tsTable_k[v], or 0 for k = 0.
// Nine leading one-bits are invalid.
constexpr int kMaxCategory = 8;

// The reader keeps a 32-bit buffer whose top holds the next bits and whose e low bits are empty. After a code
// of n bits it shifts by n and tops the buffer up with at most two bytes placed just below the bits it still
// holds: two when 16 or more bits are empty, one when 8 to 15 are. A run of category-8 codes (17 bits) can
// leave fewer bits in the buffer than the next code has; the missing low bits of that code then read as
// zero and the top bits of the bytes loaded after it fall off the buffer, which keeps the reader aligned to
// the stream. Bytes at or beyond the end of the frame load as zero.
struct BitReader {
  const UCHAR* frame;
  LONGLONG end;   // readable bytes of the frame
  LONGLONG next;  // offset of the next byte to load
  ULONG bits;
  int empty;

  UCHAR Fetch() {
    const UCHAR b = next < end ? frame[next] : 0;
    ++next;
    return b;
  }

  // Begins afresh at `offset`: loads four bytes, most significant first.
  void Start(LONGLONG offset) {
    next = offset;
    ULONG b = 0;
    for (int i = 0; i < 4; ++i) b = (b << 8) | Fetch();
    bits = b;
    empty = 0;
  }

  // Offset of the last byte loaded.
  LONGLONG LastLoaded() const { return next - 1; }

  // True when the bits consumed so far reach beyond the end of the frame.
  bool PastEnd() const { return next > end && (next - end) * 8 > 32 - empty; }

  // Decodes one code into `diff`; false for nine leading one-bits (nothing is consumed then).
  bool Decode(LONG* const tables[kMaxCategory + 1], ULONG& diff, int& length) {
    const ULONG b = bits;
    const int k = std::countl_one(b);
    if (k > kMaxCategory) return false;
    const ULONG v = static_cast<ULONG>(static_cast<ULONGLONG>(static_cast<ULONG>(b << (k + 1))) >> (32 - k));
    diff = static_cast<ULONG>(tables[k][v]);
    length = 2 * k + 1;
    Consume(length);
    return true;
  }

  void Consume(int n) {
    ULONG b = bits << n;
    int e = empty + n;
    if (e >= 16) {
      const ULONGLONG b0 = Fetch(), b1 = Fetch();
      b |= static_cast<ULONG>(b0 << (e - 8)) | static_cast<ULONG>(b1 << (e - 16));
      e -= 16;
    } else if (e >= 8) {
      b |= static_cast<ULONG>(Fetch()) << (e - 8);
      e -= 8;
    }
    bits = b;
    empty = e;
  }
};

// The tables by category; category 0 is the single zero difference.
LONG* const* CodeTables();

}  // namespace tessel
