// The simulated camera's scene: deterministic, moving, with colour bars, gradients and fine detail.
#pragma once

#include "platform/kernel/types.h"

namespace sim {

struct Rgb {
  UCHAR r, g, b;
};

// Colour of the scene at sensor pixel (x, y) in frame `frame`. Consecutive frames differ (a disc moves
// and the bars drift), and the same arguments always give the same colour.
Rgb ScenePixel(ULONG frame, LONG x, LONG y);

// Colour of mosaic pixel (y, x) for a colour-filter phase p: column phase c = p & 1, row phase r = p >> 1,
// colour RGGB[(y + r) % 2][(x + c) % 2]. Returns 0 red, 1 green, 2 blue.
inline int MosaicColour(ULONG phase, ULONG x, ULONG y) {
  ULONG c = phase & 1, r = (phase >> 1) & 1;
  ULONG row = (y + r) & 1, col = (x + c) & 1;
  if (row == 0 && col == 0) return 0;
  if (row == 1 && col == 1) return 2;
  return 1;
}

// Renders a width x height Bayer mosaic of the sensor window starting at (x0, y0). Each output pixel samples
// the scene `step` sensor pixels apart (1 for a full window, 2 when the image is half the window).
void RenderMosaic(ULONG frame, LONG x0, LONG y0, ULONG width, ULONG height, ULONG step, ULONG phase,
                  UCHAR* out);

// Renders YUV 4:2:2 as YVYU (Y0 V Y1 U per pixel pair), 2 bytes per pixel.
void RenderYVYU(ULONG frame, LONG x0, LONG y0, ULONG width, ULONG height, ULONG step, UCHAR* out);

// One row of YVYU from the colours of its pixels: `row` holds width rounded up to even pixels (an odd
// width's last pair takes its chroma from the pixel after the last); writes width x 2 bytes.
void PackYVYURow(const Rgb* row, ULONG width, UCHAR* out);

}  // namespace sim
