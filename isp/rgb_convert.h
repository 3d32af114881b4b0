// Internal to the image-processing module: the stages of the Bayer conversion pass (row demosaic, colour
// and sharpness, bitmap rows), shared by the pass and the YUV conversion.
#pragma once

#include "isp/clr_conv.h"

// One row of R, G and B samples, one plane each; values may run outside 0..255 until the colour stage.
struct RgbRow {
  SHORT* r;
  SHORT* g;
  SHORT* b;
};

// Interpolates full-resolution rows of a Bayer mosaic. Green first, at every pixel: where it is missing,
// the horizontal and vertical estimates (neighbour mean plus the curvature of the pixel's own colour) are
// blended by the inverse of their gradients, so an edge is followed along rather than across. Red and
// blue then come from the colour differences (colour minus green) of their nearest samples, which vary
// slowly across edges the colours share. The pass keeps the seven mosaic rows and three green rows
// around the row asked for in rings, each with reflected pixels on both sides, so the inner loops run
// without edge tests; reflection keeps the colour of every pixel it stands in for.
class MosaicInterpolator {
 public:
  // Storage RingBytes(width) bytes long (aligned for SHORT), owned by the caller; width and height >= 1.
  static SIZE_T RingBytes(LONG width);
  MosaicInterpolator(const UCHAR* mosaic, LONG width, LONG height, LONG phase, UCHAR* ring);
  // Rows are asked for in ascending order (any row may be asked for again).
  void InterpolateRow(LONG y, const RgbRow& out);

 private:
  static constexpr LONG kMosaicSlots = 7;
  static constexpr LONG kGreenSlots = 3;
  const UCHAR* MosaicRow(LONG y);
  const SHORT* GreenRow(LONG y);
  void InterpolateGreen(LONG y, SHORT* green);
  void InterpolateRedGreenRow(LONG y, LONG redColumn, const RgbRow& out);
  void InterpolateGreenBlueRow(LONG y, LONG blueColumn, const RgbRow& out);

  const UCHAR* m_pMosaic;
  LONG m_nWidth;
  LONG m_nHeight;
  LONG m_nPhase;
  SHORT* m_pGreenRing;
  UCHAR* m_pMosaicRing;
  LONG m_nMosaicRow[kMosaicSlots];  // mosaic row held by each slot; -1 for none
  LONG m_nGreenRow[kGreenSlots];
};

// Hot row loops are compiled twice, for AVX2 and for the baseline, and the loader picks one for the
// machine once (wider vectors, same arithmetic). Sanitizer builds keep the baseline only (clang names its
// sanitizers through __has_feature, g++ through __SANITIZE_*__).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVCAM_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVCAM_SANITIZED_BUILD 1
#endif
#if defined(__x86_64__) && !defined(ORVCAM_SANITIZED_BUILD)
#define ORVCAM_ROW_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define ORVCAM_ROW_LOOP
#endif

// Reflects a coordinate into 0..n-1 about the first and last sample (..., 2, 1, 0, 1, 2, ...), which keeps
// its parity whenever n is at least 2.
LONG ReflectIndex(LONG i, LONG n);

// The colour stage for one frame: colour tables on the colour differences around luma, saturation and hue
// as a rotation and scaling of those differences, sharpness on luma, then contrast about mid-grey and
// brightness. A grey pixel has no colour differences, so it leaves the colour steps grey at every setting;
// sharpness, contrast and brightness change R, G and B alike. All the steps but sharpness are linear, so
// they are folded once per frame into one 3 x 3 matrix and an offset, and each pixel costs nine
// multiply-adds in a loop the compiler vectorises.
class ColourStage {
 public:
  explicit ColourStage(const BayerConvertParams& params);
  // Sharpening needs the luma of the rows above and below.
  bool Sharpens() const { return m_nSharpness > 0; }
  // Luma of a row (BT.601 weights), for sharpening.
  static void Luma(const RgbRow& in, LONG width, SHORT* luma);
  // The detail sharpening adds to each pixel of the centre row, from the luma of three rows.
  void Detail(const SHORT* above, const SHORT* centre, const SHORT* below, LONG width, SHORT* detail) const;
  // Colours one row and writes it as bitmap pixels of bytesPerPixel (3 or 4) bytes; detail is null when
  // not sharpening.
  void WriteRow(const RgbRow& in, LONG width, const SHORT* detail, UCHAR* out, LONG bytesPerPixel) const;

 private:
  float m_fMatrix[3][3];  // output channel from clamped input R, G, B, contrast included
  float m_fDetailGain;    // the contrast's share of the sharpening detail
  float m_fOffset;        // contrast about 128 and brightness, plus 0.5 for rounding
  LONG m_nSharpness;      // 0 = off; else the share of the luma detail added, 64 = all of it
};

// The settings part of a conversion record: the parameter store's image settings (brightness, contrast,
// saturation, hue, sharpness), the mode (video or still) and the Bayer phase. Sizes, scale and bit count are
// the caller's.
void FillStoreSettings(BayerConvertParams* params);

// Where bitmap row `row` (0 = top of the image) starts: bottom-up bitmaps (positive height) store the top
// row last.
UCHAR* BitmapRow(UCHAR* bitmap, LONG outHeight, LONG row, ULONG rowBytes);
