// Scene generator. Everything is integer arithmetic so that frames are identical on every machine.
#include "sim/scene.h"

#include <cstdint>
#include <cstring>
#include <vector>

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
  const LONGLONG dx = LONGLONG{x} - cx, dy = LONGLONG{y} - cy;  // 64 bits: windows far off the sensor
  if (dx * dx + dy * dy < 40 * 40)
    c = Rgb{230, Clamp(static_cast<LONG>(120 + dx)), Clamp(static_cast<LONG>(40 + dy))};
  return c;
}

namespace {

// One frame of the scene, row by row: everything that depends on the column alone is worked out once per
// frame into column tables, everything that depends on the row once per row, so a pixel costs a few table
// reads instead of a call with divisions. Gives exactly ScenePixel's colours; used for windows that lie at
// non-negative sensor coordinates, where every division and remainder of ScenePixel can run incrementally.
class SceneRows {
 public:
  SceneRows(ULONG frame, LONG x0, ULONG width, ULONG step);
  // Colours of row y (y >= 0) for the frame's columns.
  void Render(LONG y, Rgb* out) const;
  // Row y (y >= 0) of a mosaic: colour `even` (0 red, 1 green, 2 blue) at even columns, `odd` at odd ones.
  void RenderMosaicRow(LONG y, int even, int odd, UCHAR* out) const;

 private:
  static constexpr LONG kWavePeriod = 320;  // Triangle(v, 160)
  static constexpr LONG kDiscRadius = 40;

  void RenderDisc(LONG y, Rgb* out) const;
  // Writes value(colour, i) for every column i, alternating between the two colours.
  template <typename Value>
  void FillAlternating(int even, int odd, UCHAR* out, Value value) const;

