// JPEG-Bayer inverse transform internals: eight 16-bit lanes with saturating arithmetic, on SSE2 where
// the target has it and as plain loops elsewhere (both give the same results).
#pragma once

#include "platform/kernel/types.h"

#if defined(__SSE2__) && !defined(ORVCAM_SCALAR_IDCT)
#include <immintrin.h>
#define ORVCAM_IDCT_SSE2 1
#endif

// Every stage of the transform goes whole into its caller (which may be built for AVX2, see V16).
#define ORVCAM_IDCT_INLINE inline __attribute__((always_inline))

namespace jpeg_bayer {

#if ORVCAM_IDCT_SSE2
struct V8 {
  __m128i v;
};
inline V8 Zero() { return {_mm_setzero_si128()}; }
inline V8 Zero(V8) { return Zero(); }
inline V8 Load(const SHORT* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
inline void Store(SHORT* p, V8 a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v); }
inline V8 Add(V8 a, V8 b) { return {_mm_adds_epi16(a.v, b.v)}; }
inline V8 Sub(V8 a, V8 b) { return {_mm_subs_epi16(a.v, b.v)}; }
inline V8 MulHi(V8 a, SHORT c) { return {_mm_mulhi_epi16(a.v, _mm_set1_epi16(c))}; }
inline V8 Shl1(V8 a) { return {_mm_adds_epi16(a.v, a.v)}; }
template <int N>
inline V8 Shr(V8 a) {
  return {_mm_srai_epi16(a.v, N)};
}
inline void Transpose(V8* m) {
  __m128i a0 = _mm_unpacklo_epi16(m[0].v, m[1].v), a1 = _mm_unpackhi_epi16(m[0].v, m[1].v);
  __m128i a2 = _mm_unpacklo_epi16(m[2].v, m[3].v), a3 = _mm_unpackhi_epi16(m[2].v, m[3].v);
  __m128i a4 = _mm_unpacklo_epi16(m[4].v, m[5].v), a5 = _mm_unpackhi_epi16(m[4].v, m[5].v);
  __m128i a6 = _mm_unpacklo_epi16(m[6].v, m[7].v), a7 = _mm_unpackhi_epi16(m[6].v, m[7].v);
  __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  m[0].v = _mm_unpacklo_epi64(b0, b4);
  m[1].v = _mm_unpackhi_epi64(b0, b4);
  m[2].v = _mm_unpacklo_epi64(b1, b5);
  m[3].v = _mm_unpackhi_epi64(b1, b5);
  m[4].v = _mm_unpacklo_epi64(b2, b6);
  m[5].v = _mm_unpackhi_epi64(b2, b6);
  m[6].v = _mm_unpacklo_epi64(b3, b7);
  m[7].v = _mm_unpackhi_epi64(b3, b7);
}
#else
struct V8 {
  SHORT s[8];
};
inline SHORT Sat(LONG x) { return static_cast<SHORT>(x < -32768 ? -32768 : x > 32767 ? 32767 : x); }
inline V8 Zero() { return V8{}; }
inline V8 Zero(V8) { return V8{}; }
inline V8 Load(const SHORT* p) {
  V8 r;
  for (int i = 0; i < 8; ++i) r.s[i] = p[i];
  return r;
}
inline void Store(SHORT* p, V8 a) {
  for (int i = 0; i < 8; ++i) p[i] = a.s[i];
}
inline V8 Add(V8 a, V8 b) {
  for (int i = 0; i < 8; ++i) a.s[i] = Sat(a.s[i] + b.s[i]);
  return a;
}
inline V8 Sub(V8 a, V8 b) {
  for (int i = 0; i < 8; ++i) a.s[i] = Sat(a.s[i] - b.s[i]);
  return a;
}
inline V8 MulHi(V8 a, SHORT c) {
  for (int i = 0; i < 8; ++i) a.s[i] = static_cast<SHORT>((a.s[i] * c) >> 16);
  return a;
}
inline V8 Shl1(V8 a) { return Add(a, a); }
template <int N>
inline V8 Shr(V8 a) {
  for (int i = 0; i < 8; ++i) a.s[i] = static_cast<SHORT>(a.s[i] >> N);
  return a;
}
inline void Transpose(V8* m) {
  for (int r = 0; r < 8; ++r)
    for (int c = r + 1; c < 8; ++c) {
      SHORT t = m[r].s[c];
      m[r].s[c] = m[c].s[r];
      m[c].s[r] = t;
    }
}
#endif

// Rotation constants: cos(pi/4) 2^15, 1.306563 2^14, 1.082392 2^14, 0.765367 2^15.
constexpr SHORT kC4 = 23170, kC1306 = 21407, kC1082 = 17734, kC0765 = 25080;

#if ORVCAM_IDCT_SSE2
// Sixteen lanes: the same row of two blocks, one in each 128-bit half. Every operation, the transpose
// included, works within the halves, so two blocks go through the transform at the cost of one. Only for
// code built for AVX2.
#define ORVCAM_AVX2_INLINE inline __attribute__((target("avx2")))
struct V16 {
  __m256i v;
};
ORVCAM_AVX2_INLINE V16 Load2(const SHORT* a, const SHORT* b) {
  return {
      _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1)};
}
ORVCAM_AVX2_INLINE void Store2(SHORT* a, SHORT* b, V16 x) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(a), _mm256_castsi256_si128(x.v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(b), _mm256_extracti128_si256(x.v, 1));
}
ORVCAM_AVX2_INLINE V16 Zero(V16) { return {_mm256_setzero_si256()}; }
ORVCAM_AVX2_INLINE V16 Add(V16 a, V16 b) { return {_mm256_adds_epi16(a.v, b.v)}; }
ORVCAM_AVX2_INLINE V16 Sub(V16 a, V16 b) { return {_mm256_subs_epi16(a.v, b.v)}; }
ORVCAM_AVX2_INLINE V16 MulHi(V16 a, SHORT c) { return {_mm256_mulhi_epi16(a.v, _mm256_set1_epi16(c))}; }
ORVCAM_AVX2_INLINE V16 Shl1(V16 a) { return {_mm256_adds_epi16(a.v, a.v)}; }
template <int N>
ORVCAM_AVX2_INLINE V16 Shr(V16 a) {
  return {_mm256_srai_epi16(a.v, N)};
}
ORVCAM_AVX2_INLINE void Transpose(V16* m) {
  __m256i a0 = _mm256_unpacklo_epi16(m[0].v, m[1].v), a1 = _mm256_unpackhi_epi16(m[0].v, m[1].v);
  __m256i a2 = _mm256_unpacklo_epi16(m[2].v, m[3].v), a3 = _mm256_unpackhi_epi16(m[2].v, m[3].v);
  __m256i a4 = _mm256_unpacklo_epi16(m[4].v, m[5].v), a5 = _mm256_unpackhi_epi16(m[4].v, m[5].v);
  __m256i a6 = _mm256_unpacklo_epi16(m[6].v, m[7].v), a7 = _mm256_unpackhi_epi16(m[6].v, m[7].v);
  __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
  __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
  __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
  __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
  m[0].v = _mm256_unpacklo_epi64(b0, b4);
  m[1].v = _mm256_unpackhi_epi64(b0, b4);
  m[2].v = _mm256_unpacklo_epi64(b1, b5);
  m[3].v = _mm256_unpackhi_epi64(b1, b5);
  m[4].v = _mm256_unpacklo_epi64(b2, b6);
  m[5].v = _mm256_unpackhi_epi64(b2, b6);
  m[6].v = _mm256_unpacklo_epi64(b3, b7);
  m[7].v = _mm256_unpackhi_epi64(b3, b7);
}
#endif

