// The colour stage of the conversion: colour tables, saturation and hue on the colour differences around
// luma, sharpness on luma, contrast and brightness, and the bitmap pixel layout.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numbers>

#include "isp/rgb_convert.h"

namespace {

// Limits that keep the settings within what a picture can use, whatever the store holds.
constexpr LONG kMaxTerm = 4096;  // colour-table coefficient, 16 x unity
constexpr LONG kMaxSaturation = 2048;
constexpr LONG kMaxContrast = 4096;
constexpr LONG kMaxBrightness = 1024;

// BT.601 luma weights out of 256.
constexpr LONG kLumaR = 77, kLumaG = 150, kLumaB = 29;
constexpr double kLuma[3] = {kLumaR / 256.0, kLumaG / 256.0, kLumaB / 256.0};

// Pixels coloured per block: planar results on the stack, then interleaved into the bitmap.
constexpr LONG kBlock = 256;

LONG Clamp(LONG v, LONG lo, LONG hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Entry i of a table built for coefficient c, as the table builder computes it.
LONG TableEntry(ULONG i, LONG c) { return static_cast<LONG>(i * static_cast<ULONG>(c)) / 256; }

// The coefficient a colour table was built for. The builder fills entry i with i x c / 256, so the last
// entry gives c to within one or two; the nearest candidate that reproduces every entry is taken. A table
// written some other way is taken by its last entry.
LONG CoefficientOf(const LONG* table) {
  const LONG estimate = static_cast<LONG>(std::lround(table[255] * 256.0 / 255.0));
  // Nearest candidates first: several coefficients can give the same table (0 and +-1 all give zeros).
  for (LONG offset : {0, -1, 1, -2, 2}) {
    const LONG c = estimate + offset;
    bool matches = true;
    for (ULONG i = 0; i < 256 && matches; ++i) matches = TableEntry(i, c) == table[i];
    if (matches) return Clamp(c, -kMaxTerm, kMaxTerm);
  }
  return Clamp(estimate, -kMaxTerm, kMaxTerm);
}

using Matrix = double[3][3];

void Multiply(const Matrix& a, const Matrix& b, Matrix& product) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      product[i][j] = 0;
      for (int k = 0; k < 3; ++k) product[i][j] += a[i][k] * b[k][j];
    }
}

// Saturation s (256 = unchanged) times a rotation by the hue angle about the grey axis, on the colour
// differences: a difference with R, G and B equal (the grey direction) is kept, the rest turn and scale.
void SaturationHueMatrix(LONG saturation, LONG hue, Matrix& matrix) {
  const double s = Clamp(saturation, 0, kMaxSaturation) / 256.0;
  const double angle = hue * std::numbers::pi / 128.0;  // -128..128 is -180..180 degrees
  const double cosine = std::cos(angle), sine = std::sin(angle);
  const double a = cosine + (1.0 - cosine) / 3.0;
  const double b = (1.0 - cosine) / 3.0 - sine / std::numbers::sqrt3;
  const double c = (1.0 - cosine) / 3.0 + sine / std::numbers::sqrt3;
  const double rotation[3][3] = {{a, b, c}, {c, a, b}, {b, c, a}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) matrix[i][j] = rotation[i][j] * s;
}

// out = luma + SaturationHue x Tables x differences, where differences = (I - 1 x luma weights) x in. The
// weights sum to one, so a grey input has no differences and comes out as its luma.
void ColourMatrix(const BayerConvertParams& params, Matrix& colour) {
  const LONG* const tables[3][3] = {
      {mt_RtoR0, mt_GtoR0, mt_BtoR0}, {mt_RtoG0, mt_GtoG0, mt_BtoG0}, {mt_RtoB0, mt_GtoB0, mt_BtoB0}};
  Matrix terms, saturationHue, differences, mixed, turned;
  for (int out = 0; out < 3; ++out)
    for (int in = 0; in < 3; ++in) terms[out][in] = CoefficientOf(tables[out][in]) / 256.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) differences[i][j] = (i == j ? 1.0 : 0.0) - kLuma[j];
  SaturationHueMatrix(params.nSaturation, params.nHue, saturationHue);
  Multiply(terms, differences, mixed);
  Multiply(saturationHue, mixed, turned);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) colour[i][j] = kLuma[j] + turned[i][j];
}

