// Test images for the conversion: synthetic scenes with natural statistics (smooth shading, coloured
// objects with anti-aliased edges at many angles, fine luminance texture), their Bayer mosaics, a bitmap
// reader, and PSNR.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "isp/clr_conv.h"

namespace rgbtest {

struct Image {
  LONG width = 0, height = 0;
  std::vector<double> rgb;  // 3 per pixel, 0..255
  double& At(LONG y, LONG x, int c) { return rgb[(static_cast<size_t>(y) * width + x) * 3 + c]; }
  double At(LONG y, LONG x, int c) const { return rgb[(static_cast<size_t>(y) * width + x) * 3 + c]; }
};

inline Image MakeImage(LONG w, LONG h) {
  Image im;
  im.width = w;
  im.height = h;
  im.rgb.assign(static_cast<size_t>(w) * h * 3, 0.0);
  return im;
}

// Deterministic value noise: a hash of the lattice point, smoothly interpolated.
inline double Hash(int x, int y, int seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}
inline double ValueNoise(double x, double y, int seed) {
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const double a = Hash(x0, y0, seed), b = Hash(x0 + 1, y0, seed);
  const double c = Hash(x0, y0 + 1, seed), d = Hash(x0 + 1, y0 + 1, seed);
  return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}
// Fractal noise: octaves from `scale` pixels down, each half the size and `falloff` the amplitude.
inline double Fractal(double x, double y, double scale, int octaves, double falloff, int seed) {
  double sum = 0, amplitude = 1, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amplitude * ValueNoise(x / scale, y / scale, seed + o);
    norm += amplitude;
    amplitude *= falloff;
    scale /= 2;
  }
  return sum / norm;
}

// One scene sample at a continuous position: softly lit ground with fine grain, and objects at many
// angles that differ from it mostly in brightness and a little in hue (as surfaces under one light do),
// each with its own texture.
inline void ScenePoint(double x, double y, LONG w, LONG h, int seed, double out[3]) {
  const double u = x / w, v = y / h;
  const double light = 0.55 + 0.35 * u + 0.3 * Fractal(x, y, 150, 3, 0.5, seed);
  double tint[3] = {1.0 + 0.15 * (Fractal(x, y, 220, 2, 0.5, seed + 5) - 0.5), 1.0,
                    0.95 + 0.3 * v * Fractal(x, y, 260, 2, 0.5, seed + 9)};
  double albedo = 150 + 150 * (Fractal(x, y, 3, 3, 0.6, seed + 21) - 0.5);
  struct Shape {
    double cx, cy, a, b, angle;  // centre and half sizes (fractions of the width), rotation
    bool disc;
    double albedo, tint[3], grain;
  };
  const Shape shapes[] = {
      {0.25, 0.30, 0.14, 0.14, 0.0, true, 220, {1.15, 0.95, 0.85}, 2},
      {0.70, 0.28, 0.18, 0.06, 0.5, false, 80, {0.9, 1.05, 0.95}, 3},
      {0.45, 0.70, 0.20, 0.08, -0.9, false, 190, {1.1, 1.05, 0.7}, 2},
      {0.80, 0.72, 0.10, 0.10, 0.0, true, 110, {0.85, 0.95, 1.25}, 2.5},
      {0.15, 0.78, 0.05, 0.13, 1.2, false, 60, {1.0, 0.9, 1.1}, 8},
      {0.55, 0.45, 0.04, 0.04, 0.0, true, 250, {1.0, 1.0, 1.0}, 0},
  };
  for (const Shape& s : shapes) {
    const double dx = u - s.cx, dy = (v - s.cy) * h / w;
    const double rx = dx * std::cos(s.angle) + dy * std::sin(s.angle);
    const double ry = -dx * std::sin(s.angle) + dy * std::cos(s.angle);
    const bool inside = s.disc ? rx * rx + ry * ry < s.a * s.a : std::abs(rx) < s.a && std::abs(ry) < s.b;
    if (!inside) continue;
    albedo = s.albedo * (1 + (s.grain > 0 ? 0.9 * (Fractal(x, y, s.grain, 2, 0.5, seed + 31) - 0.5) : 0));
    for (int k = 0; k < 3; ++k) tint[k] = s.tint[k];
  }
  for (int k = 0; k < 3; ++k) out[k] = std::clamp(albedo * light * tint[k], 0.0, 255.0);
}

