// JPEG-Bayer block transform from raw coefficients. The scan stores each coefficient as it comes (low 16
// bits) at its rearranged position; here whole rows are dequantised (low 16 bits of coefficient x
// quantiser) and prescaled, then the two passes run. Blocks whose coefficients all lie in the top-left 4x4
// take a reduced transform that leaves out the terms whose inputs are zero: adding or subtracting a zero
// and multiplying a zero are exact in the saturating 16-bit arithmetic, so its samples equal the full
// transform's.
#pragma once

#include "isp/jpeg_bayer_idct.h"

namespace jpeg_bayer {

// Idct8 with inputs 4-7 zero: the same operations on the terms that remain. A subtraction from zero stays
// a (saturating) subtraction.
template <typename V>
ORVCAM_IDCT_INLINE void Idct8Reduced(V* m) {
  const V zero = Zero(m[0]);
  // Even part.
  const V t12 = Sub(Shl1(Shl1(MulHi(m[2], kC4))), m[2]);
  const V e0 = Add(m[0], m[2]), e3 = Sub(m[0], m[2]), e1 = Add(m[0], t12), e2 = Sub(m[0], t12);
  // Odd part.
  const V z10 = Sub(zero, m[3]);
  const V o7 = Add(m[1], m[3]);
  const V o11 = Shl1(Shl1(MulHi(Sub(m[1], m[3]), kC4)));
  const V z5 = Shl1(MulHi(Sub(z10, m[1]), kC0765));
  const V o10 = Sub(z5, Shl1(Shl1(Shl1(MulHi(z10, kC1306)))));
  const V o12 = Sub(Shl1(Shl1(MulHi(m[1], kC1082))), z5);
  const V o6 = Sub(o12, o7), o5 = Sub(o11, o6), o4 = Add(o10, o5);
  CombineEvenOdd(m, e0, e1, e2, e3, o4, o5, o6, o7);
}

// Both passes on dequantised, prescaled rows: down the columns, a halving, a transpose, across, and the
// final shift by 4 (left in m). kReduced: rows and columns 4-7 of the input are zero.
template <bool kReduced, typename V>
ORVCAM_IDCT_INLINE void TransformRows(V* m) {
  if constexpr (kReduced)
    Idct8Reduced(m);
  else
    Idct8(m);
  for (int r = 0; r < 8; ++r) m[r] = Shr<1>(m[r]);
  Transpose(m);
  if constexpr (kReduced)
    Idct8Reduced(m);
  else
    Idct8(m);
  for (int r = 0; r < 8; ++r) m[r] = Shr<4>(m[r]);
}

// Transform input of rearranged row R from its raw coefficients c, quantisers q and prescale factors p:
// x = low 16 bits of c q; then (x p + bias) >> (16 + shift), where shift is 1 for row 5 columns 4-7 and row
// 6, 2 for row 7, and row 7 columns 4-7 add the biases 1, 1, 2, 5 (the scalar Prescale's steps).
#if ORVCAM_IDCT_SSE2
template <int R>
ORVCAM_IDCT_INLINE V8 DequantRow(V8 c, V8 q, V8 p) {
  const __m128i x = _mm_mullo_epi16(c.v, q.v);
  const __m128i hi = _mm_mulhi_epi16(x, p.v);
  if constexpr (R < 5) {
    return {hi};
  } else if constexpr (R == 5) {  // low half as is, high half halved
    return {_mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(_mm_srai_epi16(hi, 1)), _mm_castsi128_pd(hi)))};
  } else if constexpr (R == 6) {
    return {_mm_srai_epi16(hi, 1)};
  } else {
    const __m128i lo = _mm_mullo_epi16(x, p.v);
    const __m128i left = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 18);
    const __m128i right =
        _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), _mm_setr_epi32(1, 1, 2, 5)), 18);
    return {_mm_packs_epi32(left, right)};
  }
}

// The same on two blocks at once (AVX2 builds only); every step works within the 128-bit halves.
template <int R>
ORVCAM_AVX2_INLINE V16 DequantRow(V16 c, V16 q, V16 p) {
  const __m256i x = _mm256_mullo_epi16(c.v, q.v);
  const __m256i hi = _mm256_mulhi_epi16(x, p.v);
  if constexpr (R < 5) {
    return {hi};
  } else if constexpr (R == 5) {
    return {_mm256_blend_epi32(hi, _mm256_srai_epi16(hi, 1), 0xCC)};
  } else if constexpr (R == 6) {
    return {_mm256_srai_epi16(hi, 1)};
  } else {
    const __m256i lo = _mm256_mullo_epi16(x, p.v);
    const __m256i left = _mm256_srai_epi32(_mm256_unpacklo_epi16(lo, hi), 18);
    const __m256i right = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_unpackhi_epi16(lo, hi), _mm256_setr_epi32(1, 1, 2, 5, 1, 1, 2, 5)), 18);
    return {_mm256_packs_epi32(left, right)};
  }
}
#else
template <int R>
inline V8 DequantRow(V8 c, V8 q, V8 p) {
  constexpr LONG kRow7Bias[8] = {0, 0, 0, 0, 1, 1, 2, 5};
  V8 out;
  for (int i = 0; i < 8; ++i) {
    const LONG x =
        static_cast<SHORT>(static_cast<USHORT>(static_cast<ULONG>(c.s[i]) * static_cast<ULONG>(q.s[i])));
    const int shift = R == 7 ? 2 : R == 6 || (R == 5 && i >= 4) ? 1 : 0;
    out.s[i] = static_cast<SHORT>((x * p.s[i] + (R == 7 ? kRow7Bias[i] : 0)) >> (16 + shift));
  }
  return out;
}
#endif

