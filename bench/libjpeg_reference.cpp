// libjpeg-turbo encoders and decoder setups for the benchmarks. libjpeg reports errors through a
// longjmp out of its error handler; each entry here catches it and returns failure.
#include "libjpeg_reference.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// libjpeg after the driver headers: it defines TRUE and FALSE as macros.
#include <jpeglib.h>

namespace bench {
namespace {

// Turns sample arrays into in-memory JPEG streams and back, as interleaved scanlines or raw
// component planes. Each call owns one libjpeg object and one ErrorManager: InstallErrors joins
// them, then setjmp marks where a fatal error lands, to destroy the object and return empty or
// false. `pub` has to stay the first member, because ErrorExit casts libjpeg's pointer to it back
// to the whole struct. CompressPhasesAsCmyk splits each 2x2 cell over four components;
// DecodeRawPlanesFast followed by InterleavePlanes puts the cells together again.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return; the 1 makes setjmp yield non-zero, which
// selects the cleanup branch.
void ErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }
// Replaces the standard handler that prints and counts warnings, so data libjpeg merely warns
// about does not fail a decode.
void Silent(j_common_ptr, int) {}

void InstallErrors(jpeg_common_struct* info, ErrorManager& err) {
  // Fills in every handler, so the two overrides must come after it.
  info->err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = Silent;
}

// Compresses `rows` x `columns` samples of `components` each; `setup` adjusts the defaults.
template <typename Setup>
std::vector<UCHAR> Compress(const UCHAR* samples, ULONG columns, ULONG rows, int components,
                            J_COLOR_SPACE space, Setup setup) {
  jpeg_compress_struct c;
  ErrorManager err;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // Comes before jpeg_create_compress, which may already report an error and keeps only a few
  // fields such as `err` when it clears the struct.
  InstallErrors(reinterpret_cast<jpeg_common_struct*>(&c), err);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    free(out);
    return {};
  }
  jpeg_create_compress(&c);
  // With a null buffer and size 0 libjpeg allocates and grows the output itself, and the caller
  // has to free it.
  jpeg_mem_dest(&c, &out, &outSize);
  c.image_width = columns;
  c.image_height = rows;
  c.input_components = components;
  c.in_color_space = space;
  // Derives the defaults from in_color_space, which must therefore be set first; `setup` runs
  // afterwards so that its changes survive.
  jpeg_set_defaults(&c);
  setup(c);
  jpeg_start_compress(&c, TRUE);
  for (ULONG y = 0; y < rows; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(samples + SIZE_T{y} * columns * components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // `out` and `outSize` are final only once jpeg_finish_compress has flushed the stream.
  std::vector<UCHAR> jpeg(out, out + outSize);
  jpeg_destroy_compress(&c);
  free(out);
  return jpeg;
}

}  // namespace

std::vector<UCHAR> CompressGray(const Mosaic& mosaic, int quality) {
  return Compress(mosaic.pixels.data(), mosaic.width, mosaic.height, 1, JCS_GRAYSCALE,
                  [quality](jpeg_compress_struct& c) { jpeg_set_quality(&c, quality, TRUE); });
}

std::vector<UCHAR> CompressPhasesAsCmyk(const Mosaic& mosaic, int quality) {
  // An odd last column or row is dropped, since only whole 2x2 cells are split.
  const ULONG w = mosaic.width / 2, h = mosaic.height / 2;
  std::vector<UCHAR> cmyk(SIZE_T{w} * h * 4);
  // The high bit of p picks the row in the cell and the low bit the column: p = 2 at x = 3, y = 1
  // reads mosaic row 3, column 6.
  for (ULONG y = 0; y < h; ++y)
    for (ULONG x = 0; x < w; ++x)
      for (int p = 0; p < 4; ++p)
        cmyk[(SIZE_T{y} * w + x) * 4 + p] =
            mosaic.pixels[SIZE_T{2 * y + p / 2} * mosaic.width + 2 * x + p % 2];
  // By default libjpeg stores CMYK input as CMYK, without colour conversion, so each component
  // keeps the samples of one phase.
  return Compress(cmyk.data(), w, h, 4, JCS_CMYK, [quality](jpeg_compress_struct& c) {
    jpeg_set_quality(&c, quality, TRUE);
    for (int i = 0; i < 4; ++i) {
      c.comp_info[i].quant_tbl_no = 0;
      c.comp_info[i].dc_tbl_no = 0;
      c.comp_info[i].ac_tbl_no = 0;
    }
    JQUANT_TBL* table = c.quant_tbl_ptrs[0];
    // Follows jpeg_set_quality, which rewrites the table. The DC term of 8-bit samples spans -1024
    // to 1016: divided by 17 that is -60 to 60, a difference of at most 120, within the 127 of
    // category 7. A quantiser of 16 would allow -64 to 64, a difference of 128.
    if (table->quantval[0] < 17) table->quantval[0] = 17;
  });
}

std::vector<UCHAR> WithFrameSize(const std::vector<UCHAR>& jpeg, ULONG width, ULONG height) {
  // Starts behind the two SOI bytes and walks from marker to marker; the bound keeps every index
  // up to i + 8 inside the stream.
  for (size_t i = 2; i + 9 < jpeg.size();) {
    if (jpeg[i] != 0xFF) return {};
    const size_t length = (SIZE_T{jpeg[i + 2]} << 8) | jpeg[i + 3];
    if (jpeg[i + 1] == 0xC0) {
      std::vector<UCHAR> patched(jpeg);
      // Behind the marker, length and precision bytes come height, then width, both big-endian:
      // 640 is stored as 0x02, 0x80. Just the low 16 bits are kept, and the coded data stays as it
      // was.
      patched[i + 5] = static_cast<UCHAR>(height >> 8);
      patched[i + 6] = static_cast<UCHAR>(height);
      patched[i + 7] = static_cast<UCHAR>(width >> 8);
      patched[i + 8] = static_cast<UCHAR>(width);
      return patched;
    }
    // A segment's length counts its own two bytes but not the marker: length 16 at offset 2 leads
    // to offset 20.
    i += 2 + length;
  }
  return {};
}

bool DecodeScanlines(const std::vector<UCHAR>& jpeg, std::vector<UCHAR>& out) {
  jpeg_decompress_struct d;
  ErrorManager err;
  InstallErrors(reinterpret_cast<jpeg_common_struct*>(&d), err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), jpeg.size());
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  const size_t stride = SIZE_T{d.output_width} * d.output_components;
  // The buffer only grows, so a reused one may be longer than this image, with old bytes behind
  // it.
  if (out.size() < stride * d.output_height) out.resize(stride * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.data() + d.output_scanline * stride;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

bool DecodeRawPlanesFast(const std::vector<UCHAR>& jpeg, std::vector<UCHAR>& planes, ULONG& planeWidth,
                         ULONG& planeHeight) {
  jpeg_decompress_struct d;
  ErrorManager err;
  InstallErrors(reinterpret_cast<jpeg_common_struct*>(&d), err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), jpeg.size());
  jpeg_read_header(&d, TRUE);
  // Whole 8x8 blocks leave no padding at the plane edges, which lets the rows below point directly
  // into the planes. This exit does not pass through the error handler, so it destroys the object
  // itself.
  if (d.num_components != 4 || d.image_height % 8 != 0 || d.image_width % 8 != 0) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  // These go between the two calls: jpeg_read_header resets them to defaults and
  // jpeg_start_decompress acts on them.
  d.raw_data_out = TRUE;
  d.dct_method = JDCT_IFAST;
  d.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&d);
  planeWidth = d.image_width;
  planeHeight = d.image_height;
  const size_t planeBytes = SIZE_T{planeWidth} * planeHeight;
  if (planes.size() < 4 * planeBytes) planes.resize(4 * planeBytes);
  // Eight rows of every plane per call, written straight into the planes.
  JSAMPROW pointers[4][8];
  JSAMPARRAY groups[4];
  for (int p = 0; p < 4; ++p) groups[p] = pointers[p];
  while (d.output_scanline < d.output_height) {
    const ULONG y0 = d.output_scanline;
    for (int p = 0; p < 4; ++p)
      for (int r = 0; r < 8; ++r)
        pointers[p][r] = planes.data() + p * planeBytes + SIZE_T{y0 + r} * planeWidth;
    // A short read leaves rows outstanding, so jpeg_finish_decompress raises an error and the
    // function returns false.
    if (jpeg_read_raw_data(&d, groups, 8) != 8) break;
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

// Inverse of the split in CompressPhasesAsCmyk; `mosaic` needs room for 4 x planeWidth x
// planeHeight bytes.
void InterleavePlanes(const std::vector<UCHAR>& planes, ULONG planeWidth, ULONG planeHeight, UCHAR* mosaic) {
  const size_t planeBytes = SIZE_T{planeWidth} * planeHeight;
  for (int p = 0; p < 4; ++p)
    for (ULONG y = 0; y < planeHeight; ++y)
      for (ULONG x = 0; x < planeWidth; ++x)
        mosaic[SIZE_T{2 * y + p / 2} * 2 * planeWidth + 2 * x + p % 2] =
            planes[p * planeBytes + SIZE_T{y} * planeWidth + x];
}

}  // namespace bench
