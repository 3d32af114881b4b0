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

// Every column is computed both ways and the pixel's own colour picks one: a contiguous, branch-free
// loop vectorises, which a loop over every other column does not.
namespace {

ORVCAM_ROW_LOOP void GreenRowFrom(const UCHAR* const (&m)[5], LONG width, LONG greenParity,
                                  SHORT* __restrict green) {
  for (LONG x = 0; x < width; ++x) {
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

// One row of red and blue from colour differences: `own` is the colour on this row (red on a red-green
// row), `other` the colour on the rows above and below; `ownColumn` the parity of its columns. Every
// column is computed both ways and its parity picks one. Restrict pointers: the rows never overlap,
// which lets the compiler vectorise the loop.
ORVCAM_ROW_LOOP void ColourDifferenceRow(const UCHAR* __restrict mUp, const UCHAR* __restrict m,
                                         const UCHAR* __restrict mDown, const SHORT* __restrict gUp,
                                         const SHORT* __restrict g, const SHORT* __restrict gDown, LONG width,
                                         LONG ownColumn, SHORT* __restrict own, SHORT* __restrict other,
                                         SHORT* __restrict green) {
  for (LONG x = 0; x < width; ++x) {
    const bool atOwn = (x & 1) == ownColumn;
    const LONG across = g[x] + ((m[x - 1] - g[x - 1] + m[x + 1] - g[x + 1] + 1) >> 1);
    const LONG along = g[x] + ((mUp[x] - gUp[x] + mDown[x] - gDown[x] + 1) >> 1);
    const LONG diagonal = g[x] + ((mUp[x - 1] - gUp[x - 1] + mUp[x + 1] - gUp[x + 1] + mDown[x - 1] -
                                   gDown[x - 1] + mDown[x + 1] - gDown[x + 1] + 2) >>
                                  2);
    own[x] = static_cast<SHORT>(Select(atOwn, m[x], across));
    other[x] = static_cast<SHORT>(Select(atOwn, diagonal, along));
    green[x] = g[x];
  }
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
