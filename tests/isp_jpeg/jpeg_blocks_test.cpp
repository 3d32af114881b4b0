// JPEG-Bayer block reconstruction stages: dequantisation, the fixed-point inverse transform against the
// exact one, placement into the mosaic, the raw byte order and the work buffer.
#include <cmath>
#include <random>

#include "jpeg_test_support.h"

namespace {

// Runs each stage of block reconstruction on small arrays built in the test. Coefficients travel
// in zigzag order at sixteen times their value: DeQuant multiplies them by tables that carry that
// factor, Idct turns them into signed 8x8 samples, and PutBayerData adds 128 and spreads them over
// every second row and column of the mosaic. Idct is held to exact values for DC-only blocks and
// to an error bound against ExactIdct for mixed ones. The quantiser tables and work buffer outlive
// a call, so the order of calls matters in the last two tests.
class JpegBlocksTest : public jpeg_test::JpegBayerTest {};

// Exact inverse DCT of dequantised coefficients (zigzag, x16 as the decoder holds them); natural order.
void ExactIdct(const LONG* zz, double* out) {
  double coef[64];
  // Dividing by 16 takes out the factor carried by the tables; zigzagrev turns a zigzag position
  // into its row-major index.
  for (int k = 0; k < 64; ++k) coef[zigzagrev[k]] = zz[k] / 16.0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u)
          s += (u ? 1 : M_SQRT1_2) * (v ? 1 : M_SQRT1_2) * coef[8 * v + u] *
               std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
      // With both zero-frequency weights at 1/sqrt(2), a lone DC of 80 gives 80 * 0.5 / 4 = 10 in
      // every sample.
      out[8 * y + x] = s / 4;
    }
}

TEST_F(JpegBlocksTest, DeQuantMultipliesUpToLastOnly) {
  LONG block[64] = {};
  LONG table[64];
  for (int k = 0; k < 64; ++k) {
    block[k] = k + 1;
    table[k] = 16 * (k + 2);
  }
  // The last index is inclusive: entry 3 becomes 4 * 80 = 320, while entry 4 keeps its 5.
  DeQuant(block, table, 3);
  EXPECT_EQ(block[0], 1 * 32);
  EXPECT_EQ(block[3], 4 * 80);
  EXPECT_EQ(block[4], 5);
}

TEST_F(JpegBlocksTest, DcOnlyBlockOf80GivesSamplesOf10) {
  LONG block[64] = {80 * 16};
  SHORT samples[64];
  Idct(block, samples);
  for (SHORT s : samples) EXPECT_TRUE(s == 9 || s == 10) << s;
}

// The scan decoder reconstructs DC-only blocks from this property without running the transform.
TEST_F(JpegBlocksTest, DcOnlyBlocksAreFlatAtTheDcOver128ForEvery16BitValue) {
  for (LONG x = -32768; x <= 32767; ++x) {
    LONG block[64] = {x};
    SHORT samples[64];
    Idct(block, samples);
    // This rounds down, where plain division would round negatives towards zero: -1 and -128 both
    // give -1, and -129 gives -2.
    const LONG expected = x >= 0 ? x / 128 : -((-x + 127) / 128);
    for (SHORT s : samples) ASSERT_EQ(s, expected) << x;
  }
}

TEST_F(JpegBlocksTest, IdctStaysWithinThreeOfTheExactTransformAndTruncatesOnAverage) {
  std::mt19937 rng(7);
  double sumError = 0;
  int maxError = 0, count = 0;
  for (int n = 0; n < 2000; ++n) {
    LONG block[64] = {};
    // Ordinary range: a DC of a mid-grey-ish block and a few decaying AC terms.
    block[0] = static_cast<LONG>(rng() % 1600) * 16 - 800 * 16;
    const int terms = static_cast<int>(rng() % 20);
    for (int t = 0; t < terms; ++t) {
      const int k = 1 + static_cast<int>(rng() % 63);
      // The limit shrinks with frequency, from about 177 at k = 1 to 22 at k = 63, before the
      // factor of 16.
      block[k] = (static_cast<LONG>(rng() % 401) - 200) * 16 * 8 / (8 + k);
    }
    SHORT samples[64];
    double exact[64];
    // ExactIdct reads the same array next, so the comparison needs Idct to leave its input
    // unchanged.
    Idct(block, samples);
    ExactIdct(block, exact);
    for (int i = 0; i < 64; ++i) {
      const double e = samples[i] - exact[i];
      sumError += e;
      maxError = std::max(maxError, static_cast<int>(std::ceil(std::fabs(e))));
      ++count;
    }
  }
  EXPECT_LE(maxError, 3);
  EXPECT_LT(sumError / count, 0.0);
  EXPECT_GT(sumError / count, -1.0);
}

