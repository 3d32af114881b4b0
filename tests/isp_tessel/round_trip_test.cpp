// Scene mosaics through the simulated camera's encoders and back through the driver's decoders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sim/qxlite_encoder.h"
#include "sim/scene.h"
#include "sim/tessel_encoder.h"
#include "tessel_fixture.h"

namespace {

struct RoundTripCase {
  ULONG width, height;  // effective image size
  int compression;
};

std::string Describe(const RoundTripCase& c) {
  return std::to_string(c.width) + "x" + std::to_string(c.height) + " cv " + std::to_string(c.compression);
}

ULONG MosaicSide(ULONG side, int compression) { return (compression & 0x80) ? side / 2 : side; }

std::vector<UCHAR> SceneMosaic(const RoundTripCase& c, ULONG phase) {
  const ULONG w = MosaicSide(c.width, c.compression), h = MosaicSide(c.height, c.compression);
  std::vector<UCHAR> mosaic(static_cast<size_t>(w) * h);
  sim::RenderMosaic(0, 0, 0, w, h, (c.compression & 0x80) ? 2 : 1, phase, mosaic.data());
  return mosaic;
}

// Decoded pixels stay within the step of what the encoder was given (exactly at step 1).
void ExpectWithinStep(int reconstructed, int original, int step, const std::string& where) {
  const int tolerance = step <= 1 ? 0 : step - 1;
  ASSERT_LE(std::abs(reconstructed - original), tolerance) << where;
}

const RoundTripCase kCases[] = {
    {640, 480, 2},    {640, 480, 8},  {640, 480, 32}, {640, 480, 1},    {94, 38, 4},
    {350, 286, 1},    {6, 2, 16},     {30, 10, 127},  {352, 288, 0x82}, {320, 240, 0x88},
    {176, 144, 0xA0}, {90, 70, 0x84}, {33, 17, 3},    {7, 5, 5},        {640, 480, 0x81},
};

class RoundTripTest : public TesselStateTest {};

TEST_F(RoundTripTest, TesselReproducesTheSceneWithinTheStep) {
  for (const RoundTripCase& c : kCases) {
    const std::vector<UCHAR> mosaic = SceneMosaic(c, 0);
    const std::vector<UCHAR> frame = sim::EncodeTessel(mosaic.data(), c.width, c.height, c.compression);
    const ULONG w = MosaicSide(c.width, c.compression), h = MosaicSide(c.height, c.compression);
    const bool half = (c.compression & 0x80) != 0;
    const ULONG perRow = half ? c.width / 4 : c.width / 2;
    const ULONG stride = 2 * perRow;
    const ULONG cells = c.width * c.height / (half ? 16 : 4);
    const ULONG rows = std::min(cells / perRow, h / 2);
    // The frame's exact length, so that the decoder's input limits are tested against it.
    DecodeResult r = DecodeInto(Tessel_Bayer, frame, c.compression, c.width, c.height,
                                static_cast<ULONG>(frame.size()), 4 * cells);
    ASSERT_EQ(r.status, 0) << Describe(c);
    ASSERT_EQ(r.length, rows * perRow) << Describe(c);
    const int step = c.compression & 0x7F;
    for (ULONG y = 0; y < 2 * rows; y += 2) {
      for (ULONG x = 0; x < stride; x += 2) {
        const UCHAR* in = &mosaic[y * w + x];
        const UCHAR* out = &r.mosaic[y * stride + x];
        const std::string where = Describe(c) + " at " + std::to_string(x) + "," + std::to_string(y);
        ExpectWithinStep(out[0], in[0], step, where);
        ExpectWithinStep(out[1], (in[1] + in[w] + 1) / 2, step, where);
        EXPECT_EQ(out[1], out[stride]) << where;
        ExpectWithinStep(out[stride + 1], in[w + 1], step, where);
      }
    }
    // The frame also fits the default limit of three bytes per cell, as the RGB path decodes it (tiny frames
    // cannot: the decoder's look-ahead and margin alone take more than their cells allow).
    if (step > 1 && cells >= 64) {
      EXPECT_EQ(DecodeInto(Tessel_Bayer, frame, c.compression, c.width, c.height, 0, 4 * cells).status, 0)
          << Describe(c);
    }
  }
}

TEST_F(RoundTripTest, QXLiteReproducesTheSceneWithinTheStep) {
  for (const RoundTripCase& c : kCases) {
    const std::vector<UCHAR> mosaic = SceneMosaic(c, 3);
    const std::vector<UCHAR> frame = sim::EncodeQXLite(mosaic.data(), c.width, c.height, c.compression);
    DecodeResult r = DecodeInto(QXLite_Bayer, frame, c.compression, c.width, c.height,
                                static_cast<ULONG>(frame.size()), mosaic.size());
    ASSERT_EQ(r.status, 0) << Describe(c);
    const int step = c.compression & 0x7F;
    for (size_t i = 0; i < mosaic.size(); ++i)
      ExpectWithinStep(r.mosaic[i], mosaic[i], step, Describe(c) + " at " + std::to_string(i));
    if (step > 1) {
      EXPECT_EQ(DecodeInto(QXLite_Bayer, frame, c.compression, c.width, c.height, 0, mosaic.size()).status, 0)
          << Describe(c);
    }
  }
}

// Differences of exactly 128 at step 1 need category 8 on every code; the encoder keeps to the codes the
// decoder's buffer can hold, so a few pixels miss by one and the stream stays decodable.
TEST_F(RoundTripTest, CategoryEightHeavyContentStaysDecodable) {
  const ULONG w = 64, h = 4;
  std::vector<UCHAR> mosaic(w * h);
  for (ULONG i = 0; i < mosaic.size(); ++i) mosaic[i] = ((i / 2) & 1) ? 128 : 0;
  for (int format = 0; format < 2; ++format) {
    const std::vector<UCHAR> frame =
        format == 0 ? sim::EncodeTessel(mosaic.data(), w, h, 1) : sim::EncodeQXLite(mosaic.data(), w, h, 1);
    DecodeResult r = DecodeInto(format == 0 ? Tessel_Bayer : QXLite_Bayer, frame, 1, w, h,
                                static_cast<ULONG>(frame.size()), w * h);
    ASSERT_EQ(r.status, 0) << format;
    int exact = 0;
    for (ULONG y = 0; y < h; ++y) {
      for (ULONG x = 0; x < w; ++x) {
        const bool green = format == 0 && ((x + y) & 1);
        const int want = green ? (mosaic[(y & ~1u) * w + (x | 1)] + mosaic[(y | 1) * w + (x & ~1u)] + 1) / 2
                               : mosaic[y * w + x];
        EXPECT_LE(std::abs(r.mosaic[y * w + x] - want), 1) << format << " " << x << "," << y;
        exact += r.mosaic[y * w + x] == want;
      }
    }
    EXPECT_GT(exact, static_cast<int>(w * h * 3 / 4)) << format;
  }
}

}  // namespace
