// Fast code reading of the Tessel and QXLite decoders: lookup tables that yield up to four codes at once,
// with the step already applied, and a 64-bit reader that runs over stretches of a frame whose every byte
// lies inside the frame and whose codes are all shorter than 17 bits. There the decoders' 32-bit buffer
// always holds the stream's next bits with fewer than 8 bits empty, and how many it has empty follows from
// the bit position alone (it is the position modulo 8), so the two readers can hand over to each other at
// any code. Internal to the decoder module.
#pragma once

#include <bit>
#include <cstring>

#include "isp/clr_conv.h"

namespace tessel {

// The next 14 bits index two tables: `meta`, on the decode's one dependency chain and small enough for the
// first-level cache (one byte an entry), and `diffs`, read beside the chain.
//   meta bits 0-3  the bits the entry's codes take: 1 to 14, 15 for a lone category-7 code (whose extra
//                  bits run past the 14), 0 when the bits begin with eight one-bits (category 8 or an
//                  invalid code, left to the exact reader); bits 4-5 are zero, so the byte is a shift count
//   meta bits 6-7  how many codes the entry stands for, less one (one to four)
//   diffs          their differences (low 8 bits each, one byte per code, zero beyond the count)
constexpr int kMultiBits = 14;
constexpr int kMaxMultiCodes = 4;
constexpr ULONG kLoneCodeBits = 15;
// The longest code the fast reader takes: category 7. Category 8 and nine one-bits go to the exact reader.
constexpr int kMaxFastCodeBits = 15;
constexpr int kMaxFastCategory = 7;

struct FastTables {
  UCHAR meta[1u << kMultiBits];
  ULONG diffs[1u << kMultiBits];
  // Difference (low 8 bits) of category k with extra bits v at index 2^k - 1 + v, categories 0..8.
  UCHAR single[511];
};

// Where a marked decode stood: codes decoded so far and the bit position after them.
struct FastMark {
  ULONG codes;
  LONGLONG bitPos;
};

// The tables for the step tables in force; rebuilt by every table build. Part of a camera's saved state
// (isp_context.cpp), like the step tables they follow.
const FastTables& CurrentFastTables();
extern FastTables gFastTables;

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
    // The one dependency chain is buffer -> meta byte -> shift, about seven cycles a lookup. The first
    // lookup of a pair indexes the buffer as it was before the refill (its top 14 bits are valid), so the
    // refill's load and OR run beside the table load instead of in front of it. Differences, stores and
    // counting hang off the chain.
    while (i + 2 * kMaxMultiCodes <= count) {
      if constexpr (kMarked) {
        if (markStops()) {
          stopped = true;
          break;
        }
      }
      const ULONG index0 = static_cast<ULONG>(buf >> (64 - kMultiBits));
      const ULONG meta0 = t.meta[index0];
      Refill(buf, avail, ptr);
      if (!Take(t, index0, meta0, buf, avail, diffs, i)) {
        marked = m;
        return false;
      }
      const ULONG index1 = static_cast<ULONG>(buf >> (64 - kMultiBits));
      if (!Take(t, index1, t.meta[index1], buf, avail, diffs, i)) {
        marked = m;
        return false;
      }
    }
    for (; i < count && !stopped; ++i) {
      if constexpr (kMarked) {
        if (markStops()) break;
      }
      Refill(buf, avail, ptr);
      const int k = std::countl_one(buf);
      if (k > kMaxFastCategory) {
        marked = m;
        return false;
      }
      const int n = 2 * k + 1;
      const ULONG v = static_cast<ULONG>(buf >> (64 - n)) & ((1u << k) - 1);
      diffs[i] = t.single[(1u << k) - 1 + v];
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
  // Stores the entry's codes at diffs[i] (four bytes, some beyond its count) and consumes their bits; false
  // for the bits of a code the fast reader does not take.
  __attribute__((always_inline)) static bool Take(const FastTables& t, ULONG index, ULONG meta,
                                                  ULONGLONG& buf, int& avail, UCHAR* diffs, ULONG& i) {
    ULONG packed;
    if (((meta + 1) & 14) == 0) [[unlikely]] {  // 0 or kLoneCodeBits bits
      if (meta == 0) return false;
      packed = t.single[127 + (static_cast<ULONG>(buf >> (64 - kLoneCodeBits)) & 127)];
    } else {
      packed = t.diffs[index];
    }
    std::memcpy(diffs + i, &packed, 4);
    i += (meta >> 6) + 1;
    buf <<= meta & 63;
    avail -= static_cast<int>(meta & 15);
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
// FastCodeReader::DecodeMarked, chosen likewise.
bool DecodeCodesMarked(FastCodeReader& reader, const FastTables& t, UCHAR* diffs, ULONG count, LONGLONG stop,
                       FastMark* marks, ULONG& marked);

// Bytes beyond bit position `bitPos` that a fast stretch of `codes` codes may load.
inline LONGLONG FastReadEnd(LONGLONG bitPos, ULONGLONG codes) {
  return (bitPos + kMaxFastCodeBits * static_cast<LONGLONG>(codes)) / 8 + 16;
}

}  // namespace tessel
