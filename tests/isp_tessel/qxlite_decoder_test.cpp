// QXLite decoder: per-pixel codes, site predictors and their row restart, half size, input limits.
#include <gtest/gtest.h>

#include "tessel_fixture.h"

namespace {

class QXLiteDecoderTest : public TesselStateTest {
 protected:
  DecodeResult Decode(const BitString& bits, LONG ratio, ULONG width, ULONG height, ULONG givenLength) {
    return DecodeInto(QXLite_Bayer, bits.Bytes(), ratio, width, height, givenLength, width * height);
  }
};

// Predictor 0 serves even rows at even columns, 1 both green sites, 2 odd rows at odd columns; all three
// restart from 0 on every row, and sums wrap modulo 256.
TEST_F(QXLiteDecoderTest, SitePredictorsRestartOnEveryRowAndWrap) {
  struct Case {
    const char* codes;
    int step;
    ULONG width, height;
    std::vector<UCHAR> mosaic;
  };
  const Case cases[] = {
      {"101 101 0 100", 2, 4, 1, {2, 2, 2, 0}},
      {"101 101 101 101  101 101 101 0", 3, 4, 2, {3, 3, 6, 6, 3, 3, 6, 3}},
      {"111111110 11111111  111111110 10000000  111111110 00000000  100", 1, 4, 1, {255, 128, 0, 127}},
  };
  for (const Case& c : cases) {
    BitString bits;
    bits.Put(c.codes);
    DecodeResult r = Decode(bits, c.step, c.width, c.height, 64);
    ASSERT_EQ(r.status, 0) << c.codes;
    EXPECT_EQ(r.mosaic, c.mosaic) << c.codes;
    EXPECT_EQ(r.length, 0u) << c.codes;  // a given length is read and cleared, and not set at the end
  }
}

TEST_F(QXLiteDecoderTest, HalfSizeHalvesWidthAndHeight) {
  BitString bits;
  bits.Put("101").Repeat("0", 160 * 120 - 1);
  DecodeResult r = Decode(bits, 0x80 | 4, 320, 240, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(ulTesselWorkSize, 76800u);
  EXPECT_EQ(ulTesselCells, 19200u);
  EXPECT_EQ(r.mosaic[0], 4);
  EXPECT_EQ(r.mosaic[2], 4);
  EXPECT_EQ(r.mosaic[160], 0);
}

// A run of category-8 codes drains the 32-bit buffer by one bit per code; the seventeenth code finds only 16
// bits and reads its last extra bit as zero, and the stream stays aligned after it.
TEST_F(QXLiteDecoderTest, LongRunsOfCategoryEightCodesReadTheirMissingBitAsZero) {
  BitString bits;
  bits.Repeat("111111110 11111111", 17).Put("101");
  DecodeResult r = Decode(bits, 1, 18, 1, 0);
  ASSERT_EQ(r.status, 0);
  std::vector<UCHAR> expected(18);
  ULONG pred[2] = {0, 0};
  for (int x = 0; x < 18; ++x) {
    pred[x & 1] += x == 16 ? 254 : x == 17 ? 1 : 255;
    expected[x] = static_cast<UCHAR>(pred[x & 1]);
  }
  EXPECT_EQ(r.mosaic, expected);
}

// Without a given length the input limit lies three bytes per pixel after the frame start; a refill that
// would load a byte at or beyond the limit fails, and the pixel of that code is not stored.
TEST_F(QXLiteDecoderTest, RefillsStopAtTheInputLimit) {
  BitString bits;
  bits.Repeat("111111110 10000000", 2).Put("0000000");  // two 17-bit codes, 6 bytes in all
  EXPECT_EQ(Decode(bits, 1, 2, 1, 0).status, 5);        // the second refill loads bytes 6 and 7
  DecodeResult r = Decode(bits, 1, 2, 1, 0);
  EXPECT_EQ(r.mosaic[0], 128);
  EXPECT_EQ(r.mosaic[1], 0xAA);
  BitString longer = bits;
  longer.Put("00000000 00000000");
  EXPECT_EQ(Decode(longer, 1, 2, 1, 8).status, 0);
  EXPECT_EQ(Decode(longer, 1, 2, 1, 7).status, 5);
}

TEST_F(QXLiteDecoderTest, WorkBufferIsSharedWithTesselByUnitCount) {
  BitString bits;
  bits.Repeat("0", 64);
  UCHAR* qx = nullptr;
  std::vector<UCHAR> frame = bits.Bytes();
  ASSERT_EQ(QXLite_Bayer(frame.data(), 2, 8, 8, &qx, nullptr, static_cast<ULONG>(frame.size())), 0);
  EXPECT_EQ(ulTesselWorkSize, 256u);
  // A Tessel frame of 64 cells at the same step keeps the buffer.
  std::vector<UCHAR> tessel = {0x40, 0x00, 0x00, 0x00};
  UCHAR* ts = nullptr;
  ASSERT_EQ(Tessel_Bayer(tessel.data(), 2, 16, 16, &ts, nullptr, static_cast<ULONG>(tessel.size())), 0);
  EXPECT_EQ(ts, qx);

  pool::FailTag(POOL_TAG_WDM);
  UCHAR* none = nullptr;
  EXPECT_EQ(QXLite_Bayer(frame.data(), 2, 4, 4, &none, nullptr, static_cast<ULONG>(frame.size())), -1);
  pool::ClearFailures();
}

}  // namespace
