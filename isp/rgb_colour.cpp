// The colour stage of the conversion: colour tables, saturation and hue on the colour differences around
// luma, sharpness on luma, contrast and brightness, and the bitmap pixel layout.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "isp/rgb_convert.h"

namespace {

// Limits that keep every product of the row loop inside 32 bits, whatever the store holds.
constexpr LONG kMaxTerm = 4096;  // colour-table coefficient, 16 x unity
constexpr LONG kMaxSaturation = 2048;
constexpr LONG kMaxContrast = 4096;
constexpr LONG kMaxBrightness = 1024;
constexpr LONG kMaxToneInput = 65536;
constexpr LONG kUnity = 4096;  // 1.0 in the saturation and hue matrix

// BT.601 luma weights out of 256.
constexpr LONG kLumaR = 77, kLumaG = 150, kLumaB = 29;

LONG Clamp(LONG v, LONG lo, LONG hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Entry i of a table built for coefficient c, as the table builder computes it.
LONG TableEntry(ULONG i, LONG c) { return static_cast<LONG>(i * static_cast<ULONG>(c)) / 256; }

// The coefficient a colour table was built for. The builder fills entry i with i x c / 256, so the last
// entry gives c to within one or two; the candidate that reproduces every entry is it. A table written
// some other way is taken by its last entry.
LONG CoefficientOf(const LONG* table) {
  const LONG estimate = static_cast<LONG>(std::lround(table[255] * 256.0 / 255.0));
  for (LONG c = estimate - 2; c <= estimate + 2; ++c) {
    bool matches = true;
    for (ULONG i = 0; i < 256 && matches; ++i) matches = TableEntry(i, c) == table[i];
    if (matches) return Clamp(c, -kMaxTerm, kMaxTerm);
  }
  return Clamp(estimate, -kMaxTerm, kMaxTerm);
}

// What a table gives for a colour difference d in -255..255: its entry for |d|, with the sign of d
// (entries truncate toward zero, so the table is odd). Computed rather than looked up so that the row
// loop vectorises.
LONG ApplyTerm(LONG d, LONG c) {
  const LONG product = d * c;
  return (product + ((product >> 31) & 255)) >> 8;
}

// Saturation s (256 = unchanged) times a rotation by the hue angle about the grey axis, on the colour
// differences: a difference with R, G and B equal (the grey direction) is kept, the rest turn and scale.
void BuildSaturationHueMatrix(LONG saturation, LONG hue, LONG (&matrix)[3][3]) {
  const double s = Clamp(saturation, 0, kMaxSaturation) / 256.0;
  const double angle = hue * std::numbers::pi / 128.0;  // -128..128 is -180..180 degrees
  const double cosine = std::cos(angle), sine = std::sin(angle);
  const double a = cosine + (1.0 - cosine) / 3.0;
  const double b = (1.0 - cosine) / 3.0 - sine / std::numbers::sqrt3;
  const double c = (1.0 - cosine) / 3.0 + sine / std::numbers::sqrt3;
  const double rotation[3][3] = {{a, b, c}, {c, a, b}, {b, c, a}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) matrix[i][j] = static_cast<LONG>(std::lround(rotation[i][j] * s * kUnity));
}

}  // namespace

ColourStage::ColourStage(const BayerConvertParams& params) {
  const LONG* const tables[3][3] = {
      {mt_RtoR0, mt_GtoR0, mt_BtoR0}, {mt_RtoG0, mt_GtoG0, mt_BtoG0}, {mt_RtoB0, mt_GtoB0, mt_BtoB0}};
  for (int out = 0; out < 3; ++out)
    for (int in = 0; in < 3; ++in) m_nTerm[out][in] = CoefficientOf(tables[out][in]);
  BuildSaturationHueMatrix(params.nSaturation, params.nHue, m_nMatrix);
  m_nContrast = Clamp(params.nContrast, 0, kMaxContrast);
  m_nBrightness = Clamp(params.nBrightness, -kMaxBrightness, kMaxBrightness);
  m_nSharpness =
      (params.bSharpness != 0 && params.bNoSharpness == 0) ? Clamp(params.nSharpnessQuarter, 0, 64) : 0;
}

void ColourStage::Luma(const RgbRow& in, LONG width, SHORT* luma) {
  for (LONG x = 0; x < width; ++x) {
    const LONG r = Clamp(in.r[x], 0, 255), g = Clamp(in.g[x], 0, 255), b = Clamp(in.b[x], 0, 255);
    luma[x] = static_cast<SHORT>((kLumaR * r + kLumaG * g + kLumaB * b + 128) >> 8);
  }
}

// Unsharp masking with a four-neighbour Laplacian: the detail is the centre's excess over its neighbours,
// scaled by the strength (64 = all of it); edge pixels use themselves for the missing neighbour.
void ColourStage::Detail(const SHORT* above, const SHORT* centre, const SHORT* below, LONG width,
                         SHORT* detail) const {
  for (LONG x = 0; x < width; ++x) {
    const LONG left = centre[x > 0 ? x - 1 : x];
    const LONG right = centre[x + 1 < width ? x + 1 : x];
    const LONG laplacian = 4 * centre[x] - above[x] - below[x] - left - right;
    detail[x] = static_cast<SHORT>((laplacian * m_nSharpness) >> 6);
  }
}

void ColourStage::WriteRow(const RgbRow& in, LONG width, const SHORT* detail, UCHAR* out,
                           LONG bytesPerPixel) const {
  if (bytesPerPixel == 4)
    WriteRowAs<4>(in, width, detail, out);
  else
    WriteRowAs<3>(in, width, detail, out);
}

// Per pixel: luma and the three colour differences; the colour tables mix the differences; saturation
// and hue turn them; luma (plus sharpening detail) adds back; contrast about 128 and brightness last.
// Everything is 32-bit integer arithmetic with no branch but clamps, so the loop vectorises.
template <LONG BytesPerPixel>
void ColourStage::WriteRowAs(const RgbRow& in, LONG width, const SHORT* detail, UCHAR* out) const {
  const auto& t = m_nTerm;
  const auto& m = m_nMatrix;
  const LONG contrast = m_nContrast, offset = 128 + m_nBrightness;
  for (LONG x = 0; x < width; ++x) {
    const LONG r = Clamp(in.r[x], 0, 255), g = Clamp(in.g[x], 0, 255), b = Clamp(in.b[x], 0, 255);
    const LONG y = (kLumaR * r + kLumaG * g + kLumaB * b + 128) >> 8;
    const LONG dr = r - y, dg = g - y, db = b - y;
    const LONG tr = ApplyTerm(dr, t[0][0]) + ApplyTerm(dg, t[0][1]) + ApplyTerm(db, t[0][2]);
    const LONG tg = ApplyTerm(dr, t[1][0]) + ApplyTerm(dg, t[1][1]) + ApplyTerm(db, t[1][2]);
    const LONG tb = ApplyTerm(dr, t[2][0]) + ApplyTerm(dg, t[2][1]) + ApplyTerm(db, t[2][2]);
    const LONG base = y + (detail != nullptr ? detail[x] : 0);
    const LONG vr = base + ((m[0][0] * tr + m[0][1] * tg + m[0][2] * tb + kUnity / 2) >> 12);
    const LONG vg = base + ((m[1][0] * tr + m[1][1] * tg + m[1][2] * tb + kUnity / 2) >> 12);
    const LONG vb = base + ((m[2][0] * tr + m[2][1] * tg + m[2][2] * tb + kUnity / 2) >> 12);
    auto tone = [&](LONG v) {
      v = Clamp(v, -kMaxToneInput, kMaxToneInput);
      return static_cast<UCHAR>(Clamp((((v - 128) * contrast + 128) >> 8) + offset, 0, 255));
    };
    UCHAR* pixel = out + BytesPerPixel * x;
    pixel[0] = tone(vb);
    pixel[1] = tone(vg);
    pixel[2] = tone(vr);
    if constexpr (BytesPerPixel == 4) pixel[3] = 0;
  }
}

UCHAR* BitmapRow(UCHAR* bitmap, LONG outHeight, LONG row, ULONG rowBytes) {
  const LONG rows = outHeight < 0 ? -outHeight : outHeight;
  const LONG stored = outHeight > 0 ? rows - 1 - row : row;
  return bitmap + static_cast<SIZE_T>(stored) * rowBytes;
}

ULONG RgbRowBytes(LONG width, LONG bitCount) {
  if (width <= 0 || bitCount <= 0) return 0;
  const ULONGLONG bytes = (static_cast<ULONGLONG>(width) * static_cast<ULONG>(bitCount) + 31) / 32 * 4;
  return bytes > 0x7FFFFFFFu ? 0 : static_cast<ULONG>(bytes);
}

ULONG RgbImageBytes(LONG width, LONG height, LONG bitCount) {
  if (height == static_cast<LONG>(0x80000000u)) return 0;
  const ULONGLONG rows = static_cast<ULONG>(height < 0 ? -height : height);
  const ULONGLONG bytes = RgbRowBytes(width, bitCount) * rows;
  return bytes > 0x7FFFFFFFu ? 0 : static_cast<ULONG>(bytes);
}
