// Tessel and QXLite decode speed on a 640 x 480 scene mosaic, with a grayscale libjpeg-turbo decode of the
// same mosaic beside them for reference. Counter "per_px": time per mosaic pixel.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "isp/clr_conv.h"
#include "sim/qxlite_encoder.h"
#include "sim/scene.h"
#include "sim/tessel_encoder.h"

// After the platform types: the library defines TRUE and FALSE as macros.
// clang-format off
#include <jpeglib.h>
// clang-format on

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

// The same Tessel mosaic as a one-component baseline JPEG at quality 75, decoded by libjpeg-turbo.
std::vector<UCHAR> GrayJpeg(const std::vector<UCHAR>& mosaic, int quality) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, 1);
  jpeg_start_compress(&c, 1);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<UCHAR*>(&mosaic[c.next_scanline * kWidth]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<UCHAR> jpeg(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return jpeg;
}

void BM_LibjpegGray_q75_TesselRef(benchmark::State& state) {
  const std::vector<UCHAR> jpeg = GrayJpeg(SceneMosaic(0), 75);
  std::vector<UCHAR> out(kWidth * kHeight);
  for (auto _ : state) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), jpeg.size());
    jpeg_read_header(&d, 1);
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = &out[d.output_scanline * kWidth];
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  ReportPerPixel(state, jpeg.size());
}
BENCHMARK(BM_LibjpegGray_q75_TesselRef);

}  // namespace
