// Dead-pixel correction: each listed sensor pixel that falls inside the mosaic is replaced by the mean of
// its two same-colour neighbours on the row (two columns away). Tessel mosaics are offset by one pixel and
// their defects land on a neighbouring site of the cell; quarter-size Tessel mosaics are half-size.
#include "isp/clr_conv.h"

namespace {

constexpr int kMaxDeadPixels = 16;

// Mosaic positions one list entry corrects: p gets the mean, and the second position (when present)
// gets the same value.
struct Correction {
  LONGLONG row, column;
  bool hasSecond;
  LONGLONG row2, column2;
};

bool IsOdd(LONGLONG v) { return (v & 1) != 0; }

bool IsEndOfList(const DeadPixelEntry& entry) { return entry.nColumn == 0 || entry.nColumn == -1; }

// Quarter mode: the entry lands on half-resolution position (hy, hx); the sensor parity picks the site.
Correction QuarterCorrection(const DeadPixelEntry& entry, LONGLONG hx, LONGLONG hy) {
  const bool oddColumn = IsOdd(entry.nColumn), oddRow = IsOdd(entry.nRow);
  if (!oddColumn && !oddRow) return {hy, hx, true, hy - 2, hx - 2};
  if (oddColumn && !oddRow) return {hy, hx - 2, true, hy - 1, hx - 1};
  if (!oddColumn) return {hy, hx, true, hy - 1, hx + 1};
  return {hy - 2, hx - 2, true, hy - 1, hx - 1};
}

// Full-size Tessel mosaic: the parity of the offset within the window picks the site.
Correction TesselCorrection(LONGLONG dx, LONGLONG dy) {
  const bool oddX = IsOdd(dx), oddY = IsOdd(dy);
  if (oddX && !oddY) return {dy - 2, dx, true, dy - 1, dx - 1};
  if (!oddX && oddY) return {dy, dx - 2, true, dy - 1, dx - 1};
  if (!oddX) return {dy - 2, dx - 2, false, 0, 0};
  return {dy, dx, false, 0, 0};
}

// Writes the correction unless a position it reads or writes lies outside the mosaic.
void ApplyCorrection(UCHAR* bayer, LONGLONG width, LONGLONG height, const Correction& c) {
  const LONGLONG size = width * height;
  const LONGLONG p = c.row * width + c.column;
  if (p - 2 < 0 || p + 2 >= size) return;
  const LONGLONG second = c.row2 * width + c.column2;
  if (c.hasSecond && (second < 0 || second >= size)) return;
  const UCHAR mean = static_cast<UCHAR>((bayer[p - 2] + bayer[p + 2]) / 2);
  bayer[p] = mean;
  if (c.hasSecond) bayer[second] = mean;
}

}  // namespace

void CorrectDeadPixels(UCHAR* bayer, ULONG width, ULONG height, LONG outWidth, LONG outHeight,
                       LONG startColumn, LONG startRow) {
  const bool tessel = g_pParams->nSourceFormat == BAYER_SOURCE_TBYR;
  const bool quarter = tessel && LONGLONG{outWidth} == width / 4 && LONGLONG{outHeight} == height / 4;
  if (quarter) {
    width /= 2;
    height /= 2;
  }
  if (pDeadPixelList == nullptr) return;

  LONGLONG column0 = startColumn, row0 = startRow;
  if (tessel) {
    --column0;
    --row0;
  }
  const LONGLONG w = width, h = height;
  for (int i = 0; i < kMaxDeadPixels; ++i) {
    const DeadPixelEntry& entry = pDeadPixelList[i];
    if (IsEndOfList(entry)) break;
    const LONGLONG dx = entry.nColumn - column0, dy = entry.nRow - row0;
    if (quarter) {
      const LONGLONG hx = dx / 2, hy = dy / 2;
      if (hx <= 0 || hx >= w || hy <= 0 || hy >= h) continue;
      ApplyCorrection(bayer, w, h, QuarterCorrection(entry, hx, hy));
    } else {
      if (dx <= 0 || dx >= w || dy <= 0 || dy >= h) continue;
      ApplyCorrection(bayer, w, h, tessel ? TesselCorrection(dx, dy) : Correction{dy, dx, false, 0, 0});
    }
  }
}
