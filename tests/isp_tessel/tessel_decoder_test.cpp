// Tessel decoder: codes, predictors and wrap-around, cells, segments, fillers, half size, tables and buffer.
#include <gtest/gtest.h>

#include "tessel_fixture.h"

namespace {

class TesselDecoderTest : public TesselStateTest {
 protected:
  DecodeResult Decode(const std::vector<UCHAR>& frame, LONG ratio, ULONG width, ULONG height,
                      ULONG givenLength = 0) {
    return DecodeInto(Tessel_Bayer, frame, ratio, width, height, givenLength, width * height);
  }
};

struct CodeCase {
  const char* code;
  LONG difference;
};

// Example failure: a wrong table half or a missing step factor changes the top-left byte.
TEST_F(TesselDecoderTest, CodesGiveTheirTableDifferenceAtStep4) {
  const CodeCase cases[] = {{"0", 0},
                            {"100", -4},
                            {"101", 4},
                            {"11000", -12},
                            {"11011", 12},
                            {"1110000", -28},
                            {"1110111", 28},
                            {"11110 0111", -32},
                            {"111110 10000", 64},
                            {"111111110 00000000", -255 * 4},
                            {"111111110 01111111", -128 * 4},
                            {"111111110 10000000", 128 * 4},
                            {"111111110 11111111", 255 * 4}};
  for (const CodeCase& c : cases) {
    std::vector<UCHAR> frame =
        TesselFrame().Segment(TesselFrame::kLast, std::string(c.code) + " 0 0").Bytes();
    DecodeResult r = Decode(frame, 4, 2, 2, static_cast<ULONG>(frame.size() + 8));
    ASSERT_EQ(r.status, 0) << c.code;
    EXPECT_EQ(r.mosaic[0], static_cast<UCHAR>(c.difference)) << c.code;
    EXPECT_EQ(r.length, 1u);
  }
  EXPECT_EQ(nTesselTableStep, 4);
  EXPECT_EQ(tsTable_1[0], -4);
  EXPECT_EQ(tsTable_2[3], 12);
  EXPECT_EQ(tsTable_8[0], -1020);
  EXPECT_EQ(tsTable_8[255], 1020);
}

TEST_F(TesselDecoderTest, CellWritesTopLeftGreensAndBottomRight) {
  std::vector<UCHAR> frame = TesselFrame().Segment(TesselFrame::kLast, "101 0 100").Bytes();
  DecodeResult r = Decode(frame, 1, 2, 2, static_cast<ULONG>(frame.size() + 8));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.mosaic, (std::vector<UCHAR>{1, 0, 0, 255}));
}

// Predictors wrap modulo 256, carry along a row of cells and restart at the next row of cells.
TEST_F(TesselDecoderTest, PredictorsWrapAndRestartOnEveryRowOfCells) {
  std::vector<UCHAR> frame = TesselFrame()
                                 .Segment(TesselFrame::kLast,
                                          "111111110 11111111 0 100 "  // A = 255, B = 0, C = -1
                                          "1110101 0 11001 "           // A = 260, C = -1 - 2
                                          "1110101 101 0")             // next row: A = 5, B = 1, C = 0
                                 .Bytes();
  DecodeResult r = Decode(frame, 1, 4, 4, static_cast<ULONG>(frame.size() + 8));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.length, 3u);
  const std::vector<UCHAR> expected = {255, 0,   4,    0,     //
                                       0,   255, 0,    253,   //
                                       5,   1,   0xAA, 0xAA,  //
                                       1,   0,   0xAA, 0xAA};
  EXPECT_EQ(r.mosaic, expected);
}

// The payload length counts bits; the segment ends after the cell in which the count reaches L, and the next
// header follows at the next even byte offset.
TEST_F(TesselDecoderTest, SegmentsEndAfterTheCellReachingTheirLengthAndStartEven) {
  struct Case {
    const char* firstPayload;
    int payloadBits;
    ULONG firstCells;
    size_t nextOffset;
  };
  const Case cases[] = {
      {"0 0 0  101 101 101  0 0 0", 13, 3, 6},        // 15 bits used: 2 bytes, 4 + 2 = 6
      {"101 101 101  101 101 101", 13, 2, 8},         // 18 bits: 3 bytes, 4 + 3 = 7, moved to 8
      {"0 0 0", 1, 1, 6},                             // 3 bits: 1 byte, 5, moved to 6
      {"11110 1000 11110 1000 11110 1000", 8, 1, 8},  // one cell of 27 bits passes L = 8: 4 bytes
  };
  for (const Case& c : cases) {
    TesselFrame f;
    f.Segment(TesselFrame::kMore, c.firstPayload, c.payloadBits);
    ASSERT_EQ(f.Bytes().size(), c.nextOffset);
    f.Segment(TesselFrame::kLast, "101 101 101");
    // One cell per row of cells, so every cell starts its predictors afresh.
    DecodeResult r = Decode(f.Bytes(), 1, 2, 2 * 8, static_cast<ULONG>(f.Bytes().size() + 8));
    ASSERT_EQ(r.status, 0) << c.firstPayload;
    EXPECT_EQ(r.length, c.firstCells + 1) << c.firstPayload;
    EXPECT_EQ(r.mosaic[c.firstCells * 4], 1) << c.firstPayload;
    EXPECT_EQ(r.mosaic[c.firstCells * 4 + 4], 0xAA) << c.firstPayload;
  }
}

