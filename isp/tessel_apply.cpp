// The running sums of the Tessel and QXLite decoders: plain loops, and SSSE3 builds that take 16 cells or
// 16 codes per step (prefix sums by shifted adds, byte shuffles to split and merge the predictors).
#include "isp/tessel_apply.h"

#include <immintrin.h>

#include <array>

namespace tessel {
namespace {

// Turns decoded differences into pixel bytes by adding them to running predictors modulo 256.
// ApplyCells and ApplyPairs go through a function table, filled at the first call, to either the
// plain loops or the SSSE3 ones, which give the same bytes. The SSSE3 loops take whole blocks of
// 16, write the carried sums back to `pred` and leave the remainder to the plain loops. `pred` is
// the only state handed from step to step and back to the caller, so consecutive runs must be
// applied in order.
void ApplyCellsPlain(const UCHAR* diffs, ULONG cells, UCHAR* top, UCHAR* bottom, UCHAR pred[3]) {
  UCHAR a = pred[0], b = pred[1], c = pred[2];
  for (ULONG i = 0; i < cells; ++i, diffs += 3) {
    a = static_cast<UCHAR>(a + diffs[0]);
    b = static_cast<UCHAR>(b + diffs[1]);
    c = static_cast<UCHAR>(c + diffs[2]);
    top[2 * i] = a;
    top[2 * i + 1] = b;
    bottom[2 * i] = b;
    bottom[2 * i + 1] = c;
  }
  pred[0] = a;
  pred[1] = b;
  pred[2] = c;
}

// Steps by two, so `count` must be even, or the last step would touch one byte past the run. With
// pred {10, 20}, differences 1, 2, 3, 255 give 11, 22, 14, 21.
void ApplyPairsPlain(const UCHAR* diffs, ULONG count, UCHAR* row, UCHAR pred[2]) {
  UCHAR first = pred[0], second = pred[1];
  for (ULONG i = 0; i < count; i += 2) {
    first = static_cast<UCHAR>(first + diffs[i]);
    second = static_cast<UCHAR>(second + diffs[i + 1]);
    row[i] = first;
    row[i + 1] = second;
  }
  pred[0] = first;
  pred[1] = second;
}

// Shuffle masks gathering difference j (A, B or C) of 16 cells from the three 16-byte loads that hold
// them: masks[j][load][e] picks byte 3e + j when it lies in that load, zero otherwise.
using CellMasks = std::array<std::array<std::array<signed char, 16>, 3>, 3>;
constexpr CellMasks MakeCellMasks() {
  CellMasks m{};
  for (int j = 0; j < 3; ++j)
    for (int load = 0; load < 3; ++load)
      for (int e = 0; e < 16; ++e) {
        const int p = 3 * e + j;
        // B of cell 5 is byte 16, so load 1 supplies its byte 0. The other two masks hold -128
        // there, whose set high bit makes the byte shuffle write zero.
        m[j][load][e] = static_cast<signed char>(p / 16 == load ? p % 16 : -128);
      }
  return m;
}
// Mask uses aligned loads; each mask is 16 bytes long, so aligning the whole array aligns them
// all.
alignas(16) constexpr CellMasks kCellMasks = MakeCellMasks();

__attribute__((target("ssse3"))) inline __m128i Mask(int j, int load) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kCellMasks[j][load].data()));
}

// Each result byte is nonzero in at most one of the shuffles, so OR merges them without mixing.
__attribute__((target("ssse3"))) inline __m128i Gather(int j, __m128i v0, __m128i v1, __m128i v2) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, Mask(j, 0)), _mm_shuffle_epi8(v1, Mask(j, 1))),
                      _mm_shuffle_epi8(v2, Mask(j, 2)));
}

// Running sums of the 16 bytes, plus `carry` (a byte broadcast).
__attribute__((target("ssse3"))) inline __m128i RunningSum(__m128i x, __m128i carry) {
  // Each shifted add doubles the span a byte sums: 2, 4, 8, then 16 bytes. Leading ones 1, 1, 1, 1
  // become 1, 2, 2, 2 here and 1, 2, 3, 4 after the next line.
  x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
  return _mm_add_epi8(x, carry);
}