// A scene rendered with 4 x 4 samples per pixel, so edges are anti-aliased as a lens would leave them.
inline Image NaturalScene(LONG w, LONG h, int seed) {
  Image im = MakeImage(w, h);
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) {
      double sum[3] = {0, 0, 0};
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          double s[3];
          ScenePoint(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4, w, h, seed, s);
          for (int k = 0; k < 3; ++k) sum[k] += s[k];
        }
      for (int k = 0; k < 3; ++k) im.At(y, x, k) = std::round(sum[k] / 16);
    }
  return im;
}

// The 2 x 2 mean of an image: what a half-size output should show.
inline Image HalfOf(const Image& in) {
  Image im = MakeImage(in.width / 2, in.height / 2);
  for (LONG y = 0; y < im.height; ++y)
    for (LONG x = 0; x < im.width; ++x)
      for (int k = 0; k < 3; ++k)
        im.At(y, x, k) = (in.At(2 * y, 2 * x, k) + in.At(2 * y, 2 * x + 1, k) + in.At(2 * y + 1, 2 * x, k) +
                          in.At(2 * y + 1, 2 * x + 1, k)) /
                         4;
  return im;
}

// The colour the sensor sees at (y, x) for a phase: 0 red, 1 green, 2 blue.
inline int MosaicColour(LONG phase, LONG y, LONG x) {
  const LONG row = (y + (phase >> 1)) & 1, column = (x + (phase & 1)) & 1;
  return row == 0 && column == 0 ? 0 : (row == 1 && column == 1 ? 2 : 1);
}

inline std::vector<UCHAR> MosaicOf(const Image& im, LONG phase) {
  std::vector<UCHAR> mosaic(static_cast<size_t>(im.width) * im.height);
  for (LONG y = 0; y < im.height; ++y)
    for (LONG x = 0; x < im.width; ++x)
      mosaic[static_cast<size_t>(y) * im.width + x] =
          static_cast<UCHAR>(std::lround(im.At(y, x, MosaicColour(phase, y, x))));
  return mosaic;
}

// Reads a bitmap (B, G, R[, 0] per pixel, rows padded to 4 bytes, bottom-up for positive height).
inline Image ReadBitmap(const std::vector<UCHAR>& bitmap, LONG width, LONG height, LONG bitCount) {
  const LONG rows = height < 0 ? -height : height;
  const size_t stride = (static_cast<size_t>(width) * bitCount + 31) / 32 * 4;
  Image im = MakeImage(width, rows);
  for (LONG y = 0; y < rows; ++y) {
    const UCHAR* row = bitmap.data() + stride * static_cast<size_t>(height > 0 ? rows - 1 - y : y);
    for (LONG x = 0; x < width; ++x)
      for (int k = 0; k < 3; ++k) im.At(y, x, k) = row[x * (bitCount / 8) + 2 - k];
  }
  return im;
}

// PSNR over all three channels, leaving out `border` pixels on every side.
inline double Psnr(const Image& a, const Image& b, LONG border = 4) {
  double sum = 0;
  size_t n = 0;
  for (LONG y = border; y < a.height - border; ++y)
    for (LONG x = border; x < a.width - border; ++x)
      for (int k = 0; k < 3; ++k) {
        const double d = a.At(y, x, k) - b.At(y, x, k);
        sum += d * d;
        ++n;
      }
  return n == 0 || sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / sum);
}

// Bilinear demosaic, the baseline the conversion is measured against.
inline Image Bilinear(const std::vector<UCHAR>& mosaic, LONG w, LONG h, LONG phase) {
  Image im = MakeImage(w, h);
  auto at = [&](LONG y, LONG x) {
    y = y < 0 ? -y : (y >= h ? 2 * h - 2 - y : y);
    x = x < 0 ? -x : (x >= w ? 2 * w - 2 - x : x);
    return static_cast<double>(mosaic[static_cast<size_t>(y) * w + x]);
  };
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) {
        double sum = 0;
        int count = 0;
        for (LONG dy = -1; dy <= 1; ++dy)
          for (LONG dx = -1; dx <= 1; ++dx) {
            if (MosaicColour(phase, y + dy + 2, x + dx + 2) != k) continue;  // +2 keeps the parity
            sum += at(y + dy, x + dx);
            ++count;
          }
        // The pixel's own colour is exact; the others average the nearest samples of that colour.
        im.At(y, x, k) = MosaicColour(phase, y, x) == k ? at(y, x) : sum / count;
      }
  return im;
}

}  // namespace rgbtest
