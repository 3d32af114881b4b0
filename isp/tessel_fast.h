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

// Multi-code entry for the next 12 bits:
//   bits 0-5    the bits the entry's codes take (a long code's full length, 13 or 15)
//   bit 7       the bits begin with eight one-bits: category 8 or an invalid code, left to the exact reader
//   bits 8-10   how many codes the entry stands for (1 to 4)
//   bits 12-15  the length of the first code
//   bits 16-23  for a long code (category 6 or 7, whose extra bits run past the 12): 2^k - 1, which is both
//               the mask of its extra bits and where its category starts in `single`; 0 otherwise
//   bits 24-29  for a long code: the right shift that brings its extra bits to the bottom of the buffer
//   bits 32-63  the differences (low 8 bits each, one byte per code, zero beyond the count; zero for a
//               long code, whose difference comes from `single`)
constexpr int kMultiBits = 12;
constexpr int kMaxMultiCodes = 4;
constexpr ULONGLONG kMultiStop = 0x80;
// The longest code the fast reader takes: category 7. Category 8 and nine one-bits go to the exact reader.
constexpr int kMaxFastCodeBits = 15;
constexpr int kMaxFastCategory = 7;

struct FastTables {
  ULONGLONG multi[1u << kMultiBits];
  // Difference (low 8 bits) of category k with extra bits v at index 2^k - 1 + v, categories 0..8; index 0
  // (category 0) is always 0, which the lookups below rely on.
  UCHAR single[511];
};

// Where a marked decode stood: codes decoded so far and the bit position after them.
struct FastMark {
  ULONG codes;
  LONGLONG bitPos;
};

// The tables for the step tables in force; rebuilt by every table build.
const FastTables& CurrentFastTables();

// Reads codes from bit position `bitPos` of `frame`. The caller makes sure that every byte up to
// bitPos / 8 + 16 + (bits it lets the reader take) / 8 lies inside the frame.
class FastCodeReader {
 public:
  FastCodeReader(const UCHAR* frame, LONGLONG bitPos) : frame_(frame), ptr_(frame + (bitPos >> 3)) {
    Refill(buf_, avail_, ptr_);
    const int skip = static_cast<int>(bitPos & 7);
    buf_ <<= skip;
    avail_ -= skip;
  }

  LONGLONG BitPosition() const { return 8 * (ptr_ - frame_) - avail_; }

  // Decodes exactly `count` codes into diffs[0, count), at most kMaxFastCodeBits bits each; false on a
  // longer code or an invalid one (the reader's position is then of no use). Built once per instruction
  // set (see DecodeCodes).
  __attribute__((always_inline)) bool Decode(const FastTables& t, UCHAR* diffs, ULONG count) {
    ULONG marked = 0;
    return Run<false>(t, diffs, count, 0, nullptr, marked);
  }

  // As Decode, but stops early once the bit position reaches `stop`, and records in marks[0, marked) where
  // it stood (codes decoded, bit position) before every lookup or pair of lookups and at its end; the codes
  // below a mark's count are decoded whether it succeeds or not. `marks` holds count / 2 + 16 entries.
  __attribute__((always_inline)) bool DecodeMarked(const FastTables& t, UCHAR* diffs, ULONG count,
                                                   LONGLONG stop, FastMark* marks, ULONG& marked) {
    return Run<true>(t, diffs, count, stop, marks, marked);
  }

