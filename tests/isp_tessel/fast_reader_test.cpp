// The decoders with their fast code reader against the one-code-at-a-time decoders they replaced
// (reference_decoders.h): frames wide enough for the fast reader, from the simulated encoders and from
// random code streams with long codes, runs of category-8 codes, invalid codes, cut and padded ends.
// Status, decoded length and every output byte (also those left alone after a failure) must be equal.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reference_decoders.h"
#include "sim/qxlite_encoder.h"
#include "sim/scene.h"
#include "sim/tessel_encoder.h"
#include "tessel_fixture.h"

namespace {

// Random codes, mostly short, now and then long ones, a stray bit or an invalid code; with `drain` also
// category-8 codes and runs of them that drain the 32-bit buffer (the fast reader hands those over).
std::string RandomCodes(std::mt19937& random, size_t codes, int invalidPerMille, bool drain) {
  std::string bits;
  for (size_t i = 0; i < codes; ++i) {
    const ULONG r = random() % 1000;
    int k = r < 600 ? static_cast<int>(random() % 4) : r < 950 || !drain ? static_cast<int>(random() % 8) : 8;
    if (static_cast<int>(random() % 1000) < invalidPerMille) k = 9;
    if (drain && random() % 400 == 0)
      for (int run = 10 + static_cast<int>(random() % 12); run > 0; --run)
        bits +=
            "11111111"
            "0"
            "10101010";
    bits += std::string(static_cast<size_t>(k), '1');
    if (k < 9) bits += '0';
    for (int j = 0; j < k && k < 9; ++j) bits += (random() & 1) ? '1' : '0';
    if (random() % 300 == 0) bits += '1';
  }
  return bits;
}

struct Pair {
  DecoderFn decoder;
  DecoderFn reference;
};

// Decodes `frame` with both, from the same table state, into buffers filled alike; compares everything.
void ExpectSame(const Pair& p, const std::vector<UCHAR>& frame, LONG ratio, ULONG width, ULONG height,
                ULONG givenLength, const std::string& what) {
  const size_t bytes = static_cast<size_t>(width) * height;
  DecodeResult expected = DecodeInto(p.reference, frame, ratio, width, height, givenLength, bytes);
  DecodeResult actual = DecodeInto(p.decoder, frame, ratio, width, height, givenLength, bytes);
  ASSERT_EQ(actual.status, expected.status) << what;
  ASSERT_EQ(actual.length, expected.length) << what;
  ASSERT_EQ(actual.mosaic, expected.mosaic) << what;
}

class FastReaderTest : public TesselStateTest {};

TEST_F(FastReaderTest, SceneFramesDecodeAsBeforeAtEveryStepAndSize) {
  const Pair tessel{Tessel_Bayer, ReferenceTessel_Bayer}, qxlite{QXLite_Bayer, ReferenceQXLite_Bayer};
  for (ULONG width : {640u, 322u, 130u})
    for (int ratio : {1, 2, 8, 32, 0x82}) {
      const ULONG height = width * 3 / 4;
      const bool half = (ratio & 0x80) != 0;
      const ULONG mw = half ? width / 2 : width, mh = half ? height / 2 : height;
      std::vector<UCHAR> mosaic(mw * mh);
      sim::RenderMosaic(3, 0, 0, mw, mh, 1, 0, mosaic.data());
      const std::string what = std::to_string(width) + " ratio " + std::to_string(ratio);
      ExpectSame(tessel, sim::EncodeTessel(mosaic.data(), width, height, ratio), ratio, width, height, 0,
                 what);
      sim::RenderMosaic(3, 0, 0, mw, mh, 1, 3, mosaic.data());
      ExpectSame(qxlite, sim::EncodeQXLite(mosaic.data(), width, height, ratio), ratio, width, height, 0,
                 what);
    }
}

TEST_F(FastReaderTest, RandomQXLiteStreamsDecodeAsBefore) {
  std::mt19937 random(2024);
  const Pair qxlite{QXLite_Bayer, ReferenceQXLite_Bayer};
  for (int round = 0; round < 400; ++round) {
    const ULONG width = 64 + random() % 400, height = 1 + random() % 5;
    const int step = 1 + static_cast<int>(random() % 40);
    if (round % 5 == 0) BuildTesselTables(static_cast<LONG>(random() % 30));  // tables of another step
    BitString bits;
    bits.Put(RandomCodes(random, width * height + random() % 8, round % 3 == 0 ? 2 : 0, round % 2 == 0));
    std::vector<UCHAR> frame = bits.Bytes();
    frame.resize(frame.size() + random() % 40, static_cast<UCHAR>(random()));
    if (round % 4 == 0) frame.resize(frame.size() * (50 + random() % 50) / 100);
    const ULONG given = round % 6 == 0 ? static_cast<ULONG>(random() % (frame.size() + 64)) : 0;
    ExpectSame(qxlite, frame, step, width, height, given, "round " + std::to_string(round));
  }
}

// Frames of many fast stretches (thousands of codes each, across rows of odd and even widths), with
// category-8 codes and invalid ones deep inside: the codes before them are kept, the exact reader goes on.
TEST_F(FastReaderTest, LongQXLiteStreamsDecodeAsBeforeAcrossStretches) {
  std::mt19937 random(515);
  const Pair qxlite{QXLite_Bayer, ReferenceQXLite_Bayer};
  for (int round = 0; round < 24; ++round) {
    const ULONG width = 301 + random() % 400, height = 20 + random() % 30;
    BitString bits;
    bits.Put(RandomCodes(random, width * height + random() % 8, round % 4 == 0 ? 1 : 0, round % 2 == 0));
    std::vector<UCHAR> frame = bits.Bytes();
    frame.resize(frame.size() + random() % 40, static_cast<UCHAR>(random()));
    if (round % 3 == 0) frame.resize(frame.size() * (70 + random() % 30) / 100);
    const ULONG given = round % 5 == 0 ? static_cast<ULONG>(random() % (frame.size() + 64)) : 0;
    ExpectSame(qxlite, frame, 1 + static_cast<int>(random() % 40), width, height, given,
               "round " + std::to_string(round));
  }
}

TEST_F(FastReaderTest, RandomTesselFramesDecodeAsBefore) {
  std::mt19937 random(77);
  const Pair tessel{Tessel_Bayer, ReferenceTessel_Bayer};
  for (int round = 0; round < 400; ++round) {
    const ULONG width = 2 * (32 + random() % 200), height = 2 * (1 + random() % 6);
    const int step = 1 + static_cast<int>(random() % 40);
    if (round % 5 == 0) BuildTesselTables(static_cast<LONG>(random() % 30));
    TesselFrame frame;
    const int segments = 1 + static_cast<int>(random() % 4);
    for (int s = 0; s < segments; ++s) {
      std::string codes = RandomCodes(random, 200 + random() % 2500, round % 3 == 0 ? 1 : 0, round % 2 == 0);
      if (codes.size() > 8192) codes.resize(8192);
      const int declared =
          round % 7 == 0 ? static_cast<int>(random() % 8192) : static_cast<int>(codes.size());
      if (random() % 10 == 0) frame.Filler();
      frame.Segment(s + 1 == segments ? TesselFrame::kLast : TesselFrame::kMore, codes, declared);
    }
    frame.Pad(random() % 64);
    std::vector<UCHAR> bytes = frame.Bytes();
    if (round % 4 == 0) bytes.resize(bytes.size() * (50 + random() % 50) / 100);
    const ULONG given = round % 6 == 0 ? static_cast<ULONG>(random() % (bytes.size() + 64)) : 0;
    ExpectSame(tessel, bytes, step, width, height, given, "round " + std::to_string(round));
  }
}

}  // namespace
