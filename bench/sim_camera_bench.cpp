// The simulated camera's frame rendering and encoding at 640x480, one benchmark per capture format; the
// `fps` counter is frames per second of one core.
#include <benchmark/benchmark.h>

#include <vector>

#include "sim/chip.h"
#include "sim/frame_renderer.h"

namespace {

// Times sim::RenderFrame for one 640x480 frame per iteration. The benchmark argument is an index
// into kSimFormats, whose row supplies the label, video format, compression and revision; the
// other settings are the same for every case. The encoder table is built once, ahead of the timed
// loop.
constexpr USHORT kProductId = 0x2201;

struct SimFormat {
  const char* name;
  USHORT videoFormat;
  UCHAR compression;
  USHORT revision;
};

// Bayer with compression 1 occurs three times, told apart by the revision alone. Row order fixes
// the benchmark arguments.
const SimFormat kSimFormats[] = {
    {"raw_bayer", sim::kVideoFormatBayer, 0, 0x0A11},
    {"yvyu", sim::kVideoFormatYuv422, 0, 0x0A11},
    {"tessel_k1", sim::kVideoFormatBayer, 1, 0x0A11},
    {"tessel_half_k1", sim::kVideoFormatBayer, 0x81, 0x0A11},
    {"jpeg_bayer_k1", sim::kVideoFormatBayer, 1, 0x0A12},
    {"jpeg_bayer_k4", sim::kVideoFormatBayer, 4, 0x0A12},
    {"qxlite_k1", sim::kVideoFormatBayer, 1, 0x0B43},
    {"qxlite_half_k1", sim::kVideoFormatBayer, 0x81, 0x0B43},
};

void BM_SimFrame640x480(benchmark::State& state) {
  const SimFormat& format = kSimFormats[state.range(0)];
  state.SetLabel(format.name);
  const sim::FrameSettings settings{format.videoFormat, 640,       480, format.compression, 0, 0,
                                    format.revision,    kProductId};
  const sim::FrameEncoderTable encoders = sim::BuiltInFrameEncoders();
  ULONG frameNumber = 0;
  for (auto _ : state) {
    // The number advances each iteration, so successive frames are rendered; releasing the
    // returned vector is timed too.
    std::vector<UCHAR> frame = sim::RenderFrame(settings, frameNumber++, encoders);
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// The upper bound is inclusive: eight rows give arguments 0 to 7, and an added row is picked up.
BENCHMARK(BM_SimFrame640x480)->DenseRange(0, sizeof kSimFormats / sizeof kSimFormats[0] - 1);

}  // namespace