TEST_F(TesselDecoderTest, FillersAreSkippedTwiceInARowButNotThrice) {
  std::vector<UCHAR> two =
      TesselFrame().Filler().Filler(0x8000).Segment(TesselFrame::kLast, "101 0 0").Bytes();
  DecodeResult r = Decode(two, 1, 2, 2, static_cast<ULONG>(two.size() + 8));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.mosaic[0], 1);

  std::vector<UCHAR> three =
      TesselFrame().Filler().Filler().Filler().Segment(TesselFrame::kLast, "101 0 0").Bytes();
  EXPECT_EQ(Decode(three, 1, 2, 2, static_cast<ULONG>(three.size() + 8)).status, 5);

  // A data segment between fillers starts the count again.
  std::vector<UCHAR> apart = TesselFrame()
                                 .Filler()
                                 .Filler()
                                 .Segment(TesselFrame::kMore, "101 0 0")
                                 .Filler()
                                 .Filler()
                                 .Segment(TesselFrame::kLast, "101 0 0")
                                 .Bytes();
  r = Decode(apart, 1, 4, 2, static_cast<ULONG>(apart.size() + 8));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.length, 2u);
}

// A last segment before the last cell ends the frame successfully; the rest of the buffer keeps its bytes.
TEST_F(TesselDecoderTest, LastSegmentFlagEndsTheFrameEarly) {
  std::vector<UCHAR> filler = TesselFrame().Filler(TesselFrame::kLast).Bytes();
  DecodeResult r = Decode(filler, 1, 4, 4, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.length, 0u);
  EXPECT_EQ(r.mosaic, std::vector<UCHAR>(16, 0xAA));

  // Only bit 14 with bit 15 clear marks the last segment.
  std::vector<UCHAR> notLast = TesselFrame().Segment(0xC000, "101 0 0").Segment(0x7FFF, "11000 0 0").Bytes();
  r = Decode(notLast, 1, 4, 4, static_cast<ULONG>(notLast.size() + 8));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.length, 2u);
  EXPECT_EQ(r.mosaic[2], static_cast<UCHAR>(1 - 3));
  EXPECT_EQ(r.mosaic[8], 0xAA);
}

// Once every cell is decoded the frame ends, whatever follows.
TEST_F(TesselDecoderTest, FrameEndsWithItsLastCell) {
  std::vector<UCHAR> frame = TesselFrame().Segment(TesselFrame::kMore, "101 0 0  0 0 0").Bytes();
  DecodeResult r = Decode(frame, 1, 2, 2, static_cast<ULONG>(frame.size() + 8));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.length, 1u);
}

TEST_F(TesselDecoderTest, HalfSizeDecodesAQuarterOfTheCells) {
  // 352 x 288 in half-size mode: 88 cells per row, 6336 cells, a 176 x 144 mosaic. Each row of cells
  // takes 266 bits, so the 72 rows go into three segments.
  std::string row = "101 0 0";
  for (int i = 1; i < 88; ++i) row += " 0 0 0";
  TesselFrame f;
  for (int segment = 0; segment < 3; ++segment) {
    std::string codes;
    for (int i = 0; i < 24; ++i) codes += row + " ";
    f.Segment(segment == 2 ? TesselFrame::kLast : TesselFrame::kMore, codes);
  }
  DecodeResult r = DecodeInto(Tessel_Bayer, f.Bytes(), 0x80 | 3, 352, 288, 0, 176 * 144);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.length, 6336u);
  EXPECT_EQ(ulTesselWorkSize, 4u * 6336u);
  for (ULONG y = 0; y < 144; y += 2) {
    EXPECT_EQ(r.mosaic[y * 176], 3) << y;
    EXPECT_EQ(r.mosaic[y * 176 + 2], 3) << y;
    EXPECT_EQ(r.mosaic[y * 176 + 1], 0) << y;
  }
}

TEST_F(TesselDecoderTest, FailuresKeepThePixelsDecodedBeforeThem) {
  // Nine one-bits in the C code of the second cell: its A and B stay written.
  std::vector<UCHAR> frame =
      TesselFrame().Segment(TesselFrame::kLast, "101 0 0  101 101 111111111 0").Bytes();
  DecodeResult r = Decode(frame, 1, 4, 2, static_cast<ULONG>(frame.size() + 8));
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.length, 1u);
  EXPECT_EQ(r.mosaic, (std::vector<UCHAR>{1, 0, 2, 1, 0, 0, 1, 0xAA}));
}