  LONG m_t;
  LONG m_discX, m_discY;
  std::vector<LONG> m_x;               // sensor column of each pixel
  std::vector<Rgb> m_bar;              // colour bar of the column
  std::vector<UCHAR> m_barChannel[3];  // the same by colour
  std::vector<UCHAR> m_red;            // red of the gradient band
  std::vector<LONG> m_wave;            // (x + 2t) mod 320: the blue wave's phase without the row
  std::vector<UCHAR> m_cellSize;       // checkerboard cell size as an index 0..3 (8, 4, 2, 1 pixels)
  std::vector<UCHAR> m_cellParity;
  LONG m_triangle[kWavePeriod];
};

constexpr LONG kCellSizes[4] = {8, 4, 2, 1};

SceneRows::SceneRows(ULONG frame, LONG x0, ULONG width, ULONG step)
    : m_t(static_cast<LONG>(frame % 4096)),
      m_discX((m_t * 3) % 700 - 30),
      m_discY(300 + Triangle(m_t * 2, 60) / 4),
      m_x(width),
      m_bar(width),
      m_red(width),
      m_wave(width),
      m_cellSize(width),
      m_cellParity(width) {
  for (ULONG i = 0; i < width; ++i) {
    const LONG x = x0 + static_cast<LONG>(i * step);
    m_x[i] = x;
    m_bar[i] = kBars[((x + m_t) % 640) / 80];
    m_barChannel[0].push_back(m_bar[i].r);
    m_barChannel[1].push_back(m_bar[i].g);
    m_barChannel[2].push_back(m_bar[i].b);
    m_red[i] = Clamp(x * 255 / 640);
    m_wave[i] = (x + 2 * m_t) % kWavePeriod;
    const UCHAR cell = x < 160 ? 0 : x < 320 ? 1 : x < 480 ? 2 : 3;
    m_cellSize[i] = cell;
    m_cellParity[i] = static_cast<UCHAR>((x / kCellSizes[cell]) & 1);
  }
  for (LONG m = 0; m < kWavePeriod; ++m) m_triangle[m] = Triangle(m, kWavePeriod / 2);
}

void SceneRows::Render(LONG y, Rgb* out) const {
  const size_t width = m_x.size();
  if (y < 96) {
    for (size_t i = 0; i < width; ++i) out[i] = m_bar[i];
  } else if (y < 240) {
    const UCHAR green = Clamp((y - 96) * 255 / 144);
    const LONG row = y % kWavePeriod;
    for (size_t i = 0; i < width; ++i) {
      LONG wave = m_wave[i] + row;
      if (wave >= kWavePeriod) wave -= kWavePeriod;
      out[i] = Rgb{m_red[i], green, Clamp(m_triangle[wave])};
    }
  } else if (y < 360) {
    const LONG base = 60 + Triangle(y * 3, 120) / 2;
    const Rgb shade[2] = {Rgb{Clamp(base + 120), Clamp(base + 110), Clamp(base + 100)},
                          Rgb{Clamp(base), Clamp(base + 10), Clamp(base + 20)}};
    UCHAR rowParity[4];
    for (int c = 0; c < 4; ++c) rowParity[c] = static_cast<UCHAR>((y / kCellSizes[c]) & 1);
    for (size_t i = 0; i < width; ++i) out[i] = shade[m_cellParity[i] ^ rowParity[m_cellSize[i]]];
  } else {
    const Rgb sky{Clamp(90 + (y - 360) / 2), Clamp(140 + (y - 360) / 3), Clamp(210 - (y - 360) / 4)};
    for (size_t i = 0; i < width; ++i) out[i] = sky;
  }
  RenderDisc(y, out);
}

void SceneRows::RenderDisc(LONG y, Rgb* out) const {
  const LONGLONG dy = LONGLONG{y} - m_discY;  // 64 bits: windows far off the sensor
  if (dy * dy >= LONGLONG{kDiscRadius} * kDiscRadius) return;
  for (size_t i = 0; i < m_x.size(); ++i) {
    const LONGLONG dx = LONGLONG{m_x[i]} - m_discX;
    if (dx * dx + dy * dy < LONGLONG{kDiscRadius} * kDiscRadius)
      out[i] = Rgb{230, Clamp(static_cast<LONG>(120 + dx)), Clamp(static_cast<LONG>(40 + dy))};
  }
}

UCHAR Component(const Rgb& c, int colour) { return colour == 0 ? c.r : colour == 1 ? c.g : c.b; }

template <typename Value>
void SceneRows::FillAlternating(int even, int odd, UCHAR* out, Value value) const {
  const size_t width = m_x.size();
  size_t i = 0;
  for (; i + 1 < width; i += 2) {
    out[i] = value(even, i);
    out[i + 1] = value(odd, i + 1);
  }
  if (i < width) out[i] = value(even, i);
}

// The same colours as Render, only the one the colour filter keeps at each column.
void SceneRows::RenderMosaicRow(LONG y, int even, int odd, UCHAR* out) const {
  if (y < 96) {
    const UCHAR* channel[3] = {m_barChannel[0].data(), m_barChannel[1].data(), m_barChannel[2].data()};
    FillAlternating(even, odd, out, [&](int colour, size_t i) { return channel[colour][i]; });
  } else if (y < 240) {
    const UCHAR green = Clamp((y - 96) * 255 / 144);
    const LONG row = y % kWavePeriod;
    FillAlternating(even, odd, out, [&](int colour, size_t i) -> UCHAR {
      if (colour == 0) return m_red[i];
      if (colour == 1) return green;
      LONG wave = m_wave[i] + row;
      if (wave >= kWavePeriod) wave -= kWavePeriod;
      return Clamp(m_triangle[wave]);
    });
  } else if (y < 360) {
    const LONG base = 60 + Triangle(y * 3, 120) / 2;
    const Rgb shade[2] = {Rgb{Clamp(base + 120), Clamp(base + 110), Clamp(base + 100)},
                          Rgb{Clamp(base), Clamp(base + 10), Clamp(base + 20)}};
    UCHAR rowParity[4];
    for (int c = 0; c < 4; ++c) rowParity[c] = static_cast<UCHAR>((y / kCellSizes[c]) & 1);
    const UCHAR shadeOf[2][2] = {{Component(shade[0], even), Component(shade[1], even)},
                                 {Component(shade[0], odd), Component(shade[1], odd)}};
    FillAlternating(even, odd, out, [&](int, size_t i) {
      return shadeOf[i & 1][m_cellParity[i] ^ rowParity[m_cellSize[i]]];
    });
  } else {
    const Rgb sky{Clamp(90 + (y - 360) / 2), Clamp(140 + (y - 360) / 3), Clamp(210 - (y - 360) / 4)};
    const UCHAR skyEven = Component(sky, even), skyOdd = Component(sky, odd);
    FillAlternating(even, odd, out, [&](int, size_t i) { return (i & 1) ? skyOdd : skyEven; });
  }
  // Squares in 64 bits: a window the chip was told may lie far outside the sensor.
  const LONGLONG dy = static_cast<LONGLONG>(y) - m_discY;
  if (dy * dy >= LONGLONG{kDiscRadius} * kDiscRadius) return;
  for (size_t i = 0; i < m_x.size(); ++i) {
    const LONGLONG dx = static_cast<LONGLONG>(m_x[i]) - m_discX;
    if (dx * dx + dy * dy >= LONGLONG{kDiscRadius} * kDiscRadius) continue;
    const int colour = (i & 1) ? odd : even;
    out[i] = colour == 0   ? 230
             : colour == 1 ? Clamp(static_cast<LONG>(120 + dx))
                           : Clamp(static_cast<LONG>(40 + dy));
  }
}

// Row y of a window, through the column tables when the window lies at non-negative coordinates.
class WindowRows {
 public:
  WindowRows(ULONG frame, LONG x0, ULONG width, ULONG step)
      : m_frame(frame), m_x0(x0), m_step(step), m_rows(frame, x0 < 0 ? 0 : x0, x0 < 0 ? 0 : width, step) {}

