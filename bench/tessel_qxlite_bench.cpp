// Tessel and QXLite decode against libjpeg-turbo decoding a grayscale JPEG (quality 75) of the same
// mosaics. Each case holds 16 frames (the moving simulated scene, or photograph crops) coded at quantiser
// step 2, 8 or 32; every iteration decodes the next one. Every output is checked before timing (PSNR
// against the source mosaic) and the last one again after it (equal to the checked output of that frame).
// Counters: per_px = CPU time per mosaic pixel; psnr = the lowest over the frames, in dB.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "isp/clr_conv.h"
#include "libjpeg_reference.h"
#include "sim/qxlite_encoder.h"
#include "sim/tessel_encoder.h"
#include "source_mosaics.h"

namespace {

constexpr double kMinPsnr = 20.0;
constexpr ULONG kTesselPhase = 0, kQXLitePhase = 3;  // as the simulated chip sends them

using Decoder = LONG (*)(UCHAR*, LONG, ULONG, ULONG, UCHAR**, ULONG*, ULONG);
using Encoder = std::vector<UCHAR> (*)(const UCHAR*, ULONG, ULONG, int);

struct CodedCase {
  const std::vector<bench::Mosaic>* sources = nullptr;
  std::vector<std::vector<UCHAR>> frames;
  std::string label;
  std::string skip;
};

const std::vector<bench::Mosaic>& Sources(int photo, ULONG phase) {
  return photo ? bench::PhotoMosaics(phase) : bench::SceneMosaics(phase);
}

// `step` 0 codes the mosaics as grayscale JPEGs at quality 75.
CodedCase& CaseFor(Encoder encode, int photo, ULONG phase, int step) {
  static std::map<std::tuple<Encoder, int, ULONG, int>, std::unique_ptr<CodedCase>> cases;
  std::unique_ptr<CodedCase>& slot = cases[{encode, photo, phase, step}];
  if (slot) return *slot;
  slot = std::make_unique<CodedCase>();
  CodedCase& c = *slot;
  c.sources = &Sources(photo, phase);
  if (c.sources->empty()) {
    c.skip = bench::PhotoSkipReason();
    return c;
  }
  double bytes = 0;
  for (const bench::Mosaic& m : *c.sources) {
    c.frames.push_back(step == 0 ? bench::CompressGray(m, 75)
                                 : encode(m.pixels.data(), m.width, m.height, step));
    bytes += static_cast<double>(c.frames.back().size());
  }
  const std::string what =
      (photo ? "photo" : "scene") + std::string(step == 0 ? " q75" : " step " + std::to_string(step));
  c.label = bench::SizeLabel(what, bytes / static_cast<double>(c.frames.size()),
                             double(c.sources->front().width) * c.sources->front().height);
  return c;
}

// Times `decode(frame, out)` over the case's frames in turn, checking outputs as the file comment says.
template <typename Decode>
void RunCase(benchmark::State& state, const CodedCase& c, Decode decode) {
  if (!c.skip.empty()) {
    state.SkipWithError(c.skip.c_str());
    return;
  }
  const size_t frames = c.frames.size();
  const size_t pixels = c.sources->front().pixels.size();
  std::vector<std::vector<UCHAR>> checked(frames, std::vector<UCHAR>(pixels));
  double lowest = 99;
  for (size_t f = 0; f < frames; ++f) {
    if (!decode(f, checked[f].data())) {
      state.SkipWithError("decode failed");
      return;
    }
    const double psnr = bench::Psnr((*c.sources)[f].pixels.data(), checked[f].data(), pixels);
    lowest = psnr < lowest ? psnr : lowest;
  }
  if (lowest < kMinPsnr) {
    state.SkipWithError(("output differs from the source: PSNR " + std::to_string(lowest)).c_str());
    return;
  }
  std::vector<UCHAR> out(pixels);
  size_t f = 0;
  for (auto _ : state) {
    f = f + 1 == frames ? 0 : f + 1;
    if (!decode(f, out.data())) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::ClobberMemory();
  }
  if (out != checked[f]) {
    state.SkipWithError("timed output differs from the checked one");
    return;
  }
  state.SetLabel(c.label);
  state.counters["per_px"] =
      benchmark::Counter(static_cast<double>(pixels),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["psnr"] = lowest;
}

void DpcmCase(benchmark::State& state, Decoder decoder, Encoder encoder, ULONG phase) {
  const int step = static_cast<int>(state.range(1));
  CodedCase& c = CaseFor(encoder, static_cast<int>(state.range(0)), phase, step);
  RunCase(state, c, [&c, decoder, step](size_t f, UCHAR* out) {
    const bench::Mosaic& m = (*c.sources)[f];
    return decoder(c.frames[f].data(), step, m.width, m.height, &out, nullptr,
                   static_cast<ULONG>(c.frames[f].size())) == 0;
  });
  FreeTesselWorkBuffer();
}

void BM_TesselDecode(benchmark::State& state) {
  DpcmCase(state, Tessel_Bayer, sim::EncodeTessel, kTesselPhase);
}
void BM_QXLiteDecode(benchmark::State& state) {
  DpcmCase(state, QXLite_Bayer, sim::EncodeQXLite, kQXLitePhase);
}

// The grayscale reference on the mosaics of either decoder (argument 1: colour-filter phase).
void BM_LibjpegGray_q75(benchmark::State& state) {
  CodedCase& c = CaseFor(nullptr, static_cast<int>(state.range(0)), static_cast<ULONG>(state.range(1)), 0);
  std::vector<UCHAR> gray;
  RunCase(state, c, [&c, &gray](size_t f, UCHAR* out) {
    if (!bench::DecodeScanlines(c.frames[f], gray)) return false;
    std::copy(gray.begin(), gray.begin() + static_cast<long>((*c.sources)[f].pixels.size()), out);
    return true;
  });
}

void DpcmCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"photo", "step"});
  for (int photo : {0, 1})
    for (int step : {2, 8, 32}) b->Args({photo, step});
}

}  // namespace

BENCHMARK(BM_TesselDecode)->Apply(DpcmCases);
BENCHMARK(BM_QXLiteDecode)->Apply(DpcmCases);
BENCHMARK(BM_LibjpegGray_q75)
    ->ArgNames({"photo", "phase"})
    ->Args({0, 0})
    ->Args({0, 3})
    ->Args({1, 0})
    ->Args({1, 3});
