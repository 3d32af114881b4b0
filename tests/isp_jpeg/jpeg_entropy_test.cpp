// JPEG-Bayer entropy layer: bit reader (stuffing, markers, end of data), Huffman decoding of every code
// of the four standard tables, Extend, and the DC / AC coefficient decoders.
#include "jpeg_test_support.h"

namespace {

using jpeg_test::BitWriter;

class JpegEntropyTest : public jpeg_test::JpegBayerTest {
 protected:
  // The reader runs over an exactly sized heap copy, so any read past the data is caught.
  void Feed(const std::vector<UCHAR>& bytes) {
    m_data = bytes;
    ResetBitReader(m_data.data(), static_cast<ULONG>(m_data.size()));
  }
  std::vector<UCHAR> m_data;
};

TEST_F(JpegEntropyTest, GetBitsTakesStuffedFFAsData) {
  Feed({0xFF, 0x00, 0xA5, 0x3C});
  EXPECT_EQ(GetBits(0), 0u);
  EXPECT_EQ(GetBits(4), 0xFu);
  EXPECT_EQ(GetBits(8), 0xFAu);
  EXPECT_EQ(GetBits(12), 0x53Cu);
  EXPECT_EQ(DecTerminateCode, 0);
}

TEST_F(JpegEntropyTest, GetBitsStopsAtAMarkerOnlyWhenItsBitsAreWanted) {
  Feed({0xAB, 0xFF, 0xD9, 0x12});
  EXPECT_EQ(GetBits(8), 0xABu);
  EXPECT_EQ(DecTerminateCode, 0);  // the marker ahead does not count until a bit beyond it is wanted
  EXPECT_EQ(GetBits(1), 0u);
  EXPECT_EQ(DecTerminateCode, 0xD9);
  EXPECT_EQ(pDecCurrent, m_data.data() + 2);  // left on the marker's code byte
}

TEST_F(JpegEntropyTest, MarkerDropsTheBitsGatheredSoFar) {
  Feed({0xAB, 0xFF, 0xD0});
  EXPECT_EQ(GetBits(4), 0xAu);
  EXPECT_EQ(GetBits(8), 0u);
  EXPECT_EQ(DecTerminateCode, 0xD0);
}

TEST_F(JpegEntropyTest, RunningOutOfDataActsLikeEoi) {
  struct Case {
    const char* what;
    std::vector<UCHAR> bytes;
    int wanted;
  } cases[] = {{"empty", {}, 1}, {"one byte short", {0x12}, 9}, {"lone 0xFF at the end", {0x12, 0xFF}, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Feed(c.bytes);
    EXPECT_EQ(GetBits(c.wanted), 0u);
    EXPECT_EQ(DecTerminateCode, 0xD9);
  }
}

TEST_F(JpegEntropyTest, DecodeReturnsEverySymbolOfEveryStandardTable) {
  for (int t = 0; t < 4; ++t) {
    const auto& std = jpeg_bayer::kStdHuffTables[t];
    BitWriter w;
    for (int i = 0; i < std.count; ++i) w.Code(t, std.vals[i]);
    Feed(w.Bytes());
    HTc = t / 2;
    HTi = t % 2;
    for (int i = 0; i < std.count; ++i) {
      ASSERT_EQ(Decode(), std.vals[i]) << "table " << t << " symbol #" << i;
      ASSERT_EQ(DecTerminateCode, 0);
    }
  }
}

TEST_F(JpegEntropyTest, SixteenBitsThatAreNoCodeAreADecodingError) {
  HTc = 1;
  HTi = 0;
  Feed(BitWriter().Put(0xFFFF, 16).Put(0, 8).Bytes());
  EXPECT_EQ(Decode(), 0);
  EXPECT_EQ(DecTerminateCode, 0xFF);
}

TEST_F(JpegEntropyTest, ACodeCutByAMarkerStopsAtTheMarkerNotWithAnError) {
  HTc = 1;
  HTi = 0;
  Feed(BitWriter().Put(0xFF, 8).Put(0xFF, 8).Marker(0xD9).Bytes());  // 16 one-bits, stuffed, then EOI
  EXPECT_EQ(Decode(), 0);
  EXPECT_EQ(DecTerminateCode, 0xFF);                    // all 16 bits were there: not a code
  Feed(BitWriter().Put(0xFF, 8).Marker(0xD9).Bytes());  // 8 one-bits (stuffed), then EOI
  EXPECT_EQ(Decode(), 0);
  EXPECT_EQ(DecTerminateCode, 0xD9);
}

TEST_F(JpegEntropyTest, ExtendGivesTheSignedValueOfACategory) {
  struct Case {
    LONG v, t, expected;
  } cases[] = {{0, 0, 0}, {0, 1, -1},     {1, 1, 1},        {0, 3, -7},        {3, 3, -4}, {4, 3, 4},
               {7, 3, 7}, {0, 11, -2047}, {2047, 11, 2047}, {1023, 11, -1024}, {5, 12, 0}, {4095, 15, 0}};
  for (const Case& c : cases) EXPECT_EQ(Extend(c.v, c.t), c.expected) << c.v << "/" << c.t;
}

TEST_F(JpegEntropyTest, DcCategoriesUpTo7DecodeAndAbove7AreAnError) {
  BitWriter w;
  const int values[] = {0, 1, -1, 2, -3, 100, -127, 127, 64, -64};
  for (int v : values) w.Dc(v);
  Feed(w.Bytes());
  for (int v : values) {
    EXPECT_EQ(GetDCCoeff(0), v);
    EXPECT_EQ(DecTerminateCode, 0);
  }
  EXPECT_EQ(HTc, 0);
  Feed(BitWriter().Dc(128).Dc(1).Bytes());
  EXPECT_EQ(GetDCCoeff(0), 0);
  EXPECT_EQ(DecTerminateCode, 0xFF);
}

TEST_F(JpegEntropyTest, AcDecodingFillsTheBlockAndReturnsTheLastIndex) {
  LONG block[64];
  for (LONG& b : block) b = 99;
  Feed(BitWriter().Ac(0, 5).Ac(3, -2).Ac(0, 300).Eob().Bytes());
  EXPECT_EQ(GetACCoeff(block, 0), 6);
  EXPECT_EQ(HTc, 1);
  EXPECT_EQ(block[0], 99);  // the DC entry is the caller's
  EXPECT_EQ(block[1], 5);
  EXPECT_EQ(block[2], 0);
  EXPECT_EQ(block[5], -2);
  EXPECT_EQ(block[6], 300);
  for (int k = 7; k < 64; ++k) EXPECT_EQ(block[k], 0);
}

TEST_F(JpegEntropyTest, EobOnlyAndZeroRunsBeforeEob) {
  LONG block[64] = {};
  block[9] = 5;
  Feed(BitWriter().Eob().Ac(0, 1).Code(2, 0xF0).Eob().Bytes());
  EXPECT_EQ(GetACCoeff(block, 0), 1);
  for (int k = 1; k < 64; ++k) EXPECT_EQ(block[k], 0);
  EXPECT_EQ(GetACCoeff(block, 0), 1);  // coefficient 1, then sixteen zeros, then EOB
  EXPECT_EQ(block[1], 1);
  EXPECT_EQ(DecTerminateCode, 0);
}

TEST_F(JpegEntropyTest, BlockEndsWithoutEobAtPosition63) {
  LONG block[64] = {};
  BitWriter w;
  for (int i = 0; i < 3; ++i) w.Code(2, 0xF0);  // k = 49
  w.Ac(13, 7).Ac(0, -1);                        // k = 62, 63
  Feed(w.Dc(3).Bytes());
  EXPECT_EQ(GetACCoeff(block, 0), 63);
  EXPECT_EQ(block[62], 7);
  EXPECT_EQ(block[63], -1);
  EXPECT_EQ(GetDCCoeff(0), 3);  // the next block follows directly
}

TEST_F(JpegEntropyTest, AcRunPastPosition63IsADecodingError) {
  LONG block[64] = {};
  BitWriter w;
  for (int i = 0; i < 3; ++i) w.Code(2, 0xF0);  // k = 49
  w.Ac(15, 1);                                  // k = 64
  Feed(w.Bytes());
  EXPECT_EQ(GetACCoeff(block, 0), 0);
  EXPECT_EQ(DecTerminateCode, 0xFF);
}

TEST_F(JpegEntropyTest, ZeroRunPastTheEndOfTheBlockEndsIt) {
  LONG block[64] = {};
  BitWriter w;
  for (int i = 0; i < 4; ++i) w.Code(2, 0xF0);  // k = 65: the block is over
  Feed(w.Dc(-5).Bytes());
  EXPECT_EQ(GetACCoeff(block, 0), 1);
  EXPECT_EQ(GetDCCoeff(0), -5);
  EXPECT_EQ(DecTerminateCode, 0);
}

}  // namespace