TEST_F(JpegBlocksTest, IdctSaturatesOnExtremeInputWithoutWrapping) {
  LONG block[64];
  for (int k = 0; k < 64; ++k) block[k] = (k % 2 ? -1 : 1) * 32767;
  SHORT samples[64];
  Idct(block, samples);  // must not wrap around: the values stay bounded by the 16-bit range / 16
  for (SHORT s : samples) EXPECT_LE(std::abs(s), 2048);
}

TEST_F(JpegBlocksTest, PutBayerDataWritesOnePhaseLimitedTo0Through255) {
  SHORT samples[64];
  // After adding 128, samples 0 to 15 fall below 0 and samples 48 to 63 exceed 255, so both limits
  // are exercised.
  for (int i = 0; i < 64; ++i) samples[i] = static_cast<SHORT>(i * 8 - 250);  // -250 .. 254
  std::vector<UCHAR> mosaic(16 * 16, 7);
  const ULONG sum = PutBayerData(mosaic.data() + 16 + 1, samples, 16);  // phase (1,1)
  ULONG expected = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      const int v = std::clamp(samples[8 * r + c] + 128, 0, 255);
      expected += v;
      EXPECT_EQ(mosaic[(2 * r + 1) * 16 + 2 * c + 1], v);
      EXPECT_EQ(mosaic[(2 * r) * 16 + 2 * c], 7);  // other phases untouched
    }
  EXPECT_EQ(sum, expected);
  EXPECT_EQ(mosaic[16 + 1], 0);
  EXPECT_EQ(mosaic[15 * 16 + 15], 255);
}

TEST_F(JpegBlocksTest, ReorderBayerExchangesTheMiddleBytesOfWholeGroups) {
  // Ten bytes hold two whole groups of four; the last two are not copied, so dst keeps its zeros
  // there.
  const UCHAR src[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  UCHAR dst[10] = {};
  EXPECT_EQ(ReorderBayer(src, dst, 10), 0);
  const UCHAR expected[10] = {1, 3, 2, 4, 5, 7, 6, 8, 0, 0};
  EXPECT_EQ(std::vector<UCHAR>(dst, dst + 10), std::vector<UCHAR>(expected, expected + 10));
}

TEST_F(JpegBlocksTest, DefaultTablesLoadOnceWithALuminanceDcOf17) {
  EXPECT_EQ(AllocJPEGWorkBuffer(256), 0);
  EXPECT_EQ(DecQTable[0][0], 17 * 16);
  EXPECT_EQ(DecQTable[0][2], 12 * 16);  // zigzag 2 is row 1 column 0
  EXPECT_EQ(DecQTable[1][63], 99 * 16);
  // A changed entry exposes a reload, which would put 272 back.
  DecQTable[0][0] = 5;
  EXPECT_EQ(AllocJPEGWorkBuffer(256), 0);
  EXPECT_EQ(DecQTable[0][0], 5);
}

TEST_F(JpegBlocksTest, WorkBufferIsKeptWhileTheSizeHoldsAndZeroFilledWhenNew) {
  ASSERT_EQ(AllocJPEGWorkBuffer(512), 0);
  UCHAR* first = pbJPEGWorkingBuffer;
  first[3] = 9;
  ASSERT_EQ(AllocJPEGWorkBuffer(512), 0);
  EXPECT_EQ(pbJPEGWorkingBuffer, first);
  EXPECT_EQ(pbJPEGWorkingBuffer[3], 9);
  ASSERT_EQ(AllocJPEGWorkBuffer(1024), 0);
  EXPECT_EQ(ulJPEGWorkSize, 1024u);
  for (ULONG i = 0; i < 1024; ++i) ASSERT_EQ(pbJPEGWorkingBuffer[i], 0);
  // A single live block shows that growing released the 512-byte buffer.
  EXPECT_EQ(pool::LiveBlocks(POOL_TAG_WDM), 1u);
  // When the new allocation fails, the old buffer is gone too: the pointer is null and no block
  // stays live.
  pool::FailTag(POOL_TAG_WDM);
  EXPECT_EQ(AllocJPEGWorkBuffer(2048), 1);
  EXPECT_EQ(pbJPEGWorkingBuffer, nullptr);
  EXPECT_EQ(pool::LiveBlocks(POOL_TAG_WDM), 0u);
}

}  // namespace
