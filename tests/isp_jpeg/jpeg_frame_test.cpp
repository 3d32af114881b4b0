// JPEG-Bayer frames end to end: the simulated chip's encoder through OrvJPEG_Bayer at several sizes and
// ratios, the raw-tagged form, state kept across frames, and bad input of every kind.
#include <cstring>
#include <random>

#include "jpeg_test_support.h"

namespace {

using jpeg_test::BitWriter;
using jpeg_test::DecodeExact;
using jpeg_test::SceneMosaic;
using Bytes = std::vector<UCHAR>;

class JpegFrameTest : public jpeg_test::JpegBayerTest {
 protected:
  // Mean and largest absolute difference between the scene and the decoded mosaic (rounded stride).
  static void Compare(const Bytes& scene, const Bytes& decoded, ULONG width, ULONG height, double* mean,
                      int* worst) {
    const ULONG stride = (width + 15) & ~15u;
    double sum = 0;
    *worst = 0;
    for (ULONG y = 0; y < height; ++y)
      for (ULONG x = 0; x < width; ++x) {
        const int d = std::abs(scene[y * width + x] - decoded[y * stride + x]);
        sum += d;
        *worst = std::max(*worst, d);
      }
    *mean = sum / (width * height);
  }

  // Reference mosaic of a good frame, decoded by a decoder fresh from load.
  Bytes Reference(const Bytes& frame, ULONG width, ULONG height) {
    Bytes mosaic;
    ResetJPEGBayerState();
    EXPECT_EQ(DecodeExact(frame, width, height, &mosaic), 0);
    return mosaic;
  }

  // After bad input the next good frame must still decode exactly as it does from a fresh decoder.
  void ExpectNextGoodFrameDecodes(const Bytes& good, const Bytes& reference, ULONG width, ULONG height) {
    Bytes mosaic;
    ASSERT_EQ(DecodeExact(good, width, height, &mosaic), 0);
    EXPECT_EQ(mosaic, reference);
  }

