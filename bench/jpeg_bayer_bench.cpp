// JPEG-Bayer decode against libjpeg-turbo decoding the very same entropy-coded bytes. Each case holds 16
// frames (the moving simulated scene at quantiser scales 2^k, or photograph crops coded by libjpeg's CMYK
// encoder at a quality) and every iteration decodes the next one. libjpeg-turbo is given the frame with
// only the SOF0 size changed to the size of one phase plane, in two setups: the one doing our decoder's
// work (component planes through jpeg_read_raw_data, the fast integer transform) and its default one
// (accurate transform, interleaved CMYK scanlines). Every output is checked before timing (PSNR against
// the source mosaic) and the last one again after it (equal to the checked output of that frame).
// Counters: per_px = CPU time per mosaic pixel; psnr = the lowest over the frames, in dB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "isp/clr_conv.h"
#include "libjpeg_reference.h"
#include "sim/jpeg_bayer_encoder.h"
#include "source_mosaics.h"

namespace {

constexpr double kMinPsnr = 20.0;  // every decoder here stays well above it on these frames

// One case: the frames both sides decode and what they came from.
struct JpegCase {
  std::vector<const bench::Mosaic*> sources;
  std::vector<std::vector<UCHAR>> ours;     // SOF0 with the mosaic's size
  std::vector<std::vector<UCHAR>> libjpeg;  // the same bytes, SOF0 with the plane size
  std::string label;
  std::string skip;  // why the case cannot run
};

// Source 0: scene frames coded by the simulated chip at compression value `level`; source 1: photograph
// crops coded by libjpeg at quality `level`.
JpegCase& CaseFor(int source, int level) {
  static std::map<std::pair<int, int>, std::unique_ptr<JpegCase>> cases;
  std::unique_ptr<JpegCase>& slot = cases[{source, level}];
  if (slot) return *slot;
  slot = std::make_unique<JpegCase>();
  JpegCase& c = *slot;
  const std::vector<bench::Mosaic>& mosaics = source == 0 ? bench::SceneMosaics(3) : bench::PhotoMosaics(3);
  if (mosaics.empty()) {
    c.skip = bench::PhotoSkipReason();
    return c;
  }
  double bytes = 0;
  for (const bench::Mosaic& m : mosaics) {
    std::vector<UCHAR> ours, theirs;
    if (source == 0) {
      ours = sim::EncodeJpegBayer(m.pixels.data(), m.width, m.height, level);
      theirs = bench::WithFrameSize(ours, m.width / 2, m.height / 2);
    } else {
      theirs = bench::CompressPhasesAsCmyk(m, level);
      ours = bench::WithFrameSize(theirs, m.width, m.height);
    }
    if (ours.empty() || theirs.empty()) {
      c.skip = "frame could not be made";
      return c;
    }
    bytes += static_cast<double>(ours.size());
    c.sources.push_back(&m);
    c.ours.push_back(std::move(ours));
    c.libjpeg.push_back(std::move(theirs));
  }
  const double pixels = double(mosaics[0].width) * mosaics[0].height;
  c.label =
      bench::SizeLabel(source == 0 ? "scene k=" + std::to_string(level) : "photo q" + std::to_string(level),
                       bytes / static_cast<double>(mosaics.size()), pixels);
  return c;
}

// Times `decode(frame)` over the case's frames in turn. `collect(frame, mosaic)` turns the output of the
// last decode into a mosaic, outside the timing: each frame's is checked against its source before the
// timing, and the last timed one must equal the checked one of its frame.
template <typename Decode, typename Collect>
void RunCase(benchmark::State& state, const JpegCase& c, Decode decode, Collect collect) {
  if (!c.skip.empty()) {
    state.SkipWithError(c.skip.c_str());
    return;
  }
  const size_t frames = c.sources.size();
  const size_t pixels = c.sources[0]->pixels.size();
  std::vector<std::vector<UCHAR>> checked(frames);
  double lowest = 99;
  for (size_t f = 0; f < frames; ++f) {
    checked[f].assign(pixels, 0);
    if (!decode(f)) {
      state.SkipWithError("decode failed");
      return;
    }
    collect(f, checked[f].data());
    const double psnr = bench::Psnr(c.sources[f]->pixels.data(), checked[f].data(), pixels);
    lowest = psnr < lowest ? psnr : lowest;
  }
  if (lowest < kMinPsnr) {
    state.SkipWithError(("output differs from the source: PSNR " + std::to_string(lowest)).c_str());
    return;
  }
  size_t f = 0;
  for (auto _ : state) {
    f = f + 1 == frames ? 0 : f + 1;
    if (!decode(f)) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::ClobberMemory();
  }
  std::vector<UCHAR> last(pixels);
  collect(f, last.data());
  if (last != checked[f]) {
    state.SkipWithError("timed output differs from the checked one");
    return;
  }
  state.SetLabel(c.label);
  state.counters["per_px"] =
      benchmark::Counter(static_cast<double>(pixels),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["psnr"] = lowest;
}

JpegCase& CaseOf(const benchmark::State& state) {
  return CaseFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}

void BM_OrvJpegBayer(benchmark::State& state) {
  JpegCase& c = CaseOf(state);
  std::vector<UCHAR> bayer(c.sources.empty() ? 0 : c.sources[0]->pixels.size());
  RunCase(
      state, c,
      [&c, &bayer](size_t f) {
        const bench::Mosaic& m = *c.sources[f];
        UCHAR* out = bayer.data();
        return OrvJPEG_Bayer(c.ours[f].data(), m.width, m.height, &out,
                             static_cast<ULONG>(c.ours[f].size())) == 0;
      },
      [&bayer](size_t, UCHAR* mosaic) { std::copy(bayer.begin(), bayer.end(), mosaic); });
  FreeJPEGWorkBuffer();
}

void BM_LibjpegRawPlanesIfast(benchmark::State& state) {
  JpegCase& c = CaseOf(state);
  std::vector<UCHAR> planes;
  ULONG w = 0, h = 0;
  RunCase(
      state, c, [&](size_t f) { return bench::DecodeRawPlanesFast(c.libjpeg[f], planes, w, h); },
      [&](size_t, UCHAR* mosaic) { bench::InterleavePlanes(planes, w, h, mosaic); });
}

void BM_LibjpegCmykScanlines(benchmark::State& state) {
  JpegCase& c = CaseOf(state);
  std::vector<UCHAR> cmyk;
  RunCase(
      state, c, [&](size_t f) { return bench::DecodeScanlines(c.libjpeg[f], cmyk); },
      [&](size_t f, UCHAR* mosaic) {
        const bench::Mosaic& m = *c.sources[f];
        for (ULONG y = 0; y < m.height / 2; ++y)
          for (ULONG x = 0; x < m.width / 2; ++x)
            for (int p = 0; p < 4; ++p)
              mosaic[SIZE_T{2 * y + p / 2} * m.width + 2 * x + p % 2] =
                  cmyk[(SIZE_T{y} * (m.width / 2) + x) * 4 + p];
      });
}

void JpegCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"photo", "level"});
  for (int k : {1, 3, 5}) b->Args({0, k});
  for (int q : {50, 75, 90}) b->Args({1, q});
}

}  // namespace

BENCHMARK(BM_OrvJpegBayer)->Apply(JpegCases);
BENCHMARK(BM_LibjpegRawPlanesIfast)->Apply(JpegCases);
BENCHMARK(BM_LibjpegCmykScanlines)->Apply(JpegCases);
