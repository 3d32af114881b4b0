// The Bayer conversion pass on a VGA mosaic of the simulated scene, beside a plain bilinear demosaic that
// writes the same 24-bit bitmap; `per_px` is CPU time per output pixel, one thread.
#include <benchmark/benchmark.h>

#include <vector>

#include "isp/clr_conv.h"
#include "sim/scene.h"

namespace {

constexpr LONG kWidth = 640, kHeight = 480;
constexpr LONG kPhase = 3;

std::vector<UCHAR> SceneMosaic() {
  std::vector<UCHAR> mosaic(SIZE_T{kWidth} * kHeight);
  sim::RenderMosaic(0, 0, 0, kWidth, kHeight, 1, kPhase, mosaic.data());
  return mosaic;
}

BayerConvertParams FinalPassRecord(LONG outWidth, LONG outHeight, LONG scale) {
  BayerConvertParams p{};
  p.nWorkWidth = kWidth;
  p.nWorkHeight = kHeight;
  p.nScale = scale;
  p.nContrast = g_Params.nContrast;
  p.nSaturation = g_Params.nSaturation;
  p.nBayerPhase = kPhase;
  p.bPrepared = 1;
  p.nOutWidth = outWidth;
  p.nOutHeight = outHeight;
  p.nBitCount = 24;
  return p;
}

void SetPerPixel(benchmark::State& state, LONG outWidth, LONG outHeight) {
  state.counters["per_px"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * outWidth * outHeight,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Args: scale (1 full size, 2 half size); sharpening off (0) or on (1).
void BM_ConvertBayerPass(benchmark::State& state) {
  ResetImageProcessingState();
  BuildColorMatrixTables();
  const LONG scale = static_cast<LONG>(state.range(0));
  std::vector<UCHAR> mosaic = SceneMosaic();
  const LONG outWidth = kWidth / scale, outHeight = kHeight / scale;
  std::vector<UCHAR> bitmap(RgbImageBytes(outWidth, outHeight, 24));
  BayerConvertParams record = FinalPassRecord(outWidth, outHeight, scale);
  record.bSharpness = static_cast<LONG>(state.range(1));
  record.nSharpnessQuarter = 10;
  for (auto _ : state) {
    BayerConvertParams p = record;
    ConvertBayerPass(mosaic.data(), bitmap.data(), &p);
    benchmark::DoNotOptimize(bitmap.data());
  }
  SetPerPixel(state, outWidth, outHeight);
}
BENCHMARK(BM_ConvertBayerPass)->Args({1, 0})->Args({1, 1})->Args({2, 0});

// Bilinear demosaic straight into a bottom-up BGR bitmap: each missing colour is the mean of its two or four
// nearest samples; border pixels reflect. The interior loop has no edge tests and one colour layout per
// pixel parity, as a careful plain implementation would.
UCHAR Mean2(LONG a, LONG b) { return static_cast<UCHAR>((a + b + 1) >> 1); }
UCHAR Mean4(LONG a, LONG b, LONG c, LONG d) { return static_cast<UCHAR>((a + b + c + d + 2) >> 2); }

void BilinearRow(const UCHAR* up, const UCHAR* row, const UCHAR* down, LONG y, UCHAR* out) {
  const bool redRow = ((y + (kPhase >> 1)) & 1) == 0;
  const LONG firstRedOrBlue = redRow ? (kPhase & 1) : 1 - (kPhase & 1);
  auto left = [](LONG x) { return x == 0 ? 1 : x - 1; };
  auto right = [](LONG x) { return x == kWidth - 1 ? kWidth - 2 : x + 1; };
  for (LONG x = firstRedOrBlue; x < kWidth; x += 2) {
    const LONG l = left(x), r = right(x);
    const UCHAR own = row[x];
    const UCHAR green = Mean4(row[l], row[r], up[x], down[x]);
    const UCHAR other = Mean4(up[l], up[r], down[l], down[r]);
    UCHAR* p = out + 3 * x;
    p[0] = redRow ? other : own;
    p[1] = green;
    p[2] = redRow ? own : other;
  }
  for (LONG x = 1 - firstRedOrBlue; x < kWidth; x += 2) {
    const LONG l = left(x), r = right(x);
    const UCHAR across = Mean2(row[l], row[r]);
    const UCHAR along = Mean2(up[x], down[x]);
    UCHAR* p = out + 3 * x;
    p[0] = redRow ? along : across;
    p[1] = row[x];
    p[2] = redRow ? across : along;
  }
}

void BM_BilinearDemosaic(benchmark::State& state) {
  std::vector<UCHAR> mosaic = SceneMosaic();
  const ULONG stride = RgbRowBytes(kWidth, 24);
  std::vector<UCHAR> bitmap(RgbImageBytes(kWidth, kHeight, 24));
  for (auto _ : state) {
    for (LONG y = 0; y < kHeight; ++y) {
      const LONG up = y == 0 ? 1 : y - 1, down = y == kHeight - 1 ? kHeight - 2 : y + 1;
      BilinearRow(mosaic.data() + SIZE_T(up) * kWidth, mosaic.data() + SIZE_T(y) * kWidth,
                  mosaic.data() + SIZE_T(down) * kWidth, y, bitmap.data() + SIZE_T(kHeight - 1 - y) * stride);
    }
    benchmark::DoNotOptimize(bitmap.data());
  }
  SetPerPixel(state, kWidth, kHeight);
}
BENCHMARK(BM_BilinearDemosaic);

}  // namespace