TEST_F(TesselDecoderTest, SegmentLimitsFail) {
  // L above 8192.
  std::vector<UCHAR> tooLong = TesselFrame().Segment(TesselFrame::kLast, "0 0 0", 8193).Pad(2000).Bytes();
  EXPECT_EQ(Decode(tooLong, 1, 2, 2, 0).status, 5);
  // A payload starting beyond the input limit: three bytes per cell make 12 for four cells, and the second
  // segment's payload would start at 10.
  std::vector<UCHAR> late = TesselFrame()
                                .Segment(TesselFrame::kMore, "0 0 0 0")
                                .Segment(TesselFrame::kLast, "0 0 0 0 0 0 0 0 0")
                                .Bytes();
  EXPECT_EQ(Decode(late, 1, 4, 4, 0).status, 5);
  EXPECT_EQ(Decode(late, 1, 4, 4, static_cast<ULONG>(late.size() + 8)).status, 0);
}

// The tables follow whichever rebuilt them last: the buffer request (size or step changed) or the ISP step
// parameter, which rebuilds them without touching the buffer cache.
TEST_F(TesselDecoderTest, TablesFollowTheirLastBuilder) {
  std::vector<UCHAR> frame = TesselFrame().Segment(TesselFrame::kLast, "101 0 0").Bytes();
  const ULONG length = static_cast<ULONG>(frame.size() + 8);
  EXPECT_EQ(Decode(frame, 2, 2, 2, length).mosaic[0], 2);
  EXPECT_EQ(BuildTesselTables(5), 1);
  EXPECT_EQ(Decode(frame, 2, 2, 2, length).mosaic[0],
            5);  // same size and step: buffer kept, tables not rebuilt
  EXPECT_EQ(Decode(frame, 2, 4, 2, length).mosaic[0], 2);  // new size: buffer and tables rebuilt for step 2
  EXPECT_EQ(BuildTesselTables(7), 1);
  EXPECT_EQ(Decode(frame, 3, 4, 2, length).mosaic[0], 3);  // new step
}

TEST_F(TesselDecoderTest, WorkBufferIsKeptUntilSizeOrStepChange) {
  // Without a given length a frame may use three bytes per cell, so the frames here have 64 and 32 cells.
  std::vector<UCHAR> frame = TesselFrame().Segment(TesselFrame::kLast, "101 0 0").Bytes();
  const ULONG bytes = static_cast<ULONG>(frame.size());
  const SIZE_T blocksBefore = pool::LiveBlocks(POOL_TAG_WDM);
  UCHAR* first = nullptr;
  ASSERT_EQ(Tessel_Bayer(frame.data(), 1, 16, 16, &first, nullptr, bytes), 0);
  EXPECT_EQ(first, pbTSWorkingBuffer);
  EXPECT_EQ(ulTesselCells, 64u);
  EXPECT_EQ(nTesselAllocStep, 1);
  EXPECT_EQ(AllocTesselWorkBuffer(64, 1), 0);
  EXPECT_EQ(pbTSWorkingBuffer, first);
  EXPECT_EQ(pool::LiveBlocks(POOL_TAG_WDM), blocksBefore + 1);

  // Without a buffer: -1 when the caller brings none, a normal decode when it does.
  pool::FailTag(POOL_TAG_WDM);
  UCHAR* none = nullptr;
  EXPECT_EQ(Tessel_Bayer(frame.data(), 1, 16, 8, &none, nullptr, bytes), -1);
  EXPECT_EQ(Tessel_Bayer(frame.data(), 1, 16, 8, nullptr, nullptr, bytes), -1);
  EXPECT_EQ(AllocTesselWorkBuffer(32, 1), 1);
  EXPECT_EQ(pbTSWorkingBuffer, nullptr);
  UCHAR own[128] = {};
  UCHAR* mine = own;
  EXPECT_EQ(Tessel_Bayer(frame.data(), 1, 16, 8, &mine, nullptr, bytes), 0);
  EXPECT_EQ(mine, own);
  EXPECT_EQ(own[0], 1);
  pool::ClearFailures();

  UCHAR* again = nullptr;
  EXPECT_EQ(Tessel_Bayer(frame.data(), 1, 16, 8, &again, nullptr, bytes), 0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[0], 1);
  FreeTesselWorkBuffer();
  EXPECT_EQ(pbTSWorkingBuffer, nullptr);
  EXPECT_EQ(ulTesselWorkSize, 0u);
  EXPECT_EQ(pool::LiveBlocks(POOL_TAG_WDM), blocksBefore);
}

}  // namespace
