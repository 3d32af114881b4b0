// Conversion into every pixel format: on bitmaps whose pixels are known, at even and odd sizes, and on
// frames of every format the simulated camera sends, the YUV pictures checked against the RGB picture by
// the formulas the header gives.
#include <cstring>
#include <vector>

#include "capi_support.h"

namespace capi_test {
namespace {

// A top-down picture of R, G, B per pixel.
struct Rgb {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  // The pointer leads to three bytes, R, G, B. Neither coordinate is checked, so callers clip to
  // the picture first; at width 5, pixel (1, 2) starts at byte 3 * (2 * 5 + 1) = 33.
  const uint8_t* At(int x, int y) const { return &pixels[3 * (static_cast<size_t>(y) * width + x)]; }
};

// ---- The header's formulas ----

uint8_t Luma(const uint8_t* p) {
  // Black gives 16 and white 235: 220 * 255 + 128 = 56228, shifted to 219, plus 16. The sum is
  // therefore never outside a byte.
  return static_cast<uint8_t>(((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8) + 16);
}

// The rounded mean of the pixels in columns x0..x1 and rows y0..y1, then U and V of it.
void Chroma(const Rgb& rgb, int x0, int x1, int y0, int y1, uint8_t* u, uint8_t* v) {
  // Both ends of each range are inclusive, so a block clipped to one pixel still has a count of 1
  // and the division is defined.
  int sum[3] = {0, 0, 0}, count = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x, ++count)
      for (int c = 0; c < 3; ++c) sum[c] += rgb.At(x, y)[c];
  int mean[3];
  // Adding half the count rounds halves up: a sum of 10 over 4 pixels gives 3. The weighted sums
  // below can be negative, and their shift rounds down: pure red gives U = (-9562 >> 8) + 128 =
  // -38 + 128 = 90.
  for (int c = 0; c < 3; ++c) mean[c] = (sum[c] + count / 2) / count;
  *u = static_cast<uint8_t>(((-38 * mean[0] - 74 * mean[1] + 112 * mean[2] + 128) >> 8) + 128);
  *v = static_cast<uint8_t>(((112 * mean[0] - 94 * mean[1] - 18 * mean[2] + 128) >> 8) + 128);
}

std::vector<uint8_t> ExpectedI420(const Rgb& rgb) {
  // Halves round up so that an odd last column or row keeps its own chroma sample: 5x3 has 3x2
  // samples per plane, 15 + 2 * 6 = 27 bytes in all.
  const int cw = (rgb.width + 1) / 2, ch = (rgb.height + 1) / 2;
  std::vector<uint8_t> out(static_cast<size_t>(rgb.width) * rgb.height + 2 * cw * ch);
  for (int y = 0; y < rgb.height; ++y)
    for (int x = 0; x < rgb.width; ++x) out[y * rgb.width + x] = Luma(rgb.At(x, y));
  uint8_t* u = out.data() + rgb.width * rgb.height;
  uint8_t* v = u + cw * ch;
  // Each sample averages a 2x2 block, clipped at the right and bottom edges. At 5x3 the last
  // sample covers only the pixel in column 4, row 2.
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x)
      Chroma(rgb, 2 * x, std::min(2 * x + 1, rgb.width - 1), 2 * y, std::min(2 * y + 1, rgb.height - 1),
             &u[y * cw + x], &v[y * cw + x]);
  return out;
}

std::vector<uint8_t> ExpectedYuy2(const Rgb& rgb) {
  std::vector<uint8_t> out;
  for (int y = 0; y < rgb.height; ++y)
    for (int x = 0; x < rgb.width; x += 2) {
      // At an odd width the last pixel stands in for its missing neighbour: its luma is written
      // twice and the chroma comes from it alone. A row of 5 pixels thus takes 3 groups of 4
      // bytes.
      const int last = std::min(x + 1, rgb.width - 1);
      uint8_t u = 0, v = 0;
      // The same row is passed as both limits, since chroma here is shared across a pair of
      // columns but never between rows, unlike I420.
      Chroma(rgb, x, last, y, y, &u, &v);
      out.insert(out.end(), {Luma(rgb.At(x, y)), u, Luma(rgb.At(last, y)), v});
    }
  return out;
}

std::vector<uint8_t> Expected(const Rgb& rgb, orvcam_pixel_format format) {
  std::vector<uint8_t> out;
  // Only the three packed RGB formats append here; for the YUV formats the loop leaves the vector
  // empty and the result is built from the whole picture afterwards.
  for (size_t i = 0; i < rgb.pixels.size(); i += 3) {
    const uint8_t* p = &rgb.pixels[i];
    if (format == ORVCAM_PIXEL_RGB24) out.insert(out.end(), {p[0], p[1], p[2]});
    if (format == ORVCAM_PIXEL_BGR24) out.insert(out.end(), {p[2], p[1], p[0]});
    if (format == ORVCAM_PIXEL_RGBA) out.insert(out.end(), {p[0], p[1], p[2], 255});
  }
  if (format == ORVCAM_PIXEL_I420) return ExpectedI420(rgb);
  if (format == ORVCAM_PIXEL_YUY2) return ExpectedYuy2(rgb);
  return out;
}

// Both conversion tests walk this list. A format added here also needs a branch in Expected, which
// otherwise returns an empty picture.
constexpr orvcam_pixel_format kPixelFormats[] = {ORVCAM_PIXEL_RGB24, ORVCAM_PIXEL_BGR24, ORVCAM_PIXEL_RGBA,
                                                 ORVCAM_PIXEL_I420, ORVCAM_PIXEL_YUY2};

// ---- Bitmaps of known pixels ----

// A deterministic picture with every channel over its whole range.
Rgb Pattern(int32_t width, int32_t height) {
  Rgb rgb{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  // The fixed seed makes each run, and each failure, repeatable. The unsigned multiplication may
  // wrap, which is well defined.
  uint32_t state = 12345;
  for (uint8_t& value : rgb.pixels) {
    state = state * 1103515245 + 12345;
    // The byte is taken from bits 16 to 23 because the lowest bits of such a generator repeat
    // after very short periods.
    value = static_cast<uint8_t>(state >> 16);
  }
  return rgb;
}

// The picture as an RGB24 frame: B, G, R, rows padded to 4 bytes, bottom-up.
std::vector<uint8_t> Bitmap(const Rgb& rgb) {
  // Rounds up to a multiple of 4: width 5 needs 15 bytes and gets 16, while width 4 needs 12 and
  // gets no padding.
  const size_t rowBytes = (static_cast<size_t>(rgb.width) * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> bitmap(rowBytes * rgb.height, 0);
  for (int y = 0; y < rgb.height; ++y)
    for (int x = 0; x < rgb.width; ++x) {
      // Picture row 0 goes into the last stored row: at 5x3 it starts at byte 2 * 16 = 32.
      uint8_t* to = &bitmap[(rgb.height - 1 - y) * rowBytes + 3 * x];
      to[0] = rgb.At(x, y)[2];
      to[1] = rgb.At(x, y)[1];
      to[2] = rgb.At(x, y)[0];
    }
  return bitmap;
}

struct Size {
  int32_t width, height;
};

TEST(ConversionTest, KnownPixelsIntoEveryPixelFormatAtEvenAndOddSizes) {
  // The sizes cover rows with 0, 1, 2 and 3 bytes of padding, and chroma blocks cut short at the
  // right edge, the bottom edge and both.
  for (Size size : {Size{4, 2}, Size{5, 3}, Size{1, 1}, Size{7, 1}, Size{2, 5}}) {
    const Rgb rgb = Pattern(size.width, size.height);
    const std::vector<uint8_t> bitmap = Bitmap(rgb);
    for (orvcam_pixel_format format : kPixelFormats) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " format " +
                   std::to_string(format));
      const std::vector<uint8_t> expected = Expected(rgb, format);
      size_t bytes = 0;
      ASSERT_EQ(orvcam_picture_bytes(format, size.width, size.height, &bytes), ORVCAM_OK);
      EXPECT_EQ(bytes, expected.size());
      // The spare byte is included in the capacity passed on, so it stays 0xEE only if the
      // conversion goes by the picture's size and not by the room it is offered.
      std::vector<uint8_t> picture(bytes + 1, 0xEE);
      size_t written = 0;
      int32_t width = 0, height = 0;
      // No camera is given: a bitmap must convert from its format, size and bytes alone.
      ASSERT_EQ(orvcam_convert_buffer(nullptr, ORVCAM_FORMAT_RGB24, size.width, size.height, bitmap.data(),
                                      bitmap.size(), format, picture.data(), picture.size(), &written, &width,
                                      &height),
                ORVCAM_OK)
          << orvcam_last_error();
      EXPECT_EQ(written, expected.size());
      EXPECT_EQ(width, size.width);
      EXPECT_EQ(height, size.height);
      EXPECT_EQ(std::vector<uint8_t>(picture.begin(), picture.begin() + written), expected);
      EXPECT_EQ(picture.back(), 0xEE) << "nothing written past the picture";
    }
  }
}

TEST(ConversionTest, PictureSizesAndTheirLimits) {
  struct SizeCase {
    orvcam_pixel_format format;
    int32_t width, height;
    int expected;
    size_t bytes;
  };
  // The odd sizes pin the rounding: YUY2 at 5x3 takes 3 pairs * 4 bytes * 3 rows = 36, not 30.
  const SizeCase cases[] = {
      {ORVCAM_PIXEL_RGB24, 640, 480, ORVCAM_OK, 921600},
      {ORVCAM_PIXEL_RGBA, 3, 3, ORVCAM_OK, 36},
      {ORVCAM_PIXEL_I420, 5, 3, ORVCAM_OK, 15 + 2 * 6},
      {ORVCAM_PIXEL_YUY2, 5, 3, ORVCAM_OK, 36},
      {ORVCAM_PIXEL_YUY2, 0, 3, ORVCAM_ERROR_INVALID_ARGUMENT, 0},
      {ORVCAM_PIXEL_RGB24, -4, 4, ORVCAM_ERROR_INVALID_ARGUMENT, 0},
      {ORVCAM_PIXEL_RGB24, 65536, 1, ORVCAM_ERROR_INVALID_ARGUMENT, 0},
      // 7 lies within the enumeration's range in C++, and names no pixel format.
      {static_cast<orvcam_pixel_format>(7), 4, 4, ORVCAM_ERROR_INVALID_ARGUMENT, 0},
  };
  for (const SizeCase& each : cases) {
    size_t bytes = 0;
    EXPECT_EQ(orvcam_picture_bytes(each.format, each.width, each.height, &bytes), each.expected)
        << each.format << " " << each.width << "x" << each.height;
    // The size is compared only on success; a refused call is held to its status alone.
    if (each.expected == ORVCAM_OK) {
      EXPECT_EQ(bytes, each.bytes);
    }
  }
}

TEST(ConversionTest, SavedFramesThatCannotBeConvertedSayWhy) {
  // Five bytes are too few for any frame tried below. The calls also offer no output buffer, so
  // the statuses expected show that the input is judged before the missing room.
  const uint8_t shortFrame[5] = {12, 0, 0, 0, 4};
  size_t written = 0;
  int32_t width = 0, height = 0;
  EXPECT_EQ(orvcam_convert_buffer(nullptr, ORVCAM_FORMAT_OBYR, 0, 0, shortFrame, sizeof shortFrame,
                                  ORVCAM_PIXEL_RGB24, nullptr, 0, &written, &width, &height),
            ORVCAM_ERROR_BAD_FRAME);
  EXPECT_NE(std::strstr(orvcam_last_error(), "frame header"), nullptr) << orvcam_last_error();
  // Without a header to give the size, a width and height of 0 are an argument error, reported
  // ahead of the short data.
  EXPECT_EQ(orvcam_convert_buffer(nullptr, ORVCAM_FORMAT_YVYU, 0, 0, shortFrame, sizeof shortFrame,
                                  ORVCAM_PIXEL_RGB24, nullptr, 0, &written, &width, &height),
            ORVCAM_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(
      orvcam_convert_buffer(nullptr, ORVCAM_FOURCC('A', 'B', 'C', 'D'), 4, 4, shortFrame, sizeof shortFrame,
                            ORVCAM_PIXEL_RGB24, nullptr, 0, &written, &width, &height),
      ORVCAM_ERROR_INVALID_ARGUMENT);
  // With a valid size the same five bytes now become the reason, so the status changes to
  // BAD_FRAME.
  EXPECT_EQ(orvcam_convert_buffer(nullptr, ORVCAM_FORMAT_YVYU, 4, 4, shortFrame, sizeof shortFrame,
                                  ORVCAM_PIXEL_RGB24, nullptr, 0, &written, &width, &height),
            ORVCAM_ERROR_BAD_FRAME);
}

// ---- Frames of the camera ----

struct FrameCase {
  const char* source;
  const char* registry;
  uint32_t fourcc;
  int32_t width, height;
};

// The frame converted into RGB24, as a picture.
Rgb RgbOf(orvcam_camera* camera, const orvcam_frame* frame) {
  size_t bytes = 0;
  Rgb rgb;
  // A null buffer with no capacity asks for the size and succeeds; the second call then fills a
  // buffer of exactly that size. EXPECT is used because ASSERT cannot return from a function with
  // a result.
  EXPECT_EQ(
      orvcam_convert_frame(camera, frame, ORVCAM_PIXEL_RGB24, nullptr, 0, &bytes, &rgb.width, &rgb.height),
      ORVCAM_OK)
      << orvcam_last_error();
  rgb.pixels.resize(bytes);
  size_t written = 0;
  EXPECT_EQ(orvcam_convert_frame(camera, frame, ORVCAM_PIXEL_RGB24, rgb.pixels.data(), bytes, &written,
                                 &rgb.width, &rgb.height),
            ORVCAM_OK)
      << orvcam_last_error();
  EXPECT_EQ(written, bytes);
  return rgb;
}

// Every format of the camera: each pixel format of a frame agrees with its RGB picture, the saved frame
// converts as the delivered one, and a buffer one byte short is refused with the size it needs.
TEST(ConversionTest, FramesOfEveryFormatIntoEveryPixelFormat) {
  const FrameCase cases[] = {
      {"sim", nullptr, ORVCAM_FORMAT_OBYR, 160, 120},
      {"sim", nullptr, ORVCAM_FORMAT_TBYR, 320, 240},
      {"sim:preset=jpeg", nullptr, ORVCAM_FORMAT_OJPG, 160, 120},
      {"sim:preset=qxlite", nullptr, ORVCAM_FORMAT_LBYR, 176, 144},
      {"sim:preset=jpeg", nullptr, ORVCAM_FORMAT_YVYU, 176, 144},
      {"sim", "PropertySetsID=1", ORVCAM_FORMAT_RGB24, 160, 120},
  };
  // The camera lives inside the loop body, so each case closes its own before the next one opens.
  for (const FrameCase& each : cases) {
    SCOPED_TRACE(std::string(each.source) + " " + std::to_string(each.fourcc));
    orvcam_open_options options{sizeof options, each.registry, 0};
    Camera camera(each.source, &options);
    ASSERT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();
    StartPulling(camera, each.fourcc, each.width, each.height);
    const orvcam_frame* frame = nullptr;
    ASSERT_EQ(orvcam_read_frame(camera, kFrameWaitMs, &frame), ORVCAM_OK) << orvcam_last_error();
    // The reference is the library's own RGB24 output, so this test proves that the formats agree
    // with each other; that the colours themselves are right rests on the bitmap test.
    const Rgb rgb = RgbOf(camera, frame);
    // RgbOf cannot stop the test when it fails, so an empty picture is caught here, before the
    // size minus one below could wrap around.
    ASSERT_GT(rgb.width, 0);
    ASSERT_GT(rgb.height, 0);
    const uint8_t* data = nullptr;
    size_t frameBytes = 0;
    // The bytes belong to the frame and are not copied. No further read is made while they are in
    // use, since reads fill the same frame handle anew.
    ASSERT_EQ(orvcam_frame_data(frame, &data, &frameBytes), ORVCAM_OK);
    for (orvcam_pixel_format format : kPixelFormats) {
      SCOPED_TRACE(format);
      const std::vector<uint8_t> expected = Expected(rgb, format);
      std::vector<uint8_t> picture(expected.size());
      size_t written = 0;
      int32_t width = 0, height = 0;
      EXPECT_EQ(orvcam_convert_frame(camera, frame, format, picture.data(), picture.size() - 1, &written,
                                     &width, &height),
                ORVCAM_ERROR_BUFFER_TOO_SMALL);
      // On this refusal the count is the size needed, not the number of bytes stored.
      EXPECT_EQ(written, expected.size());
      ASSERT_EQ(orvcam_convert_frame(camera, frame, format, picture.data(), picture.size(), &written, &width,
                                     &height),
                ORVCAM_OK)
          << orvcam_last_error();
      EXPECT_EQ(picture, expected);
      std::vector<uint8_t> saved(expected.size());
      // The raw bytes are converted with the configured format and size instead of the frame
      // handle, and must give the same picture.
      ASSERT_EQ(orvcam_convert_buffer(camera, each.fourcc, each.width, each.height, data, frameBytes, format,
                                      saved.data(), saved.size(), &written, &width, &height),
                ORVCAM_OK)
          << orvcam_last_error();
      EXPECT_EQ(saved, expected);
    }
  }
}

}  // namespace
}  // namespace capi_test
