// Fast code reading of the Tessel and QXLite decoders: a lookup table that yields up to four codes at
// once, with the step already applied, and a 64-bit reader that runs over stretches of a frame whose every
// byte lies inside the frame and whose codes are all shorter than 17 bits. There the decoders' 32-bit
// buffer always holds the stream's next bits with fewer than 8 bits empty, and how many it has empty
// follows from the bit position alone (it is the position modulo 8), so the two readers can hand over to
// each other at any code. Internal to the decoder module.
#pragma once

#include <bit>
#include <cstring>

#include "isp/clr_conv.h"

namespace tessel {

// Multi-code entry for the next 12 bits: bits 0-5 the bits the codes take, 8-11 how many codes end within
// the 12 bits (at most 4), 12-15 the length of the first, 32-63 their differences (low 8 bits each, one
// byte per code, zero beyond the count). No code ends within them when they begin with six or more one-bits.
constexpr int kMultiBits = 12;
constexpr int kMaxMultiCodes = 4;
// The longest code the fast reader takes: category 7. Category 8 and nine one-bits go to the exact reader.
constexpr int kMaxFastCodeBits = 15;
constexpr int kMaxFastCategory = 7;

struct FastTables {
  ULONGLONG multi[1u << kMultiBits];
  // Difference (low 8 bits) of category k with extra bits v at index 2^k - 1 + v, categories 0..8.
  UCHAR single[511];
};

// The tables for the step tables in force; rebuilt by every table build.
const FastTables& CurrentFastTables();

// Reads codes from bit position `bitPos` of `frame`. The caller makes sure that every byte up to
// bitPos / 8 + 16 + (bits it lets the reader take) / 8 lies inside the frame.
class FastCodeReader {
 public:
  FastCodeReader(const UCHAR* frame, LONGLONG bitPos) : frame_(frame), ptr_(frame + (bitPos >> 3)) {
    Refill();
    const int skip = static_cast<int>(bitPos & 7);
    buf_ <<= skip;
    avail_ -= skip;
  }

  LONGLONG BitPosition() const { return 8 * (ptr_ - frame_) - avail_; }

  // Decodes exactly `count` codes into diffs[0, count), at most kMaxFastCodeBits bits each; false on a
  // longer code or an invalid one (the reader's position is then of no use). Built once per instruction
  // set (see DecodeCodes).
  __attribute__((always_inline)) bool Decode(const FastTables& t, UCHAR* diffs, ULONG count) {
    ULONG i = 0;
    // One dependency chain: buffer -> table entry -> shift. A long code is decoded beside the lookup and
    // chosen without a branch, so the codes of natural images, where long codes come at random, cost no
    // mispredictions; stores and counting hang off the chain.
    while (i + kMaxMultiCodes <= count) {
      Refill();
      const ULONGLONG e = t.multi[buf_ >> (64 - kMultiBits)];
      const int k = std::countl_one(buf_);
      const int kk = k & 7;  // a category above 7 is refused below; this keeps the table index in range
      const int longBits = 2 * kk + 1;
      const ULONG v = static_cast<ULONG>((buf_ << (kk + 1)) >> 1 >> (63 - kk)) & ((1u << kk) - 1);
      const ULONG codes = static_cast<ULONG>(e >> 8) & 15;
      const bool single = codes == 0;
      if (single && k > kMaxFastCategory) [[unlikely]]
        return false;
      const ULONG packed = single ? t.single[(1u << kk) - 1 + v] : static_cast<ULONG>(e >> 32);
      std::memcpy(diffs + i, &packed, 4);
      i += single ? 1 : codes;
      Consume(single ? longBits : static_cast<int>(e & 63));
    }
    for (; i < count; ++i) {
      Refill();
      const ULONGLONG e = t.multi[buf_ >> (64 - kMultiBits)];
      if (((e >> 8) & 15) == 0) {
        if (!LongCode(t, diffs[i])) return false;
        continue;
      }
      diffs[i] = static_cast<UCHAR>(e >> 32);
      Consume(static_cast<int>(e >> 12) & 15);
    }
    return true;
  }

 private:
  // Tops the buffer up to at least 56 bits with one unaligned load; bytes loaded twice land on the same
  // bits, so the OR is harmless.
  __attribute__((always_inline)) void Refill() {
    ULONGLONG w;
    std::memcpy(&w, ptr_, 8);
    w = __builtin_bswap64(w);
    buf_ |= w >> avail_;
    ptr_ += (63 - avail_) >> 3;
    avail_ |= 56;
  }
  __attribute__((always_inline)) void Consume(int n) {
    buf_ <<= n;
    avail_ -= n;
  }
  // A code of six or seven categories' worth of leading one-bits, decoded alone.
  __attribute__((always_inline)) bool LongCode(const FastTables& t, UCHAR& diff) {
    const int k = std::countl_one(buf_);
    if (k > kMaxFastCategory) return false;
    const int n = 2 * k + 1;
    const ULONG v = static_cast<ULONG>(buf_ >> (64 - n)) & ((1u << k) - 1);
    diff = t.single[(1u << k) - 1 + v];
    Consume(n);
    return true;
  }

  const UCHAR* frame_;
  const UCHAR* ptr_;
  ULONGLONG buf_ = 0;
  int avail_ = 0;  // valid bits at the top of buf_
};

// FastCodeReader::Decode in the build chosen for the processor at the first call (with BMI2 and LZCNT
// where it has them: shifts by a register and leading-one counts in one instruction each).
bool DecodeCodes(FastCodeReader& reader, const FastTables& t, UCHAR* diffs, ULONG count);

// Bytes beyond bit position `bitPos` that a fast stretch of `codes` codes may load.
inline LONGLONG FastReadEnd(LONGLONG bitPos, ULONGLONG codes) {
  return (bitPos + kMaxFastCodeBits * static_cast<LONGLONG>(codes)) / 8 + 16;
}

}  // namespace tessel
