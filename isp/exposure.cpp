// Streaming-mode sensor control: the reset-level balance, auto exposure from the frame's mean brightness,
// and exposures fitted to the flicker period of the mains lighting before they reach the sensor.
#include "isp/clr_conv.h"

namespace {

constexpr int kSensorExposureHigh = 0x1D;  // type-1 sensors: exposure in 1/28 ms, high byte
constexpr int kSensorExposureLow = 0x1C;   // and low byte
constexpr int kSensorResetLevel = 0x30;
constexpr int kResetLevelMax = 63;
constexpr ULONG kAeMeasureEvery = 5;  // frames skipped between two measurements
constexpr LONG kAeTolerance = 20;
constexpr LONGLONG kExposureMin = 1, kExposureMax = 5000;

bool IsStreaming() { return g_pParams->bStreaming != 0; }

// Exposure steps that keep the integration time a whole number of half mains periods, or 0 for none.
LONG FlickerQuantum() {
  if (g_pParams->bFlicker60Hz != 0) return 83;
  if (g_pParams->bFlicker50Hz != 0) return 100;
  return 0;
}

LONG FitToFlicker(LONG exposure) {
  const LONG q = FlickerQuantum();
  if (q == 0) return exposure;
  const LONG sensorType = g_pParams->nSensorType;
  if (sensorType == 0) return exposure > q ? exposure - exposure % q : exposure;
  if (sensorType == 1) {
    const LONG fitted = exposure - exposure % q;
    return fitted < q ? q : fitted;
  }
  return exposure;
}

void WriteSensorRegister(int reg, int value) {
  g_pISensorAccess->pfnWriteSensorParameter(eSensorRegister, value, reg);
}

int ReadSensorRegister(int reg) {
  int value = 0;
  g_pISensorAccess->pfnReadSensorParameter(eSensorRegister, &value, reg);
  return value;
}

// Sums of the four sites of the 2 x 2 cells in the middle half of the mosaic.
struct CellSums {
  ULONGLONG topLeft = 0, topRight = 0, bottomLeft = 0, bottomRight = 0;
};

// The measurement window's cells; cellCount is 0 when the window holds fewer than four, or when a
// cell would reach past the mosaic (only possible for a mosaic two pixels wide or high).
struct AeWindow {
  ULONGLONG column, row, cellsPerRow, rowPairs, cellCount;
};

AeWindow MeasurementWindow(ULONG width, ULONG height) {
  const ULONGLONG w2 = width / 2, h2 = height / 2;
  AeWindow win{width / 4, height / 4, (w2 + 1) / 2, (h2 + 1) / 2, h2 * w2 / 4};
  if (g_pParams->bColumnPhase != 0) ++win.column;
  if (g_pParams->bRowPhase != 0) ++win.row;
  if (win.column + 2 * win.cellsPerRow > width || win.row + 2 * win.rowPairs > height) win.cellCount = 0;
  return win;
}

CellSums SumCells(const UCHAR* bayer, ULONG width, const AeWindow& win) {
  CellSums sums;
  for (ULONGLONG pair = 0; pair < win.rowPairs; ++pair) {
    const UCHAR* top = bayer + (win.row + 2 * pair) * width + win.column;
    const UCHAR* bottom = top + width;
    for (ULONGLONG cell = 0; cell < win.cellsPerRow; ++cell) {
      sums.topLeft += top[2 * cell];
      sums.topRight += top[2 * cell + 1];
      sums.bottomLeft += bottom[2 * cell];
      sums.bottomRight += bottom[2 * cell + 1];
    }
  }
  return sums;
}

LONG Luma(const CellSums& sums, ULONGLONG n) {
  const LONGLONG g = (sums.topRight + sums.bottomLeft) / (2 * n);
  const LONGLONG r = sums.topLeft / n;
  const LONGLONG b = sums.bottomRight / n;
  return static_cast<LONG>((1202 * g + 612 * r + 233 * b) / 2048);
}

// New exposure for a measured luma: proportional to target / luma (damped for very bright frames),
// three quarters of the way from the current one, within 0.1 ms ... 500 ms.
LONG NextExposure(LONG current, LONG target, LONG luma) {
  if (luma == 0) luma = 1;
  const LONGLONG cur = current;
  const LONGLONG wanted = luma > 240 ? cur * target / (8LL * luma) : cur * target / luma;
  LONGLONG e = wanted + (cur - wanted) / 4;
  if (e < kExposureMin) e = kExposureMin;
  if (e > kExposureMax) e = kExposureMax;
  return static_cast<LONG>(e);
}

}  // namespace

