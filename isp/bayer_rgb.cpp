// Bayer to RGB: the format gate, the colour tables kept current for the output size, dead pixels and
// mirroring on the mosaic, and the conversion record handed to the conversion passes. A frame the gate
// or the working state turns away returns 0 with nothing written; otherwise the result is the final
// pass's, so a conversion that could not run is not taken for a converted frame.
#include "isp/clr_conv.h"
#include "isp/rgb_convert.h"

namespace {

enum class OutputScale { Full, Half, Quarter };

bool IsVideoMode() { return g_pParams->bStreaming == 1; }

// Streaming serves exactly 24-bit RGB; still mode any output of 24 bits or more.
bool ServesBitCount(LONG bitCount) { return g_pParams->bStreaming != 0 ? bitCount == 24 : bitCount >= 24; }

OutputScale ScaleOf(ULONG width, ULONG height, LONG outWidth, LONG outHeight) {
  if (LONGLONG{outWidth} == width / 4 && LONGLONG{outHeight} == height / 4) return OutputScale::Quarter;
  if (LONGLONG{outWidth} == width / 2 && LONGLONG{outHeight} == height / 2) return OutputScale::Half;
  return OutputScale::Full;
}

// The group mirror walks outHeight rows of outWidth bytes (rounded down to whole groups); it runs only
// when that region lies inside the width x height mosaic.
bool QuadRegionFitsMosaic(ULONG width, ULONG height, LONG outWidth, LONG outHeight) {
  const ULONGLONG rowBytes = static_cast<ULONG>(outWidth) & ~3u;
  return rowBytes * static_cast<ULONG>(outHeight) <= ULONGLONG{width} * height;
}

void MirrorMosaic(UCHAR* bayer, ULONG width, ULONG height, LONG outWidth, LONG outHeight, OutputScale scale) {
  if (g_pParams->bMirrorQuads != 0) {
    if (QuadRegionFitsMosaic(width, height, outWidth, outHeight))
      MirrorRowQuads(bayer, static_cast<ULONG>(outWidth), static_cast<ULONG>(outHeight));
  } else if (g_pParams->bMirrorBytes != 0 && scale == OutputScale::Full) {
    MirrorRowBytes(bayer, width, height);
  }
}

LONG BayerPhase() {
  const BayerParams& p = *g_pParams;
  const LONG column = (p.bColumnPhase != 0 && p.nSensorType != 1) ? 1 : 0;
  const LONG row = p.bRowPhase != 0 ? 2 : 0;
  return row | column;
}

BayerConvertParams ConversionRecord(ULONG width, ULONG height, LONG outWidth, LONG outHeight,
                                    LONG bitmapHeight, LONG bitCount, OutputScale scale) {
  BayerConvertParams params{};
  FillStoreSettings(&params);
  if (scale == OutputScale::Quarter) {
    params.nWorkWidth = 2 * outWidth;
    params.nWorkHeight = 2 * outHeight;
  } else {
    params.nWorkWidth = static_cast<LONG>(width);
    params.nWorkHeight = static_cast<LONG>(height);
  }
  params.nScale = scale == OutputScale::Full ? 1 : 2;
  params.nOutWidth = outWidth;
  params.nOutHeight = bitmapHeight;
  params.nBitCount = bitCount;
  return params;
}

LONG RunPass(UCHAR* bayer, UCHAR* rgbOut, BayerConvertParams& params, LONG preparatory) {
  params.bPreparatory = preparatory;
  return pfnBayerPass(bayer, rgbOut, &params);
}

// Video mode: one preparatory pass on the first video frame since load, then the final pass. Still
// mode: two preparatory passes, then the final pass marked as prepared. The final pass's result is the
// frame's: preparatory passes gather nothing that the final one needs.
LONG RunPasses(UCHAR* bayer, UCHAR* rgbOut, BayerConvertParams& params) {
  if (IsVideoMode()) {
    if (bFirstVideoPass != 0) {
      RunPass(bayer, rgbOut, params, 1);
      bFirstVideoPass = 0;
    }
    return RunPass(bayer, rgbOut, params, 0);
  }
  RunPass(bayer, rgbOut, params, 1);
  RunPass(bayer, rgbOut, params, 1);
  params.bPrepared = 1;
  return RunPass(bayer, rgbOut, params, 0);
}

}  // namespace

void FillStoreSettings(BayerConvertParams* params) {
  const BayerParams& p = *g_pParams;
  const bool video = IsVideoMode();
  params->nBrightness = p.nBrightness;
  params->nContrast = p.nContrast;
  params->nSaturation = p.nSaturation;
  params->nHue = p.nHue;
  params->nTagValue = DecTagValue;
  params->nFixed45 = 45;
  params->nModeValue = video ? 1 : 66;
  params->bStillMode = video ? 0 : 1;
  params->bSharpness = p.bSharpness;
  params->nSharpnessQuarter = p.nSharpness / 4;
  params->nFixedOne = 1;
  params->nBayerPhase = BayerPhase();
  params->bPreparatory = 0;
  params->bPrepared = 0;
  params->bNoSharpness = (video && p.bSharpness == 0) ? 1 : 0;
}

LONG Bayer_RGB(UCHAR* bayer, UCHAR* rgbOut, ULONG width, ULONG height, LONG outWidth, LONG outHeight,
               LONG bitCount, LONG /*reserved*/, LONG startRow, LONG startColumn) {
  // A top-down bitmap counts by its absolute height; the one height without one is no bitmap at all.
  if (outHeight == static_cast<LONG>(0x80000000u)) return 0;
  const LONG bitmapHeight = outHeight;
  if (outHeight < 0) outHeight = -outHeight;
  if (!ServesBitCount(bitCount)) return 0;
  if (CheckBayerWorkingState(outWidth, outHeight) != 0) return 0;
  if (g_pParams->nSensorType == 0)
    CorrectDeadPixels(bayer, width, height, outWidth, outHeight, startColumn, startRow);
  const OutputScale scale = ScaleOf(width, height, outWidth, outHeight);
  MirrorMosaic(bayer, width, height, outWidth, outHeight, scale);
  BayerConvertParams params =
      ConversionRecord(width, height, outWidth, outHeight, bitmapHeight, bitCount, scale);
  return RunPasses(bayer, rgbOut, params);
}

LONG CheckBayerWorkingState(LONG width, LONG height) {
  if (width == nWorkingWidth && height == nWorkingHeight) return 0;
  nWorkingWidth = width;
  nWorkingHeight = height;
  return __InitBayer(width, height) == 1 ? -1 : 0;
}

LONG __InitBayer(LONG /*width*/, LONG /*height*/) {
  BuildColorMatrixTables();
  return 0;
}

LONG ISPPostprocessRGB(UCHAR* /*rgbOut*/, ULONG /*width*/, ULONG /*height*/, LONG /*outWidth*/,
                       LONG /*outHeight*/, LONG /*bitCount*/) {
  return 0;
}