// The last stage of an 8-point transform: outputs k and 7 - k from the even and odd parts.
template <typename V>
ORVCAM_IDCT_INLINE void CombineEvenOdd(V* m, V e0, V e1, V e2, V e3, V o4, V o5, V o6, V o7) {
  m[0] = Add(e0, o7);
  m[7] = Sub(e0, o7);
  m[1] = Add(e1, o6);
  m[6] = Sub(e1, o6);
  m[2] = Add(e2, o5);
  m[5] = Sub(e2, o5);
  m[4] = Add(e3, o4);
  m[3] = Sub(e3, o4);
}

// One 8-point inverse transform (Arai, Agui and Nakajima) on eight lanes at once (sixteen with V16):
// in[k] holds frequency k of every lane, prescaled. Products keep their high 16 bits and are brought back
// to scale by saturating doublings, so each multiplication truncates by a few units of the pass's scale.
template <typename V>
ORVCAM_IDCT_INLINE void Idct8(V* m) {
  // Even part.
  const V t10 = Add(m[0], m[4]), t11 = Sub(m[0], m[4]);
  const V t13 = Add(m[2], m[6]);
  const V t12 = Sub(Shl1(Shl1(MulHi(Sub(m[2], m[6]), kC4))), t13);  // sqrt(2) (i2 - i6) - t13
  const V e0 = Add(t10, t13), e3 = Sub(t10, t13), e1 = Add(t11, t12), e2 = Sub(t11, t12);
  // Odd part.
  const V z13 = Add(m[5], m[3]), z10 = Sub(m[5], m[3]);
  const V z11 = Add(m[1], m[7]), z12 = Sub(m[1], m[7]);
  const V o7 = Add(z11, z13);
  const V o11 = Shl1(Shl1(MulHi(Sub(z11, z13), kC4)));          // sqrt(2) (z11 - z13)
  const V z5 = Shl1(MulHi(Sub(z10, z12), kC0765));              // 0.765367 (z10 - z12)
  const V o10 = Sub(z5, Shl1(Shl1(Shl1(MulHi(z10, kC1306)))));  // z5 - 2.613126 z10
  const V o12 = Sub(Shl1(Shl1(MulHi(z12, kC1082))), z5);        // 1.082392 z12 - z5
  const V o6 = Sub(o12, o7), o5 = Sub(o11, o6), o4 = Add(o10, o5);
  CombineEvenOdd(m, e0, e1, e2, e3, o4, o5, o6, o7);
}

}  // namespace jpeg_bayer
