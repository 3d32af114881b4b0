// Mosaics the decoder benchmarks encode and decode: frames of the moving simulated scene and crops of
// natural photographs (loaded with libpng from an installed sample-image package when present), with the
// measures the benchmarks report about them.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/types.h"

namespace bench {

// Frames per case; each iteration decodes the next one, so no single frame stays in the caches.
constexpr int kFramesPerCase = 16;

struct Mosaic {
  ULONG width = 0, height = 0;
  std::vector<UCHAR> pixels;  // width x height, row by row
};

// kFramesPerCase consecutive 640 x 480 frames of the simulated scene with colour-filter phase `phase`.
const std::vector<Mosaic>& SceneMosaics(ULONG phase);

// kFramesPerCase 320 x 240 crops of photographs sampled through the colour filter of `phase`; empty when the
// photographs are not installed (PhotoSkipReason says why).
const std::vector<Mosaic>& PhotoMosaics(ULONG phase);
const std::string& PhotoSkipReason();

// Peak signal-to-noise ratio of `decoded` against `source` in dB (99 when equal).
double Psnr(const UCHAR* source, const UCHAR* decoded, size_t count);

// "scene" / "photo" case label with the mean bits per pixel and compression ratio of `bytes` coded frames.
std::string SizeLabel(const std::string& prefix, double meanBytes, double pixels);

}  // namespace bench