  // Index of the first entropy-coded byte of an encoder frame.
  static size_t ScanStart(const Bytes& frame) {
    for (size_t i = 2; i + 3 < frame.size();) {
      const size_t length = (frame[i + 2] << 8) | frame[i + 3];
      if (frame[i + 1] == 0xDA) return i + 2 + length;
      i += 2 + length;
    }
    return 0;
  }
};

TEST_F(JpegFrameTest, RoundTripReproducesTheSceneWithinQuantisation) {
  struct Case {
    ULONG width, height;
    int value;  // compression value: ratio 2^value
    double maxMean;
    int maxWorst;
  } cases[] = {
      {640, 480, 1, 1.5, 24}, {640, 480, 3, 3.0, 90}, {640, 480, 5, 7.0, 140},
      {352, 288, 3, 3.0, 80}, {160, 120, 1, 1.5, 24}, {100, 52, 3, 3.5, 90},
      {18, 34, 5, 8.0, 140},  {16, 16, 2, 2.0, 40},   {176, 144, 0x83, 3.0, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " value " << c.value);
    const Bytes scene = SceneMosaic(c.width, c.height, 3);
    Bytes mosaic;
    ASSERT_EQ(DecodeExact(sim::EncodeJpegBayer(scene.data(), c.width, c.height, c.value), c.width, c.height,
                          &mosaic),
              0);
    EXPECT_EQ(mosaic.size(), ((c.width + 15) & ~15u) * ((c.height + 15) & ~15u));
    double mean;
    int worst;
    Compare(scene, mosaic, c.width, c.height, &mean, &worst);
    EXPECT_LE(mean, c.maxMean);
    EXPECT_LE(worst, c.maxWorst);
  }
}

// The scan decoder against the same scan decoded step by step with the flat entropy and block functions.
TEST_F(JpegFrameTest, ScanDecoderMatchesTheFlatFunctionsStepByStep) {
  for (int value : {0, 1, 3, 5, 7}) {
    SCOPED_TRACE(value);
    const ULONG width = 96, height = 64;
    const Bytes scene = SceneMosaic(width, height, static_cast<ULONG>(value));
    Bytes frame = sim::EncodeJpegBayer(scene.data(), width, height, value);
    Bytes fast;
    ASSERT_EQ(DecodeExact(frame, width, height, &fast), 0);

    Bytes slow(width * height, 0);
    const size_t start = ScanStart(frame);
    ResetBitReader(frame.data() + start, static_cast<ULONG>(frame.size() - start));
    LONG pred[4] = {};
    for (ULONG my = 0; my < height / 16; ++my)
      for (ULONG mx = 0; mx < width / 16; ++mx)
        for (int b = 0; b < 4; ++b) {
          LONG block[64];
          pred[b] += GetDCCoeff(0);
          block[0] = pred[b];
          const LONG last = GetACCoeff(block, 0);
          ASSERT_EQ(DecTerminateCode, 0);
          DeQuant(block, DecQTable[b == 0 || b == 3 ? FrmHdr.Comp[0].Tq : 0], last);
          SHORT samples[64];
          Idct(block, samples);
          PutBayerData(slow.data() + (16 * my + b / 2) * width + 16 * mx + b % 2, samples, width);
        }
    EXPECT_EQ(fast, slow);
  }
}

TEST_F(JpegFrameTest, FlatSceneRoundTripsExactlyAtEveryRatio) {
  for (int value = 0; value <= 5; ++value) {
    const Bytes flat(64 * 32, 77);
    Bytes mosaic;
    ASSERT_EQ(DecodeExact(sim::EncodeJpegBayer(flat.data(), 64, 32, value), 64, 32, &mosaic), 0);
    double mean;
    int worst;
    Compare(flat, mosaic, 64, 32, &mean, &worst);
    EXPECT_LE(worst, 1) << "value " << value;  // a flat block is its DC, give or take the truncation
  }
}

TEST_F(JpegFrameTest, CallerBufferReceivesTheMosaic) {
  const Bytes scene = SceneMosaic(160, 120);
  Bytes frame = sim::EncodeJpegBayer(scene.data(), 160, 120, 3);
  const Bytes reference = Reference(frame, 160, 120);
  Bytes mine(160 * 128, 0);
  UCHAR* out = mine.data();
  EXPECT_EQ(OrvJPEG_Bayer(frame.data(), 160, 120, &out, static_cast<ULONG>(frame.size())), 0);
  EXPECT_EQ(out, mine.data());
  EXPECT_EQ(mine, reference);
  EXPECT_EQ(ulJPEGWorkSize, 160u * 128u);  // the work buffer is still made ready
}

TEST_F(JpegFrameTest, RawTaggedFrameRoundTripsExactly) {
  const ULONG width = 162, height = 31;  // odd sizes: the mosaic bytes are copied as they are
  const Bytes scene = SceneMosaic(width, height);
  const Bytes frame = sim::EncodeJpegBayerRaw(scene.data(), width, height, 0x4321);
  Bytes mosaic;
  ASSERT_EQ(DecodeExact(frame, width, height, &mosaic), 0);
  EXPECT_EQ(DecRawTagFound, 1);
  EXPECT_EQ(DecTagValue, 0x4321);
  const ULONG n = width * height & ~3u;  // whole groups of four
  EXPECT_EQ(Bytes(mosaic.begin(), mosaic.begin() + n), Bytes(scene.begin(), scene.begin() + n));
}

TEST_F(JpegFrameTest, RawTaggedFrameRestoresTheByteOrder) {
  Bytes frame = sim::EncodeJpegBayerRaw(Bytes(16 * 16, 0).data(), 16, 16);
  const size_t start = frame.size() - 2 - 256;
  for (int i = 0; i < 8; ++i) frame[start + i] = static_cast<UCHAR>(i + 1);
  Bytes mosaic;
  ASSERT_EQ(DecodeExact(frame, 16, 16, &mosaic), 0);
  EXPECT_EQ(Bytes(mosaic.begin(), mosaic.begin() + 8), (Bytes{1, 3, 2, 4, 5, 7, 6, 8}));
}

TEST_F(JpegFrameTest, ShortRawTaggedFrameIsRejected) {
  const Bytes scene = SceneMosaic(32, 32);
  const Bytes frame = sim::EncodeJpegBayerRaw(scene.data(), 32, 32);
  const Bytes cut(frame.begin(), frame.end() - 2 - 100);  // EOI and 100 mosaic bytes missing
  EXPECT_EQ(DecodeExact(cut, 32, 32, nullptr), 5);
}

TEST_F(JpegFrameTest, WidthOtherThanTheFramesIsRejectedBeforeDecoding) {
  const Bytes scene = SceneMosaic(64, 32);
  const Bytes frame = sim::EncodeJpegBayer(scene.data(), 64, 32, 3);
  Bytes mosaic;
  EXPECT_EQ(DecodeExact(frame, 48, 32, &mosaic), 5);
  EXPECT_EQ(mosaic, Bytes(48 * 32, 0));               // untouched work buffer
  EXPECT_EQ(DecodeExact(frame, 64, 20, &mosaic), 0);  // the height is not checked
}

TEST_F(JpegFrameTest, FrameWithoutSoiIsDecodedWithTheTablesInForce) {
  const Bytes scene = SceneMosaic(64, 48);
  const Bytes frame = sim::EncodeJpegBayer(scene.data(), 64, 48, 4);
  const Bytes reference = Reference(frame, 64, 48);
  const Bytes bare(frame.begin() + static_cast<long>(ScanStart(frame)), frame.end());
  Bytes mosaic;
  ASSERT_EQ(DecodeExact(bare, 64, 48, &mosaic), 0);  // tables of the frame before
  EXPECT_EQ(mosaic, reference);
}

TEST_F(JpegFrameTest, TablesOfTheLastDqtPersistIntoFramesWithoutOne) {
  const Bytes scene = SceneMosaic(32, 32);
  const Bytes coarse = sim::EncodeJpegBayer(scene.data(), 32, 32, 5);
  const Bytes reference = Reference(coarse, 32, 32);
  // The same frame with its DQT segments made into comments: decoded with the tables kept from before.
  Bytes noDqt = coarse;
  for (size_t i = 2; noDqt[i + 1] != 0xDA; i += 2 + ((noDqt[i + 2] << 8) | noDqt[i + 3]))
    if (noDqt[i + 1] == 0xDB) noDqt[i + 1] = 0xFE;
  Bytes mosaic;
  ASSERT_EQ(DecodeExact(noDqt, 32, 32, &mosaic), 0);
  EXPECT_EQ(mosaic, reference);
  ResetJPEGBayerState();  // fresh decoder: defaults in force, a different picture
  ASSERT_EQ(DecodeExact(noDqt, 32, 32, &mosaic), 0);
  EXPECT_EQ(DecQTable[0][0], 17 * 16);
  EXPECT_NE(mosaic, reference);
}

TEST_F(JpegFrameTest, EoiInTheMiddleKeepsTheMcusBeforeIt) {
  const ULONG width = 64, height = 32;
  const Bytes scene = SceneMosaic(width, height);
  const Bytes frame = sim::EncodeJpegBayer(scene.data(), width, height, 2);
  const Bytes reference = Reference(frame, width, height);
  // The first MCU coded by hand (four flat blocks), then EOI.
  Bytes hand(frame.begin(), frame.begin() + static_cast<long>(ScanStart(frame)));
  BitWriter w;
  for (int b = 0; b < 4; ++b) w.Dc(0).Eob();
  const Bytes scan = w.Marker(0xD9).Bytes();
  hand.insert(hand.end(), scan.begin(), scan.end());
  Bytes mosaic;
  ResetJPEGBayerState();
  EXPECT_EQ(DecodeExact(hand, width, height, &mosaic), 5);
  EXPECT_EQ(DecTerminateCode, 0xD9);
  for (ULONG y = 0; y < 16; ++y)
    for (ULONG x = 0; x < width; ++x) EXPECT_EQ(mosaic[y * width + x], x < 16 ? 128 : 0) << y << "," << x;
  ExpectNextGoodFrameDecodes(frame, reference, width, height);
}

TEST_F(JpegFrameTest, TruncatedFramesFailAtEveryCutPoint) {
  const ULONG width = 48, height = 32;
  const Bytes scene = SceneMosaic(width, height);
  const Bytes frame = sim::EncodeJpegBayer(scene.data(), width, height, 3);
  const Bytes reference = Reference(frame, width, height);
  const size_t scanEnd = frame.size() - 2;  // the entropy data ends before EOI
  for (size_t cut = 0; cut < scanEnd; cut += (cut < 400 ? 1 : 7)) {
    SCOPED_TRACE(cut);
    const Bytes part(frame.begin(), frame.begin() + static_cast<long>(cut));
    const LONG rc = DecodeExact(part, width, height, nullptr);
    // Cutting the last byte or two may remove only padding one-bits; anything shorter must fail.
    if (cut + 2 < scanEnd) {
      EXPECT_EQ(rc, 5);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectNextGoodFrameDecodes(frame, reference, width, height));
  }
}

TEST_F(JpegFrameTest, BadInputReturns5AndTheNextGoodFrameStillDecodes) {
  const ULONG width = 32, height = 32;
  const Bytes scene = SceneMosaic(width, height);
  const Bytes good = sim::EncodeJpegBayer(scene.data(), width, height, 3);
  const Bytes reference = Reference(good, width, height);
  const size_t scan = ScanStart(good);
  const Bytes header(good.begin(), good.begin() + static_cast<long>(scan));
  auto withScan = [&](const Bytes& entropy) {
    Bytes f = header;
    f.insert(f.end(), entropy.begin(), entropy.end());
    return f;
  };
  std::mt19937 rng(11);
  Bytes garbage(3000);
  for (UCHAR& b : garbage) b = static_cast<UCHAR>(rng());
  Bytes soiGarbage = garbage;
  soiGarbage[0] = 0xFF;
  soiGarbage[1] = 0xD8;
  soiGarbage[2] = 0x12;
  Bytes tq7 = good;  // first frame component names quantisation table 7
  for (size_t i = 2; i < scan; i += 2 + ((tq7[i + 2] << 8) | tq7[i + 3]))
    if (tq7[i + 1] == 0xC0) tq7[i + 12] = 7;
  Bytes hugeSos = good;  // SOS length pointing far beyond the frame
  hugeSos[scan - 14 + 2] = 0xFF;
  hugeSos[scan - 14 + 3] = 0xF0;
  Bytes nsSeven = good;  // more scan components than slots, in a frame that is otherwise fine
  nsSeven[scan - 14 + 4] = 7;
  BitWriter pastEnd;
  pastEnd.Dc(0);
  for (int i = 0; i < 3; ++i) pastEnd.Code(2, 0xF0);
  pastEnd.Ac(15, 1);

  struct Case {
    const char* what;
    Bytes frame;
    LONG expected;
  } cases[] = {
      {"empty frame", {}, 5},
      {"garbage after SOI", soiGarbage, 5},
      {"header without SOS", Bytes(header.begin(), header.end() - 14), 5},
      {"SOS length beyond the frame", hugeSos, 5},
      {"quantisation table 7", tq7, 5},
      {"AC run past 63", withScan(pastEnd.Bytes()), 5},
      {"RST marker inside the scan", withScan(BitWriter().Dc(1).Eob().Marker(0xD3).Bytes()), 5},
      {"SOS marker inside the scan", withScan(BitWriter().Dc(1).Marker(0xDA).Bytes()), 5},
      {"long run of one-bits", withScan(Bytes(2000, 0xFF)), 5},
      {"stuffed one-bits", withScan([] {
         Bytes b;
         for (int i = 0; i < 1000; ++i) b.insert(b.end(), {0xFF, 0x00});
         return b;
       }()),
       5},
      {"DC category 8", withScan(BitWriter().Dc(200).Bytes()), 5},
      {"scan header with seven components", nsSeven, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeExact(c.frame, width, height, nullptr), c.expected);
    ASSERT_NO_FATAL_FAILURE(ExpectNextGoodFrameDecodes(good, reference, width, height));
  }
  // Garbage without SOI is taken as entropy-coded data: whatever it decodes to, nothing is read outside.
  const LONG rc = DecodeExact(garbage, width, height, nullptr);
  EXPECT_TRUE(rc == 0 || rc == 5);
  ExpectNextGoodFrameDecodes(good, reference, width, height);
}

TEST_F(JpegFrameTest, NoBufferGivesMinusOneAndLeaksNothing) {
  const Bytes scene = SceneMosaic(32, 32);
  const Bytes frame = sim::EncodeJpegBayer(scene.data(), 32, 32, 3);
  pool::FailTag(POOL_TAG_WDM);
  UCHAR* out = nullptr;
  Bytes copy = frame;
  EXPECT_EQ(OrvJPEG_Bayer(copy.data(), 32, 32, &out, static_cast<ULONG>(copy.size())), -1);
  EXPECT_EQ(out, nullptr);
  Bytes mine(32 * 32);
  out = mine.data();
  EXPECT_EQ(OrvJPEG_Bayer(copy.data(), 32, 32, &out, static_cast<ULONG>(copy.size())), 0);
  pool::ClearFailures();
  pool::FailNthAllocation(1);
  out = nullptr;
  EXPECT_EQ(OrvJPEG_Bayer(copy.data(), 48, 32, &out, static_cast<ULONG>(copy.size())), -1);
  EXPECT_EQ(pool::LiveBlocks(POOL_TAG_WDM), 0u);
  EXPECT_EQ(DecodeExact(frame, 32, 32, nullptr), 0);  // a later frame gets its buffer
}

}  // namespace
