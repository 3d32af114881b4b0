// Scene generator. Everything is integer arithmetic so that frames are identical on every machine.
#include "sim/scene.h"

namespace sim {
namespace {

constexpr Rgb kBars[8] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                          {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};

UCHAR Clamp(LONG v) { return static_cast<UCHAR>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Smooth 0..255 triangle wave of period 2 * half.
LONG Triangle(LONG v, LONG half) {
  LONG m = ((v % (2 * half)) + 2 * half) % (2 * half);
  return (m < half ? m : 2 * half - m) * 255 / half;
}

}  // namespace

Rgb ScenePixel(ULONG frame, LONG x, LONG y) {
  const LONG t = static_cast<LONG>(frame % 4096);
  Rgb c{};
  if (y < 96) {
    // Colour bars, drifting right one pixel per frame.
    c = kBars[(((x + t) % 640 + 640) % 640) / 80];
  } else if (y < 240) {
    // Gradients: red across, green down, blue a slow diagonal wave.
    c = Rgb{Clamp(x * 255 / 640), Clamp((y - 96) * 255 / 144), Clamp(Triangle(x + y + 2 * t, 160))};
  } else if (y < 360) {
    // Fine detail: a checkerboard whose cells shrink to the right, over a soft background.
    LONG cell = x < 160 ? 8 : x < 320 ? 4 : x < 480 ? 2 : 1;
    bool dark = ((x / cell) + (y / cell)) & 1;
    LONG base = 60 + Triangle(y * 3, 120) / 2;
    c = Rgb{Clamp(dark ? base : base + 120), Clamp(dark ? base + 10 : base + 110),
            Clamp(dark ? base + 20 : base + 100)};
  } else {
    // Sky with a moving disc.
    c = Rgb{Clamp(90 + (y - 360) / 2), Clamp(140 + (y - 360) / 3), Clamp(210 - (y - 360) / 4)};
  }
  LONG cx = (t * 3) % 700 - 30, cy = 300 + Triangle(t * 2, 60) / 4;
  LONG dx = x - cx, dy = y - cy;
  if (dx * dx + dy * dy < 40 * 40) c = Rgb{230, Clamp(120 + dx), Clamp(40 + dy)};
  return c;
}

void RenderMosaic(ULONG frame, LONG x0, LONG y0, ULONG width, ULONG height, ULONG step, ULONG phase,
                  UCHAR* out) {
  for (ULONG y = 0; y < height; ++y) {
    for (ULONG x = 0; x < width; ++x) {
      Rgb c = ScenePixel(frame, x0 + static_cast<LONG>(x * step), y0 + static_cast<LONG>(y * step));
      int colour = MosaicColour(phase, x, y);
      out[y * width + x] = colour == 0 ? c.r : colour == 1 ? c.g : c.b;
    }
  }
}

void RenderYVYU(ULONG frame, LONG x0, LONG y0, ULONG width, ULONG height, ULONG step, UCHAR* out) {
  for (ULONG y = 0; y < height; ++y) {
    for (ULONG x = 0; x < width; x += 2) {
      Rgb a = ScenePixel(frame, x0 + static_cast<LONG>(x * step), y0 + static_cast<LONG>(y * step));
      Rgb b = ScenePixel(frame, x0 + static_cast<LONG>((x + 1) * step), y0 + static_cast<LONG>(y * step));
      auto luma = [](Rgb p) { return Clamp((66 * p.r + 129 * p.g + 25 * p.b + 128) / 256 + 16); };
      LONG r = (a.r + b.r) / 2, g = (a.g + b.g) / 2, bl = (a.b + b.b) / 2;
      UCHAR u = Clamp((-38 * r - 74 * g + 112 * bl + 128) / 256 + 128);
      UCHAR v = Clamp((112 * r - 94 * g - 18 * bl + 128) / 256 + 128);
      UCHAR* p = out + (y * width + x) * 2;
      p[0] = luma(a);
      p[1] = v;
      if (x + 1 < width) {
        p[2] = luma(b);
        p[3] = u;
      }
    }
  }
}

}  // namespace sim