LONG ISPPreprocessRGB(UCHAR* bayer, LONG width, LONG height, LONG outWidth, LONG outHeight) {
  if (outWidth == width / 4 && outHeight == height / 4) {
    width /= 2;
    height /= 2;
  }
  if (g_pParams->nSensorType == 0) {
    if (!IsStreaming()) return 0;
    AutoResetLevel();
  }
  if (!IsStreaming()) return 0;
  if (g_pParams->bAeEnable != 0) {
    // A negative size holds no pixels to measure.
    CalcAutoExposure(bayer, width < 0 ? 0 : width, height < 0 ? 0 : height, g_pParams->nAeTarget);
  } else if (g_pParams->nRequestedExposure != g_pParams->nAppliedExposure) {
    const LONG sent = SetExposure(g_pParams->nRequestedExposure);
    g_pParams->nRequestedExposure = sent;
    g_pParams->nAppliedExposure = sent;
  }
  return 0;
}

void CalcAutoExposure(UCHAR* bayer, ULONG width, ULONG height, LONG target) {
  if (bExposurePending != 0) {
    SetExposure(g_pParams->nAppliedExposure);
    bExposurePending = 0;
  }
  if (nAeFrameCount++ != kAeMeasureEvery || g_pParams->nAppliedExposure == -1) return;
  nAeFrameCount = 0;

  const AeWindow win = MeasurementWindow(width, height);
  if (win.cellCount == 0) return;
  const LONG luma = Luma(SumCells(bayer, width, win), win.cellCount);
  const LONGLONG miss = LONGLONG{target} - luma;
  if (miss >= -kAeTolerance && miss <= kAeTolerance) return;

  const LONG e = NextExposure(g_pParams->nAppliedExposure, target, luma);
  g_pParams->nRequestedExposure = e;
  const LONG sent = SetExposure(e);
  g_pParams->nRequestedExposure = sent;
  g_pParams->nAppliedExposure = sent;
}

LONG SetExposure(LONG exposure) {
  if (g_pISensorAccess == nullptr) return exposure;
  const LONG e = FitToFlicker(exposure);
  if (g_pParams->nSensorType == 1) {
    const LONGLONG r = LONGLONG{e} * 28 / 10;
    WriteSensorRegister(kSensorExposureHigh, static_cast<int>((r >> 8) & 0xFF));
    WriteSensorRegister(kSensorExposureLow, static_cast<int>(r & 0xFF));
  } else {
    g_pISensorAccess->pfnWriteSensorParameter(eSensorExposure, e, 0);
  }
  return e;
}

void AutoResetLevel() {
  if (nResetLevelSettled >= 2 || g_pISensorAccess == nullptr) return;
  const int highHi = ReadSensorRegister(0x57);
  const int highLo = ReadSensorRegister(0x58);
  const int lowHi = ReadSensorRegister(0x59);
  const int lowLo = ReadSensorRegister(0x5A);
  nResetLevel = ReadSensorRegister(kSensorResetLevel);
  const USHORT high = static_cast<USHORT>(((highHi & 0xFF) << 8) | highLo);
  const USHORT low = static_cast<USHORT>(((lowHi & 0xFF) << 8) | lowLo);
  if (high != 0) {
    nResetLevel = nResetLevel + 1 > kResetLevelMax ? kResetLevelMax : nResetLevel + 1;
    WriteSensorRegister(kSensorResetLevel, nResetLevel);
  } else if (low != 0) {
    nResetLevel = nResetLevel - 1 < 0 ? 0 : nResetLevel - 1;
    WriteSensorRegister(kSensorResetLevel, nResetLevel);
  } else {
    ++nResetLevelSettled;
  }
}