// Clamps in integers (float compares may trap, which keeps the compiler from vectorising them).
float Sample(SHORT v) { return static_cast<float>(std::min<LONG>(std::max<LONG>(v, 0), 255)); }
UCHAR ToByte(float v) {
  return static_cast<UCHAR>(std::min<LONG>(std::max<LONG>(static_cast<LONG>(v), 0), 255));
}

}  // namespace

ColourStage::ColourStage(const BayerConvertParams& params) {
  Matrix colour;
  ColourMatrix(params, colour);
  // Contrast k about 128 and brightness b: out = k x (v - 128) + 128 + b.
  const double k = Clamp(params.nContrast, 0, kMaxContrast) / 256.0;
  const double brightness = Clamp(params.nBrightness, -kMaxBrightness, kMaxBrightness);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m_fMatrix[i][j] = static_cast<float>(k * colour[i][j]);
  m_fDetailGain = static_cast<float>(k);
  m_fOffset = static_cast<float>(128.0 - 128.0 * k + brightness + 0.5);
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

namespace {

// The matrix on clamped samples of one block, each pixel packed as the bytes B, G, R, 0 (little-endian):
// a plain loop over locals.
ORVCAM_ROW_LOOP void ColourBlock(const float (&m)[3][3], float gain, float offset, const SHORT* __restrict r,
                                 const SHORT* __restrict g, const SHORT* __restrict b,
                                 const SHORT* __restrict d, LONG count, ULONG* __restrict packed) {
  for (LONG x = 0; x < count; ++x) {
    const float fr = Sample(r[x]), fg = Sample(g[x]), fb = Sample(b[x]);
    const float base = gain * d[x] + offset;
    const ULONG blue = ToByte(m[2][0] * fr + m[2][1] * fg + m[2][2] * fb + base);
    const ULONG green = ToByte(m[1][0] * fr + m[1][1] * fg + m[1][2] * fb + base);
    const ULONG red = ToByte(m[0][0] * fr + m[0][1] * fg + m[0][2] * fb + base);
    packed[x] = blue | (green << 8) | (red << 16);
  }
}

typedef UCHAR Bytes16 __attribute__((vector_size(16)));

// 24-bit pixels: four packed pixels (B, G, R, 0 each) at a time become twelve bytes by one byte shuffle,
// stored as sixteen whose last four the next group overwrites; the group is taken only while those four
// bytes still belong to this block's pixels. The rest one by one: each but the last stored as four bytes
// whose fourth the next pixel overwrites, so no byte beyond the block's pixels is written.
ORVCAM_ROW_LOOP void StoreThreeByteBlock(const ULONG* __restrict packed, LONG count, UCHAR* __restrict out) {
  LONG x = 0;
  for (; x + 6 <= count; x += 4) {
    Bytes16 four;
    std::memcpy(&four, packed + x, sizeof four);
    const Bytes16 twelve =
        __builtin_shufflevector(four, four, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15);
    std::memcpy(out + 3 * static_cast<SIZE_T>(x), &twelve, sizeof twelve);
  }
  for (; x + 1 < count; ++x) std::memcpy(out + 3 * static_cast<SIZE_T>(x), &packed[x], 4);
  std::memcpy(out + 3 * static_cast<SIZE_T>(count - 1), &packed[count - 1], 3);
}

}  // namespace

// Blocks of pixels: coloured into packed pixels on the stack, then stored into the bitmap row.
void ColourStage::WriteRow(const RgbRow& in, LONG width, const SHORT* detail, UCHAR* out,
                           LONG bytesPerPixel) const {
  const float gain = detail != nullptr ? m_fDetailGain : 0.0f;
  ULONG packed[kBlock];
  SHORT noDetail[kBlock] = {};
  for (LONG start = 0; start < width; start += kBlock) {
    const LONG count = width - start < kBlock ? width - start : kBlock;
    const SHORT* d = detail != nullptr ? detail + start : noDetail;
    ColourBlock(m_fMatrix, gain, m_fOffset, in.r + start, in.g + start, in.b + start, d, count, packed);
    UCHAR* pixels = out + static_cast<SIZE_T>(start) * bytesPerPixel;
    if (bytesPerPixel == 4)
      std::memcpy(pixels, packed, static_cast<SIZE_T>(count) * 4);
    else
      StoreThreeByteBlock(packed, count, pixels);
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
