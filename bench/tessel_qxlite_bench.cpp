// Tessel and QXLite decode speed on a 640 x 480 scene mosaic. Counter "per_px": time per mosaic pixel.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "isp/clr_conv.h"
#include "sim/qxlite_encoder.h"
#include "sim/scene.h"
#include "sim/tessel_encoder.h"

namespace {

constexpr ULONG kWidth = 640, kHeight = 480;
constexpr double kPixels = double(kWidth) * kHeight;

std::vector<UCHAR> SceneMosaic(ULONG phase) {
  std::vector<UCHAR> mosaic(kWidth * kHeight);
  sim::RenderMosaic(0, 0, 0, kWidth, kHeight, 1, phase, mosaic.data());
  return mosaic;
}

void ReportPerPixel(benchmark::State& state, size_t frameBytes) {
  state.counters["per_px"] = benchmark::Counter(
      kPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["frame_bytes"] = static_cast<double>(frameBytes);
}

using Decoder = LONG (*)(UCHAR*, LONG, ULONG, ULONG, UCHAR**, ULONG*, ULONG);
using Encoder = std::vector<UCHAR> (*)(const UCHAR*, ULONG, ULONG, int);

void DecodeLoop(benchmark::State& state, Decoder decode, Encoder encode, ULONG phase) {
  const int ratio = static_cast<int>(state.range(0));
  const std::vector<UCHAR> mosaic = SceneMosaic(phase);
  std::vector<UCHAR> frame = encode(mosaic.data(), kWidth, kHeight, ratio);
  for (auto _ : state) {
    UCHAR* out = nullptr;  // the work buffer, as the RGB path decodes
    const LONG status =
        decode(frame.data(), ratio, kWidth, kHeight, &out, nullptr, static_cast<ULONG>(frame.size()));
    if (status != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  ReportPerPixel(state, frame.size());
  FreeTesselWorkBuffer();
}

void BM_TesselDecode(benchmark::State& state) { DecodeLoop(state, Tessel_Bayer, sim::EncodeTessel, 0); }
void BM_QXLiteDecode(benchmark::State& state) { DecodeLoop(state, QXLite_Bayer, sim::EncodeQXLite, 3); }
BENCHMARK(BM_TesselDecode)->Arg(2)->Arg(8)->Arg(32);
BENCHMARK(BM_QXLiteDecode)->Arg(2)->Arg(8)->Arg(32);

// The libjpeg-turbo reference for these decoders is BM_LibjpegGray_q75 (a grayscale JPEG of the same
// mosaic at quality 75), in the same binary.

}  // namespace
