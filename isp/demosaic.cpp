// Demosaic of one row at a time: green by gradient-weighted directional estimates, then red and blue by
// interpolating colour differences against that green.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "isp/rgb_convert.h"

namespace {

constexpr LONG kPad = 2;  // reflected pixels on each side of a mosaic ring row
constexpr LONG kGreenPad = 1;

// The colour at (y, x) for phase p follows RGGB[(y + r) % 2][(x + c) % 2].
bool IsRedGreenRow(LONG y, LONG phase) { return ((y + (phase >> 1)) & 1) == 0; }
// Red sits where (x + c) is even on a red row; blue where (x + c) is odd on a blue row.
LONG FirstRedOrBlueColumn(LONG y, LONG phase) {
  const LONG c = phase & 1;
  return IsRedGreenRow(y, phase) ? c : 1 - c;
}

LONG Abs(LONG v) { return std::abs(v); }
// a when `pick`, else b, by masks rather than a branch.
LONG Select(bool pick, LONG a, LONG b) {
  const LONG mask = -static_cast<LONG>(pick);
  return (a & mask) | (b & ~mask);
}
SHORT ClampSample(LONG v) { return static_cast<SHORT>(std::min<LONG>(std::max<LONG>(v, 0), 255)); }

// Sixteen 16-bit lanes: the green estimates and gradients (within -510..1530) and the colour differences
// (colour minus green, within -255..255) with their sums of four stay well inside 16 bits, so the row loops
// run on twice the lanes of 32-bit arithmetic with the same results. The helpers below are always inlined
// into the row loops, so vector values never cross a call
// (the ABI note GCC gives for them without AVX, at the end of the file, does not apply).
#pragma GCC diagnostic ignored "-Wpsabi"
typedef SHORT Lanes __attribute__((vector_size(32)));
typedef UCHAR ByteLanes __attribute__((vector_size(16)));
constexpr LONG kLanes = 16;

inline __attribute__((always_inline)) Lanes LoadBytes(const UCHAR* p) {
  ByteLanes bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return __builtin_convertvector(bytes, Lanes);
}
inline __attribute__((always_inline)) Lanes LoadShorts(const SHORT* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

typedef SHORT EightLanes __attribute__((vector_size(16)));
typedef LONG Wide __attribute__((vector_size(32)));
typedef float Floats __attribute__((vector_size(32)));

inline __attribute__((always_inline)) Lanes AbsLanes(Lanes v) {
  const Lanes sign = v >> 15;
  return (v ^ sign) - sign;
}
// The even (kFirst 0) or odd (kFirst 1) lanes.
template <int kFirst>
inline __attribute__((always_inline)) Wide Alternate(Lanes v) {
  const EightLanes half = __builtin_shufflevector(v, v, kFirst, kFirst + 2, kFirst + 4, kFirst + 6,
                                                  kFirst + 8, kFirst + 10, kFirst + 12, kFirst + 14);
  return __builtin_convertvector(half, Wide);
}

// Sixteen columns of green from x on: GreenAt at the columns of parity kEstimated (one division per
// estimated column only), the mosaic's own green at the others.
template <int kEstimated>
inline __attribute__((always_inline)) void GreenLanes(const UCHAR* const (&m)[5], LONG x, SHORT* green) {
  const Lanes centre = LoadBytes(m[2] + x);
  const Lanes curveH = 2 * centre - LoadBytes(m[2] + x - 2) - LoadBytes(m[2] + x + 2);
  const Lanes curveV = 2 * centre - LoadBytes(m[0] + x) - LoadBytes(m[4] + x);
  const Lanes left = LoadBytes(m[2] + x - 1), right = LoadBytes(m[2] + x + 1);
  const Lanes up = LoadBytes(m[1] + x), down = LoadBytes(m[3] + x);
  const Lanes estimateH = 2 * (left + right) + curveH;
  const Lanes estimateV = 2 * (up + down) + curveV;
  const Lanes gradientH = 2 * AbsLanes(left - right) + AbsLanes(curveH) + 1;
  const Lanes gradientV = 2 * AbsLanes(up - down) + AbsLanes(curveV) + 1;
  const Wide gH = Alternate<kEstimated>(gradientH), gV = Alternate<kEstimated>(gradientV);
  const Wide weighted = Alternate<kEstimated>(estimateH) * gV + Alternate<kEstimated>(estimateV) * gH;
  const Floats blended =
      __builtin_convertvector(weighted, Floats) / __builtin_convertvector(4 * (gH + gV), Floats);
  Wide estimate = __builtin_convertvector(blended + 0.5f, Wide);
  const Wide zero = {}, top = zero + 255;
  estimate = estimate < zero ? zero : estimate;
  estimate = estimate > top ? top : estimate;
  const Lanes estimates = __builtin_convertvector(
      __builtin_shufflevector(estimate, estimate, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7), Lanes);
  Lanes value;
  if constexpr (kEstimated == 0)
    value =
        __builtin_shufflevector(estimates, centre, 0, 17, 1, 19, 2, 21, 3, 23, 4, 25, 5, 27, 6, 29, 7, 31);
  else
    value =
        __builtin_shufflevector(centre, estimates, 0, 16, 2, 17, 4, 18, 6, 19, 8, 20, 10, 21, 12, 22, 14, 23);
  std::memcpy(green + x, &value, sizeof value);
}

// Green at a red or blue pixel x of row m[2], from rows m[0..4]. Each direction's estimate is the mean of
// its two greens plus a quarter of the centre colour's curvature along it; the weights are the other
// direction's gradient, so the smoother direction counts more. Estimates are kept x4; float division so
// that the loop over a row vectorises.
float GreenAt(const UCHAR* const* m, LONG x) {
  const LONG centre = 2 * m[2][x];
  const LONG curveH = centre - m[2][x - 2] - m[2][x + 2];
  const LONG curveV = centre - m[0][x] - m[4][x];
  const LONG estimateH = 2 * (m[2][x - 1] + m[2][x + 1]) + curveH;
  const LONG estimateV = 2 * (m[1][x] + m[3][x]) + curveV;
  const LONG gradientH = 2 * Abs(m[2][x - 1] - m[2][x + 1]) + Abs(curveH) + 1;
  const LONG gradientV = 2 * Abs(m[1][x] - m[3][x]) + Abs(curveV) + 1;
  const float blended = static_cast<float>(estimateH * gradientV + estimateV * gradientH) /
                        static_cast<float>(4 * (gradientH + gradientV));
  return blended + 0.5f;
}

}  // namespace

LONG ReflectIndex(LONG i, LONG n) {
  if (n <= 1) return 0;
  const LONG period = 2 * (n - 1);
  i %= period;
  if (i < 0) i += period;
  return i < n ? i : period - i;
}

SIZE_T MosaicInterpolator::RingBytes(LONG width) {
  const SIZE_T greens = kGreenSlots * (static_cast<SIZE_T>(width) + 2 * kGreenPad) * sizeof(SHORT);
  return greens + kMosaicSlots * (static_cast<SIZE_T>(width) + 2 * kPad);
}

MosaicInterpolator::MosaicInterpolator(const UCHAR* mosaic, LONG width, LONG height, LONG phase, UCHAR* ring)
    : m_pMosaic(mosaic),
      m_nWidth(width),
      m_nHeight(height),
      m_nPhase(phase & 3),
      m_pGreenRing(reinterpret_cast<SHORT*>(ring)),
      m_pMosaicRing(ring + kGreenSlots * (static_cast<SIZE_T>(width) + 2 * kGreenPad) * sizeof(SHORT)) {
  for (LONG& row : m_nMosaicRow) row = -1;
  for (LONG& row : m_nGreenRow) row = -1;
}

// Mosaic row y (reflected into range) with its padding, copied into the ring on first use. The rows in
// use at once (seven consecutive, reflected) are at most seven distinct values, so never evict each other.
const UCHAR* MosaicInterpolator::MosaicRow(LONG y) {
  y = ReflectIndex(y, m_nHeight);
  const LONG slot = y % kMosaicSlots;
  UCHAR* padded = m_pMosaicRing + static_cast<SIZE_T>(slot) * (m_nWidth + 2 * kPad);
  if (m_nMosaicRow[slot] != y) {
    const UCHAR* source = m_pMosaic + static_cast<SIZE_T>(y) * m_nWidth;
    std::memcpy(padded + kPad, source, static_cast<SIZE_T>(m_nWidth));
    for (LONG k = 1; k <= kPad; ++k) {
      padded[kPad - k] = source[ReflectIndex(-k, m_nWidth)];
      padded[kPad + m_nWidth - 1 + k] = source[ReflectIndex(m_nWidth - 1 + k, m_nWidth)];
    }
    m_nMosaicRow[slot] = y;
  }
  return padded + kPad;
}

// The full green of row y (reflected into range), with one reflected sample on each side.
const SHORT* MosaicInterpolator::GreenRow(LONG y) {
  y = ReflectIndex(y, m_nHeight);
  const LONG slot = y % kGreenSlots;
  SHORT* padded = m_pGreenRing + static_cast<SIZE_T>(slot) * (m_nWidth + 2 * kGreenPad);
  if (m_nGreenRow[slot] != y) {
    SHORT* green = padded + kGreenPad;
    InterpolateGreen(y, green);
    green[-1] = green[ReflectIndex(-1, m_nWidth)];
    green[m_nWidth] = green[ReflectIndex(m_nWidth, m_nWidth)];
    m_nGreenRow[slot] = y;
  }
  return padded + kGreenPad;
}

namespace {

// Groups of sixteen columns in lanes; the columns past the last whole group one at a time, every column
// computed both ways and the pixel's own colour picking one.
ORVCAM_ROW_LOOP void GreenRowFrom(const UCHAR* const (&m)[5], LONG width, LONG greenParity,
                                  SHORT* __restrict green) {
  LONG x = 0;
  for (; x + kLanes <= width; x += kLanes) {
    if (greenParity == 1)
      GreenLanes<0>(m, x, green);
    else
      GreenLanes<1>(m, x, green);
  }
  for (; x < width; ++x) {
    const LONG estimate = ClampSample(static_cast<LONG>(GreenAt(m, x)));
    green[x] = static_cast<SHORT>(Select((x & 1) == greenParity, m[2][x], estimate));
  }
}

}  // namespace

void MosaicInterpolator::InterpolateGreen(LONG y, SHORT* green) {
  const UCHAR* m[5];
  for (LONG k = 0; k < 5; ++k) m[k] = MosaicRow(y + k - 2);
  GreenRowFrom(m, m_nWidth, 1 - FirstRedOrBlueColumn(y, m_nPhase), green);
}

void MosaicInterpolator::InterpolateRow(LONG y, const RgbRow& out) {
  const LONG first = FirstRedOrBlueColumn(y, m_nPhase);
  if (IsRedGreenRow(y, m_nPhase))
    InterpolateRedGreenRow(y, first, out);
  else
    InterpolateGreenBlueRow(y, first, out);
}

namespace {

// One column of ColourDifferenceRow below, for the columns past the last whole group of lanes.
inline void ColourDifferenceAt(const UCHAR* mUp, const UCHAR* m, const UCHAR* mDown, const SHORT* gUp,
                               const SHORT* g, const SHORT* gDown, LONG x, bool atOwn, SHORT* own,
                               SHORT* other, SHORT* green) {
  const LONG across = g[x] + ((m[x - 1] - g[x - 1] + m[x + 1] - g[x + 1] + 1) >> 1);
  const LONG along = g[x] + ((mUp[x] - gUp[x] + mDown[x] - gDown[x] + 1) >> 1);
  const LONG diagonal = g[x] + ((mUp[x - 1] - gUp[x - 1] + mUp[x + 1] - gUp[x + 1] + mDown[x - 1] -
                                 gDown[x - 1] + mDown[x + 1] - gDown[x + 1] + 2) >>
                                2);
  own[x] = static_cast<SHORT>(atOwn ? m[x] : across);
  other[x] = static_cast<SHORT>(atOwn ? diagonal : along);
  green[x] = g[x];
}

// One row of red and blue from colour differences: `own` is the colour on this row (red on a red-green
// row), `other` the colour on the rows above and below; `ownColumn` the parity of its columns. Every
// column is computed both ways and its parity picks one (a lane mask). Restrict pointers: the rows never
// overlap. Rows carry at least one padding sample on each side, so x - 1 and x + 1 are readable.
ORVCAM_ROW_LOOP void ColourDifferenceRow(const UCHAR* __restrict mUp, const UCHAR* __restrict m,
                                         const UCHAR* __restrict mDown, const SHORT* __restrict gUp,
                                         const SHORT* __restrict g, const SHORT* __restrict gDown, LONG width,
                                         LONG ownColumn, SHORT* __restrict own, SHORT* __restrict other,
                                         SHORT* __restrict green) {
  Lanes atOwn;  // all ones at the columns of the row's own colour
  for (LONG i = 0; i < kLanes; ++i) atOwn[i] = static_cast<SHORT>((i & 1) == ownColumn ? -1 : 0);
  LONG x = 0;
  for (; x + kLanes <= width; x += kLanes) {
    const Lanes gc = LoadShorts(g + x);
    const Lanes left = LoadBytes(m + x - 1) - LoadShorts(g + x - 1);
    const Lanes right = LoadBytes(m + x + 1) - LoadShorts(g + x + 1);
    const Lanes up = LoadBytes(mUp + x) - LoadShorts(gUp + x);
    const Lanes down = LoadBytes(mDown + x) - LoadShorts(gDown + x);
    const Lanes corners = LoadBytes(mUp + x - 1) - LoadShorts(gUp + x - 1) + LoadBytes(mUp + x + 1) -
                          LoadShorts(gUp + x + 1) + LoadBytes(mDown + x - 1) - LoadShorts(gDown + x - 1) +
                          LoadBytes(mDown + x + 1) - LoadShorts(gDown + x + 1);
    const Lanes across = gc + ((left + right + 1) >> 1);
    const Lanes along = gc + ((up + down + 1) >> 1);
    const Lanes diagonal = gc + ((corners + 2) >> 2);
    const Lanes ownValue = (LoadBytes(m + x) & atOwn) | (across & ~atOwn);
    const Lanes otherValue = (diagonal & atOwn) | (along & ~atOwn);
    std::memcpy(own + x, &ownValue, sizeof ownValue);
    std::memcpy(other + x, &otherValue, sizeof otherValue);
    std::memcpy(green + x, &gc, sizeof gc);
  }
  for (; x < width; ++x)
    ColourDifferenceAt(mUp, m, mDown, gUp, g, gDown, x, (x & 1) == ownColumn, own, other, green);
}

}  // namespace

// A row of red and green pixels: blue lies on the rows above and below.
void MosaicInterpolator::InterpolateRedGreenRow(LONG y, LONG redColumn, const RgbRow& out) {
  const SHORT* gUp = GreenRow(y - 1);
  const SHORT* gDown = GreenRow(y + 1);
  const SHORT* g = GreenRow(y);
  ColourDifferenceRow(MosaicRow(y - 1), MosaicRow(y), MosaicRow(y + 1), gUp, g, gDown, m_nWidth, redColumn,
                      out.r, out.b, out.g);
}

// A row of green and blue pixels: red lies on the rows above and below.
void MosaicInterpolator::InterpolateGreenBlueRow(LONG y, LONG blueColumn, const RgbRow& out) {
  const SHORT* gUp = GreenRow(y - 1);
  const SHORT* gDown = GreenRow(y + 1);
  const SHORT* g = GreenRow(y);
  ColourDifferenceRow(MosaicRow(y - 1), MosaicRow(y), MosaicRow(y + 1), gUp, g, gDown, m_nWidth, blueColumn,
                      out.b, out.r, out.g);
}