// Loads, dequantises and prescales rows 0..N-1 of a block (N = 4 or 8); the rest of m is zero.
template <int N>
ORVCAM_IDCT_INLINE void LoadRows(const SHORT* in, const SHORT* q, const SHORT* p, V8* m) {
  m[0] = DequantRow<0>(Load(in), Load(q), Load(p));
  m[1] = DequantRow<1>(Load(in + 8), Load(q + 8), Load(p + 8));
  m[2] = DequantRow<2>(Load(in + 16), Load(q + 16), Load(p + 16));
  m[3] = DequantRow<3>(Load(in + 24), Load(q + 24), Load(p + 24));
  if constexpr (N == 8) {
    m[4] = DequantRow<4>(Load(in + 32), Load(q + 32), Load(p + 32));
    m[5] = DequantRow<5>(Load(in + 40), Load(q + 40), Load(p + 40));
    m[6] = DequantRow<6>(Load(in + 48), Load(q + 48), Load(p + 48));
    m[7] = DequantRow<7>(Load(in + 56), Load(q + 56), Load(p + 56));
  } else {
    for (int r = 4; r < 8; ++r) m[r] = Zero(m[0]);
  }
}

// Samples of one block from its raw coefficients `in` (rearranged order), its quantisers `q` (low 16 bits,
// rearranged order) and the prescale factors `p`. kReduced: only the top-left 4x4 of `in` may be non-zero.
template <bool kReduced>
ORVCAM_IDCT_INLINE void TransformBlock(const SHORT* in, const SHORT* q, const SHORT* p, SHORT* samples) {
  V8 m[8];
  LoadRows<kReduced ? 4 : 8>(in, q, p, m);
  TransformRows<kReduced>(m);
  for (int r = 0; r < 8; ++r) Store(samples + 8 * r, m[r]);
}

#if ORVCAM_IDCT_SSE2
// TransformBlock on two blocks at once (AVX2 builds only).
template <int N>
ORVCAM_AVX2_INLINE void LoadRowsPair(const SHORT* inA, const SHORT* qA, const SHORT* inB, const SHORT* qB,
                                     const SHORT* p, V16* m) {
  m[0] = DequantRow<0>(Load2(inA, inB), Load2(qA, qB), Load2(p, p));
  m[1] = DequantRow<1>(Load2(inA + 8, inB + 8), Load2(qA + 8, qB + 8), Load2(p + 8, p + 8));
  m[2] = DequantRow<2>(Load2(inA + 16, inB + 16), Load2(qA + 16, qB + 16), Load2(p + 16, p + 16));
  m[3] = DequantRow<3>(Load2(inA + 24, inB + 24), Load2(qA + 24, qB + 24), Load2(p + 24, p + 24));
  if constexpr (N == 8) {
    m[4] = DequantRow<4>(Load2(inA + 32, inB + 32), Load2(qA + 32, qB + 32), Load2(p + 32, p + 32));
    m[5] = DequantRow<5>(Load2(inA + 40, inB + 40), Load2(qA + 40, qB + 40), Load2(p + 40, p + 40));
    m[6] = DequantRow<6>(Load2(inA + 48, inB + 48), Load2(qA + 48, qB + 48), Load2(p + 48, p + 48));
    m[7] = DequantRow<7>(Load2(inA + 56, inB + 56), Load2(qA + 56, qB + 56), Load2(p + 56, p + 56));
  } else {
    for (int r = 4; r < 8; ++r) m[r] = Zero(m[0]);
  }
}

template <bool kReduced>
ORVCAM_AVX2_INLINE void TransformPair(const SHORT* inA, const SHORT* qA, const SHORT* inB, const SHORT* qB,
                                      const SHORT* p, SHORT* samplesA, SHORT* samplesB) {
  V16 m[8];
  LoadRowsPair<kReduced ? 4 : 8>(inA, qA, inB, qB, p, m);
  TransformRows<kReduced>(m);
  for (int r = 0; r < 8; ++r) Store2(samplesA + 8 * r, samplesB + 8 * r, m[r]);
}
#endif

}  // namespace jpeg_bayer