 private:
  template <bool kMarked>
  __attribute__((always_inline)) bool Run(const FastTables& t, UCHAR* diffs, ULONG count, LONGLONG stop,
                                          FastMark* marks, ULONG& marked) {
    // The state lives in registers: the byte stores to `diffs` could otherwise alias it.
    ULONGLONG buf = buf_;
    int avail = avail_;  // at least 26 here: a refill leaves 56 or more and two lookups take at most 30
    const UCHAR* ptr = ptr_;
    ULONG i = 0, m = 0;
    // Marks the state; true when the stop position is reached.
    auto markStops = [&]() {
      const LONGLONG pos = 8 * (ptr - frame_) - avail;
      marks[m++] = FastMark{i, pos};
      return pos >= stop;
    };
    bool stopped = false;
    // The one dependency chain is buffer -> table entry -> shift, about seven cycles a lookup. The first
    // lookup of a pair indexes the buffer as it was before the refill (its top 12 bits are valid), so the
    // refill's load and OR run beside the table load instead of in front of it. A long code's difference is
    // looked up beside the chain and merged without a branch; stores and counting hang off the chain.
    while (i + 2 * kMaxMultiCodes <= count) {
      if constexpr (kMarked) {
        if (markStops()) {
          stopped = true;
          break;
        }
      }
      const ULONGLONG e0 = t.multi[buf >> (64 - kMultiBits)];
      Refill(buf, avail, ptr);
      Take(t, e0, buf, avail, diffs, i);
      const ULONGLONG e1 = t.multi[buf >> (64 - kMultiBits)];
      Take(t, e1, buf, avail, diffs, i);
      if ((e0 | e1) & kMultiStop) [[unlikely]] {
        marked = m;
        return false;
      }
    }
    for (; i < count && !stopped; ++i) {
      if constexpr (kMarked) {
        if (markStops()) break;
      }
      Refill(buf, avail, ptr);
      const ULONGLONG e = t.multi[buf >> (64 - kMultiBits)];
      if (e & kMultiStop) {
        marked = m;
        return false;
      }
      diffs[i] = static_cast<UCHAR>(Difference(t, e, buf));
      const int n = static_cast<int>(e >> 12) & 15;
      buf <<= n;
      avail -= n;
    }
    buf_ = buf;
    avail_ = avail;
    ptr_ = ptr;
    if constexpr (kMarked) marks[m++] = FastMark{i, BitPosition()};
    marked = m;
    return true;
  }

  // Tops the buffer up to at least 56 bits with one unaligned load; bytes loaded twice land on the same
  // bits, so the OR is harmless. The load's address follows from the previous refill, not from the codes
  // decoded since.
  __attribute__((always_inline)) static void Refill(ULONGLONG& buf, int& avail, const UCHAR*& ptr) {
    ULONGLONG w;
    std::memcpy(&w, ptr, 8);
    w = __builtin_bswap64(w);
    buf |= w >> avail;
    ptr += (63 - avail) >> 3;
    avail |= 56;
  }
  // The entry's differences, or the long code's one (at the top of `buf`).
  __attribute__((always_inline)) static ULONG Difference(const FastTables& t, ULONGLONG e, ULONGLONG buf) {
    const ULONG base = static_cast<ULONG>(e >> 16) & 0xFF;
    const int shift = static_cast<int>(e >> 24) & 63;
    return static_cast<ULONG>(e >> 32) | t.single[base + (static_cast<ULONG>(buf >> shift) & base)];
  }
  // Stores the entry's codes at diffs[i] (four bytes, some beyond its count) and consumes their bits.
  __attribute__((always_inline)) static void Take(const FastTables& t, ULONGLONG e, ULONGLONG& buf,
                                                  int& avail, UCHAR* diffs, ULONG& i) {
    const ULONG packed = Difference(t, e, buf);
    std::memcpy(diffs + i, &packed, 4);
    i += static_cast<ULONG>(e >> 8) & 7;
    buf <<= e & 63;
    avail -= static_cast<int>(e & 63);
  }

  const UCHAR* frame_;
  const UCHAR* ptr_;
  ULONGLONG buf_ = 0;
  int avail_ = 0;  // valid bits at the top of buf_
};

// FastCodeReader::Decode in the build chosen for the processor at the first call (with BMI2 and LZCNT
// where it has them: shifts by a register and leading-one counts in one instruction each).
bool DecodeCodes(FastCodeReader& reader, const FastTables& t, UCHAR* diffs, ULONG count);
// FastCodeReader::DecodeMarked, chosen likewise.
bool DecodeCodesMarked(FastCodeReader& reader, const FastTables& t, UCHAR* diffs, ULONG count, LONGLONG stop,
                       FastMark* marks, ULONG& marked);

// Bytes beyond bit position `bitPos` that a fast stretch of `codes` codes may load.
inline LONGLONG FastReadEnd(LONGLONG bitPos, ULONGLONG codes) {
  return (bitPos + kMaxFastCodeBits * static_cast<LONGLONG>(codes)) / 8 + 16;
}

}  // namespace tessel
