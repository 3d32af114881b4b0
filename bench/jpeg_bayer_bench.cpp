// JPEG-Bayer decode against libjpeg-turbo on the same 640x480 scene mosaic: the decoder on the chip's
// frame, libjpeg-turbo on the same scan as a 4-component baseline JPEG (CMYK, one block per component per
// MCU, the same quantisation tables and standard Huffman tables), and libjpeg-turbo on a grayscale JPEG
// of the mosaic at quality 75. Counter per_px: CPU time per mosaic pixel (shown as e.g. 1.2n = 1.2 ns).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "isp/clr_conv.h"
#include "sim/jpeg_bayer_encoder.h"
#include "sim/scene.h"

// libjpeg after the driver headers: it defines TRUE and FALSE as macros.
#include <jpeglib.h>

namespace {

constexpr ULONG kWidth = 640, kHeight = 480;

const std::vector<UCHAR>& Mosaic() {
  static const std::vector<UCHAR> mosaic = [] {
    std::vector<UCHAR> m(kWidth * kHeight);
    sim::RenderMosaic(0, 0, 0, kWidth, kHeight, 1, 3, m.data());
    return m;
  }();
  return mosaic;
}

void SetPerPixel(benchmark::State& state, size_t compressedBytes) {
  state.counters["per_px"] = benchmark::Counter(
      kWidth * kHeight, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["bytes"] = static_cast<double>(compressedBytes);
}

// Compresses `rows` of `components` samples each with libjpeg's defaults for the colour space; for CMYK
// the quantisation tables are those of the JPEG-Bayer frame (red/blue on table 1, green on table 0).
std::vector<UCHAR> LibjpegCompress(const std::vector<UCHAR>& pixels, ULONG width, ULONG height,
                                   int components, J_COLOR_SPACE space, int quality, int compressionValue) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&c, &out, &outSize);
  c.image_width = width;
  c.image_height = height;
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  if (space == JCS_CMYK) {
    UCHAR tables[2][64];
    sim::JpegBayerQuantTables(compressionValue, tables);
    for (int t = 0; t < 2; ++t) {
      unsigned int basic[64];
      for (int i = 0; i < 64; ++i) basic[i] = tables[t][i];
      jpeg_add_quant_table(&c, t, basic, 100, TRUE);
    }
    c.comp_info[0].quant_tbl_no = 1;
    c.comp_info[3].quant_tbl_no = 1;
  } else {
    jpeg_set_quality(&c, quality, TRUE);
  }
  jpeg_start_compress(&c, TRUE);
  for (ULONG y = 0; y < height; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + y * width * components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<UCHAR> jpeg(out, out + outSize);
  jpeg_destroy_compress(&c);
  free(out);
  return jpeg;
}

void LibjpegDecode(const std::vector<UCHAR>& jpeg, std::vector<UCHAR>& out) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), jpeg.size());
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  const size_t stride = d.output_width * d.output_components;
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.data() + d.output_scanline * stride;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}

void BM_OrvJpegBayer(benchmark::State& state) {
  const int value = static_cast<int>(state.range(0));
  std::vector<UCHAR> frame = sim::EncodeJpegBayer(Mosaic().data(), kWidth, kHeight, value);
  for (auto _ : state) {
    UCHAR* out = nullptr;
    LONG rc = OrvJPEG_Bayer(frame.data(), kWidth, kHeight, &out, static_cast<ULONG>(frame.size()));
    if (rc != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel("ratio " + std::to_string(1 << value));
  SetPerPixel(state, frame.size());
  FreeJPEGWorkBuffer();
}

void BM_LibjpegCmyk(benchmark::State& state) {
  const int value = static_cast<int>(state.range(0));
  // The four mosaic phases as the four components of a half-size image.
  std::vector<UCHAR> cmyk(kWidth * kHeight);
  const std::vector<UCHAR>& m = Mosaic();
  for (ULONG y = 0; y < kHeight / 2; ++y)
    for (ULONG x = 0; x < kWidth / 2; ++x)
      for (int p = 0; p < 4; ++p)
        cmyk[(y * kWidth / 2 + x) * 4 + p] = m[(2 * y + p / 2) * kWidth + 2 * x + p % 2];
  const std::vector<UCHAR> jpeg = LibjpegCompress(cmyk, kWidth / 2, kHeight / 2, 4, JCS_CMYK, 0, value);
  std::vector<UCHAR> out(kWidth * kHeight);
  for (auto _ : state) LibjpegDecode(jpeg, out);
  state.SetLabel("ratio " + std::to_string(1 << value));
  SetPerPixel(state, jpeg.size());
}

void BM_LibjpegGray_q75(benchmark::State& state) {
  const std::vector<UCHAR> jpeg = LibjpegCompress(Mosaic(), kWidth, kHeight, 1, JCS_GRAYSCALE, 75, 0);
  std::vector<UCHAR> out(kWidth * kHeight);
  for (auto _ : state) LibjpegDecode(jpeg, out);
  SetPerPixel(state, jpeg.size());
}

}  // namespace

BENCHMARK(BM_OrvJpegBayer)->Arg(1)->Arg(3)->Arg(5);
BENCHMARK(BM_LibjpegCmyk)->Arg(1)->Arg(3)->Arg(5);
BENCHMARK(BM_LibjpegGray_q75);