  void Render(LONG y, Rgb* out, ULONG width) const {
    if (m_x0 >= 0 && y >= 0) {
      m_rows.Render(y, out);
      return;
    }
    for (ULONG x = 0; x < width; ++x) out[x] = ScenePixel(m_frame, m_x0 + static_cast<LONG>(x * m_step), y);
  }

  void RenderMosaic(LONG y, int even, int odd, UCHAR* out, ULONG width) const {
    if (m_x0 >= 0 && y >= 0) {
      m_rows.RenderMosaicRow(y, even, odd, out);
      return;
    }
    for (ULONG x = 0; x < width; ++x)
      out[x] = Component(ScenePixel(m_frame, m_x0 + static_cast<LONG>(x * m_step), y), (x & 1) ? odd : even);
  }

 private:
  ULONG m_frame;
  LONG m_x0;
  ULONG m_step;
  SceneRows m_rows;
};

}  // namespace

void RenderMosaic(ULONG frame, LONG x0, LONG y0, ULONG width, ULONG height, ULONG step, ULONG phase,
                  UCHAR* out) {
  const WindowRows rows(frame, x0, width, step);
  for (ULONG y = 0; y < height; ++y) {
    // The colour filter alternates between two colours along a row.
    rows.RenderMosaic(y0 + static_cast<LONG>(y * step), MosaicColour(phase, 0, y), MosaicColour(phase, 1, y),
                      out + static_cast<size_t>(y) * width, width);
  }
}

namespace {

UCHAR Luma(Rgb p) { return Clamp((66 * p.r + 129 * p.g + 25 * p.b + 128) / 256 + 16); }

// Y0 V Y1 U of one pixel pair; the chroma is that of the pair's mean colour.
void PackPair(Rgb a, Rgb b, UCHAR* p) {
  const LONG r = (a.r + b.r) / 2, g = (a.g + b.g) / 2, bl = (a.b + b.b) / 2;
  p[0] = Luma(a);
  p[1] = Clamp((112 * r - 94 * g - 18 * bl + 128) / 256 + 128);
  p[2] = Luma(b);
  p[3] = Clamp((-38 * r - 74 * g + 112 * bl + 128) / 256 + 128);
}

bool SamePair(const Rgb* a, const Rgb* b) {
  static_assert(sizeof(Rgb) == 3);
  std::uint32_t headA, headB;
  std::uint16_t tailA, tailB;
  std::memcpy(&headA, a, sizeof headA);
  std::memcpy(&headB, b, sizeof headB);
  std::memcpy(&tailA, reinterpret_cast<const UCHAR*>(a) + sizeof headA, sizeof tailA);
  std::memcpy(&tailB, reinterpret_cast<const UCHAR*>(b) + sizeof headB, sizeof tailB);
  return ((headA ^ headB) | static_cast<std::uint32_t>(tailA ^ tailB)) == 0;
}

}  // namespace

// Bars, sky and checkerboard repeat the same pair along a row, so a pair like the one before it copies its
// four bytes instead of working them out again.
void PackYVYURow(const Rgb* row, ULONG width, UCHAR* out) {
  ULONG x = 0;
  for (; x + 1 < width; x += 2) {
    UCHAR* p = out + x * 2;
    if (x >= 2 && SamePair(row + x, row + x - 2))
      std::memcpy(p, p - 4, 4);
    else
      PackPair(row[x], row[x + 1], p);
  }
  if (x < width) {
    // An odd width's last pixel: its luma and the chroma of it and the pixel after it.
    UCHAR pair[4];
    PackPair(row[x], row[x + 1], pair);
    out[x * 2] = pair[0];
    out[x * 2 + 1] = pair[1];
  }
}

void RenderYVYU(ULONG frame, LONG x0, LONG y0, ULONG width, ULONG height, ULONG step, UCHAR* out) {
  // Pixel pairs: an odd width still samples the column after the last for the last pair's chroma.
  const ULONG columns = (width + 1) & ~1u;
  const WindowRows rows(frame, x0, columns, step);
  std::vector<Rgb> row(columns);
  for (ULONG y = 0; y < height; ++y) {
    rows.Render(y0 + static_cast<LONG>(y * step), row.data(), columns);
    PackYVYURow(row.data(), width, out + static_cast<size_t>(y) * width * 2);
  }
}

}  // namespace sim