__attribute__((target("ssse3"))) void ApplyCellsSsse3(const UCHAR* diffs, ULONG cells, UCHAR* top,
                                                      UCHAR* bottom, UCHAR pred[3]) {
  const __m128i lastByte = _mm_set1_epi8(15);
  __m128i a = _mm_set1_epi8(static_cast<char>(pred[0]));
  __m128i b = _mm_set1_epi8(static_cast<char>(pred[1]));
  __m128i c = _mm_set1_epi8(static_cast<char>(pred[2]));
  ULONG i = 0;
  // Three loads cover exactly the 48 differences of 16 cells, so nothing past the run is read.
  for (; i + 16 <= cells; i += 16, diffs += 48) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(diffs));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(diffs + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(diffs + 32));
    a = RunningSum(Gather(0, v0, v1, v2), a);
    b = RunningSum(Gather(1, v0, v1, v2), b);
    c = RunningSum(Gather(2, v0, v1, v2), c);
    // Interleaving gives a0 b0 a1 b1 and so on: the low halves fill cells 0-7, the high halves
    // cells 8-15.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(top + 2 * i), _mm_unpacklo_epi8(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(top + 2 * i + 16), _mm_unpackhi_epi8(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bottom + 2 * i), _mm_unpacklo_epi8(b, c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bottom + 2 * i + 16), _mm_unpackhi_epi8(b, c));
    // Cell 15's sum becomes the next block's carry. This must follow the stores, which need all 16
    // sums.
    a = _mm_shuffle_epi8(a, lastByte);
    b = _mm_shuffle_epi8(b, lastByte);
    c = _mm_shuffle_epi8(c, lastByte);
  }
  // All bytes of a carry are equal, so the lowest serves; with no full block it is still the
  // incoming predictor.
  pred[0] = static_cast<UCHAR>(_mm_cvtsi128_si32(a));
  pred[1] = static_cast<UCHAR>(_mm_cvtsi128_si32(b));
  pred[2] = static_cast<UCHAR>(_mm_cvtsi128_si32(c));
  ApplyCellsPlain(diffs, cells - i, top + 2 * i, bottom + 2 * i, pred);
}

__attribute__((target("ssse3"))) void ApplyPairsSsse3(const UCHAR* diffs, ULONG count, UCHAR* row,
                                                      UCHAR pred[2]) {
  const __m128i lastPair = _mm_setr_epi8(14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15);
  // Little-endian words put pred[0] in the even bytes and pred[1] in the odd ones.
  __m128i carry = _mm_set1_epi16(static_cast<short>(pred[0] | pred[1] << 8));
  ULONG i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(diffs + i));
    // Shifting by 2, 4 and 8 bytes keeps even and odd positions apart, giving two independent sums
    // of eight differences each.
    x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
    x = _mm_add_epi8(x, carry);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), x);
    carry = _mm_shuffle_epi8(x, lastPair);
  }
  const int both = _mm_cvtsi128_si32(carry);
  pred[0] = static_cast<UCHAR>(both);
  pred[1] = static_cast<UCHAR>(both >> 8);
  ApplyPairsPlain(diffs + i, count - i, row + i, pred);
}

struct ApplyFns {
  void (*cells)(const UCHAR*, ULONG, UCHAR*, UCHAR*, UCHAR*);
  void (*pairs)(const UCHAR*, ULONG, UCHAR*, UCHAR*);
};

// The static is initialised once, even with concurrent first calls, so the SSSE3 functions are
// reached only after the processor test.
const ApplyFns& Chosen() {
  static const ApplyFns fns = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") ? ApplyFns{ApplyCellsSsse3, ApplyPairsSsse3}
                                           : ApplyFns{ApplyCellsPlain, ApplyPairsPlain};
  }();
  return fns;
}

}  // namespace

void ApplyCells(const UCHAR* diffs, ULONG cells, UCHAR* top, UCHAR* bottom, UCHAR pred[3]) {
  Chosen().cells(diffs, cells, top, bottom, pred);
}

void ApplyPairs(const UCHAR* diffs, ULONG count, UCHAR* row, UCHAR pred[2]) {
  Chosen().pairs(diffs, count, row, pred);
}

}  // namespace tessel
