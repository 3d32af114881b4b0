// Per-frame ISP work on a VGA mosaic: the two row mirrors and the colour-table build, each beside the
// plain byte-at-a-time form it replaces.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "isp/clr_conv.h"

namespace {

constexpr ULONG kWidth = 640, kHeight = 480;

std::vector<UCHAR> VgaMosaic() {
  std::vector<UCHAR> v(SIZE_T{kWidth} * kHeight);
  // Multiplying by the odd number 31 gives any 256 neighbouring pixels of a row distinct bytes,
  // and i / 640 adds the row number: pixel 0 is 0, and the first pixel of row 1 is 19840 + 1,
  // stored as 129. The literal 640 must follow kWidth.
  for (SIZE_T i = 0; i < v.size(); ++i) v[i] = static_cast<UCHAR>(i * 31 + i / 640);
  return v;
}

void BM_MirrorRowBytes(benchmark::State& state) {
  std::vector<UCHAR> mosaic = VgaMosaic();
  for (auto _ : state) {
    MirrorRowBytes(mosaic.data(), kWidth, kHeight);
    benchmark::DoNotOptimize(mosaic.data());
  }
  state.SetBytesProcessed(state.iterations() * mosaic.size());
}
BENCHMARK(BM_MirrorRowBytes);

void BM_MirrorRowBytesBytewise(benchmark::State& state) {
  std::vector<UCHAR> mosaic = VgaMosaic();
  for (auto _ : state) {
    for (ULONG r = 0; r < kHeight; ++r) {
      UCHAR* row = mosaic.data() + SIZE_T{r} * kWidth;
      // Stops at the middle, from bytes 0 and 639 to bytes 319 and 320; running on to kWidth would
      // swap every pair back. The swap is in place, so each second pass restores the mosaic and
      // the loop needs no fresh copy.
      for (ULONG i = 0; i < kWidth / 2; ++i) std::swap(row[i], row[kWidth - 1 - i]);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(state.iterations() * mosaic.size());
}
BENCHMARK(BM_MirrorRowBytesBytewise);

void BM_MirrorRowQuads(benchmark::State& state) {
  std::vector<UCHAR> mosaic = VgaMosaic();
  for (auto _ : state) {
    MirrorRowQuads(mosaic.data(), kWidth, kHeight);
    benchmark::DoNotOptimize(mosaic.data());
  }
  state.SetBytesProcessed(state.iterations() * mosaic.size());
}
BENCHMARK(BM_MirrorRowQuads);

void BM_BuildColorMatrixTables(benchmark::State& state) {
  // Runs once before the loop, so the time covers the table build alone.
  ResetImageProcessingState();
  for (auto _ : state) {
    BuildColorMatrixTables();
    benchmark::DoNotOptimize(a_mt_BtoB0);
  }
}
BENCHMARK(BM_BuildColorMatrixTables);

}  // namespace
