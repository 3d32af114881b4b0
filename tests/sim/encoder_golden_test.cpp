// The Tessel and QXLite encoders pinned byte for byte where the scene frames do not reach: the coarsest
// quantisers (step 64, and step 0 when 2^k leaves bits 6..0 empty), windows whose cell and pixel counts are
// odd, and noise, whose jumps of half the byte range call for the longest codes and so drive the decoder-fill
// model through its low states.
#include <gtest/gtest.h>

#include <vector>

#include "golden_frames.h"
#include "sim/chip.h"
#include "sim/frame_renderer.h"
#include "sim/qxlite_encoder.h"
#include "sim/tessel_encoder.h"

namespace sim {
namespace {

using simtest::Bayer;
using simtest::Fnv1a64;
using simtest::GoldenFrame;
using simtest::kProductId;
using simtest::kQXLiteRevision;
using simtest::kTesselRevision;

const GoldenFrame kGoldenFrames[] = {
    {"tessel 640x480 k=6", Bayer(640, 480, 6, kTesselRevision), 21, 35260, 0xF2C8A91015ABCBC7ull},
    {"tessel 640x480 k=7", Bayer(640, 480, 7, kTesselRevision), 22, 7240, 0xB8AC7B4D1011C614ull},
    {"tessel 162x122 k=1", Bayer(162, 122, 1, kTesselRevision), 24, 2706, 0x94339E919CEAA563ull},
    {"tessel 162x122 half k=1", Bayer(162, 122, 0x81, kTesselRevision), 25, 801, 0xBEAA6ED6FE0390C4ull},
    {"qxlite 640x480 k=6", Bayer(640, 480, 6, kQXLiteRevision), 26, 46762, 0x42293EA250D5DC79ull},
    {"qxlite 640x480 k=7", Bayer(640, 480, 7, kQXLiteRevision), 27, 9604, 0xD57F8FC4436521F5ull},
    {"qxlite 162x122 half k=1", Bayer(162, 122, 0x81, kQXLiteRevision), 28, 1022, 0xD4ED14B5DF92ED54ull},
    {"qxlite 163x121 k=3", Bayer(163, 121, 3, kQXLiteRevision), 29, 2816, 0x8FDD2B18B51AF5A6ull},
};

TEST(SimEncoderGolden, CoarseStepsAndOddWindowsGiveTheRecordedBytes) {
  simtest::ExpectRecordedBytes(kGoldenFrames);
}

// A mosaic of bytes from a fixed linear congruential sequence, with runs of a constant value so that long
// and short codes alternate.
std::vector<UCHAR> NoiseMosaic(ULONG width, ULONG height) {
  std::vector<UCHAR> mosaic(static_cast<size_t>(width) * height);
  ULONG state = 12345;
  for (size_t i = 0; i < mosaic.size(); ++i) {
    state = state * 1103515245u + 12345u;
    const UCHAR value = static_cast<UCHAR>(state >> 16);
    mosaic[i] = (state >> 28) < 4 && i > 0 ? mosaic[i - 1] : value;
  }
  return mosaic;
}

struct GoldenNoise {
  const char* name;
  bool tessel;
  ULONG compression;  // as the encoders take it: the step 2^k in bits 6..0, half size in bit 7
  size_t bytes;
  ULONGLONG hash;
};

const GoldenNoise kGoldenNoise[] = {
    {"tessel step 1", true, 1, 89468, 0x6B2288DF3E8B8FB4ull},
    {"tessel step 2", true, 2, 75670, 0x91C21D08CAF6E645ull},
    {"tessel step 16", true, 16, 38806, 0xEA3048D16BA12139ull},
    {"tessel half step 1", true, 0x81, 22430, 0x1EFC4EF3153BF719ull},
    {"tessel step 0", true, 0, 7240, 0xB8AC7B4D1011C614ull},
    {"qxlite step 1", false, 1, 118368, 0x7A09A16310483DD4ull},
    {"qxlite step 4", false, 4, 83486, 0xDF95DEC728A0CD63ull},
    {"qxlite step 64", false, 64, 26945, 0x4A6BE437A3F7E0DAull},
    {"qxlite half step 1", false, 0x81, 29670, 0x1AB3FE1FBD15724Full},
    {"qxlite step 0", false, 0, 9604, 0xD57F8FC4436521F5ull},
};

TEST(SimEncoderGolden, NoiseGivesTheRecordedBytes) {
  constexpr ULONG kWidth = 320, kHeight = 240;
  const std::vector<UCHAR> full = NoiseMosaic(kWidth, kHeight);
  const std::vector<UCHAR> half = NoiseMosaic(kWidth / 2, kHeight / 2);
  for (const GoldenNoise& golden : kGoldenNoise) {
    SCOPED_TRACE(golden.name);
    const UCHAR* mosaic = (golden.compression & 0x80) != 0 ? half.data() : full.data();
    const std::vector<UCHAR> frame =
        golden.tessel ? EncodeTessel(mosaic, kWidth, kHeight, static_cast<int>(golden.compression))
                      : EncodeQXLite(mosaic, kWidth, kHeight, static_cast<int>(golden.compression));
    EXPECT_EQ(frame.size(), golden.bytes);
    EXPECT_EQ(Fnv1a64(frame), golden.hash);
  }
}

}  // namespace
}  // namespace sim
