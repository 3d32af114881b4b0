// Dead-pixel correction with an installed list: where each entry lands for Tessel (full and quarter size)
// and other sources, which entries are skipped, and where the list ends.
#include "isp_fixture.h"

namespace {

constexpr LONG kStartColumn = 100, kStartRow = 50;

std::vector<UCHAR> Pattern(SIZE_T n) {
  std::vector<UCHAR> v(n);
  for (SIZE_T i = 0; i < n; ++i) v[i] = static_cast<UCHAR>(i * i * 13 + i * 7 + 5);
  return v;
}

struct Site {
  int row, column;
};

// The mosaic after correcting p (and copying its value to `second` when given), rows of `width`.
std::vector<UCHAR> Corrected(std::vector<UCHAR> v, int width, Site p, const Site* second) {
  const int at = p.row * width + p.column;
  const UCHAR mean = static_cast<UCHAR>((v[at - 2] + v[at + 2]) / 2);
  v[at] = mean;
  if (second != nullptr) v[second->row * width + second->column] = mean;
  return v;
}

class DeadPixelsTest : public IspTest {
 protected:
  // Installs the entries followed by a terminator.
  void Install(std::vector<DeadPixelEntry> entries) {
    m_list = std::move(entries);
    m_list.push_back({0, 0});
    pDeadPixelList = m_list.data();
  }
  void UseTessel() { SetBayerIntParam(BAYER_INT_SOURCE_FORMAT, BAYER_SOURCE_TBYR); }

 private:
  std::vector<DeadPixelEntry> m_list;
};

TEST_F(DeadPixelsTest, WithoutAListTheMosaicIsUnchanged) {
  for (LONG format : {0, BAYER_SOURCE_TBYR}) {
    SetBayerIntParam(BAYER_INT_SOURCE_FORMAT, format);
    std::vector<UCHAR> mosaic = Pattern(40 * 32);
    const std::vector<UCHAR> before = mosaic;
    CorrectDeadPixels(mosaic.data(), 40, 32, 10, 8, 0, 0);
    CorrectDeadPixels(mosaic.data(), 40, 32, 40, 32, kStartColumn, kStartRow);
    EXPECT_EQ(mosaic, before);
  }
}

TEST_F(DeadPixelsTest, OtherSourcesCorrectThePixelItselfAtAnyOutputSize) {
  struct {
    ULONG width, height;
    LONG outWidth, outHeight;
    int dx, dy;
  } const cases[] = {
      {10, 8, 10, 8, 5, 3},     // byte 35 becomes the mean of bytes 33 and 37
      {40, 32, 10, 8, 25, 20},  // quarter-sized output is quarter mode only for Tessel
  };
  for (const auto& c : cases) {
    Install({{static_cast<SHORT>(kStartColumn + c.dx), static_cast<SHORT>(kStartRow + c.dy)}});
    std::vector<UCHAR> mosaic = Pattern(SIZE_T{c.width} * c.height);
    const std::vector<UCHAR> before = mosaic;
    CorrectDeadPixels(mosaic.data(), c.width, c.height, c.outWidth, c.outHeight, kStartColumn, kStartRow);
    EXPECT_EQ(mosaic, Corrected(before, int(c.width), {c.dy, c.dx}, nullptr)) << c.dx << ',' << c.dy;
  }
}

struct PlacementCase {
  int dx, dy;  // from the window origin (Tessel windows start one pixel up and left)
  Site p;
  bool hasSecond;
  Site second;
};

TEST_F(DeadPixelsTest, TesselEntriesLandByTheParityOfTheirOffset) {
  const PlacementCase cases[] = {
      {5, 4, {2, 5}, true, {3, 4}},  // odd, even
      {4, 5, {5, 2}, true, {4, 3}},  // even, odd
      {4, 4, {2, 2}, false, {}},     // even, even
      {5, 5, {5, 5}, false, {}},     // odd, odd
  };
  UseTessel();
  for (const PlacementCase& c : cases) {
    Install({{static_cast<SHORT>(kStartColumn - 1 + c.dx), static_cast<SHORT>(kStartRow - 1 + c.dy)}});
    std::vector<UCHAR> mosaic = Pattern(20 * 16);
    const std::vector<UCHAR> before = mosaic;
    CorrectDeadPixels(mosaic.data(), 20, 16, 20, 16, kStartColumn, kStartRow);
    EXPECT_EQ(mosaic, Corrected(before, 20, c.p, c.hasSecond ? &c.second : nullptr)) << c.dx << ',' << c.dy;
  }
}

struct QuarterCase {
  SHORT column, row;  // sensor position
  Site p, second;
};

TEST_F(DeadPixelsTest, QuarterModeHalvesTheOffsetAndChoosesBySensorParity) {
  // Window origin (99, 49) after the Tessel shift; every entry lands on half-size position (4, 5).
  const QuarterCase cases[] = {
      {110, 58, {4, 5}, {2, 3}},  // even column, even row
      {109, 58, {4, 3}, {3, 4}},  // odd, even
      {110, 57, {4, 5}, {3, 6}},  // even, odd
      {109, 57, {2, 3}, {3, 4}},  // odd, odd
  };
  UseTessel();
  for (const QuarterCase& c : cases) {
    Install({{c.column, c.row}});
    std::vector<UCHAR> mosaic = Pattern(40 * 32);  // a 40 x 32 image decoded at half size: 20 x 16
    const std::vector<UCHAR> before = mosaic;
    CorrectDeadPixels(mosaic.data(), 40, 32, 10, 8, kStartColumn, kStartRow);
    EXPECT_EQ(mosaic, Corrected(before, 20, c.p, &c.second)) << c.column << ',' << c.row;
  }
}

TEST_F(DeadPixelsTest, EntriesOutsideTheWindowOrReachingPastTheMosaicAreSkipped) {
  const DeadPixelEntry valid{kStartColumn + 5, kStartRow + 3};
  const DeadPixelEntry skipped[] = {
      {kStartColumn, kStartRow + 3},       // first column of the window
      {kStartColumn + 5, kStartRow},       // first row
      {kStartColumn - 3, kStartRow + 3},   // left of the window
      {kStartColumn + 10, kStartRow + 3},  // one past the last column
      {kStartColumn + 5, kStartRow + 8},   // one past the last row
      {kStartColumn + 9, kStartRow + 7},   // last pixel: its right neighbour is past the mosaic
      {kStartColumn + 8, kStartRow + 7},   // the same for p + 2 at the very end
  };
  for (const DeadPixelEntry& s : skipped) {
    Install({s, valid});
    std::vector<UCHAR> mosaic = Pattern(10 * 8);
    const std::vector<UCHAR> before = mosaic;
    CorrectDeadPixels(mosaic.data(), 10, 8, 10, 8, kStartColumn, kStartRow);
    EXPECT_EQ(mosaic, Corrected(before, 10, {3, 5}, nullptr)) << s.nColumn << ',' << s.nRow;
  }
}

TEST_F(DeadPixelsTest, TesselPositionsBeforeTheMosaicAreSkipped) {
  UseTessel();
  // dx = dy = 2, even/even: p = (0, 0), whose left neighbour lies before the mosaic.
  Install({{kStartColumn + 1, kStartRow + 1}});
  std::vector<UCHAR> mosaic = Pattern(20 * 16);
  const std::vector<UCHAR> before = mosaic;
  CorrectDeadPixels(mosaic.data(), 20, 16, 20, 16, kStartColumn, kStartRow);
  EXPECT_EQ(mosaic, before);
}

TEST_F(DeadPixelsTest, TheListEndsAtAZeroOrMinusOneColumnOrAfterSixteenEntries) {
  const DeadPixelEntry valid{kStartColumn + 5, kStartRow + 3};
  const DeadPixelEntry outside{kStartColumn, kStartRow};  // skipped, does not end the list
  struct {
    const char* what;
    std::vector<DeadPixelEntry> entries;
    bool corrected;
  } cases[] = {
      {"column 0 first", {{0, kStartRow + 3}, valid}, false},
      {"column -1 first", {{-1, kStartRow + 3}, valid}, false},
      {"valid 16th", std::vector<DeadPixelEntry>(15, outside), true},
      {"valid 17th", std::vector<DeadPixelEntry>(16, outside), false},
  };
  cases[2].entries.push_back(valid);
  cases[3].entries.push_back(valid);
  for (auto& c : cases) {
    Install(c.entries);
    std::vector<UCHAR> mosaic = Pattern(10 * 8);
    const std::vector<UCHAR> before = mosaic;
    CorrectDeadPixels(mosaic.data(), 10, 8, 10, 8, kStartColumn, kStartRow);
    EXPECT_EQ(mosaic != before, c.corrected) << c.what;
  }
}

TEST_F(DeadPixelsTest, OddAndTinyMosaicsAreNeverWrittenOutside) {
  struct {
    ULONG width, height;
  } const sizes[] = {{0, 0}, {1, 1}, {3, 1}, {1, 5}, {5, 3}, {7, 9}, {4, 4}};
  for (LONG format : {0, BAYER_SOURCE_TBYR})
    for (const auto& s : sizes) {
      SetBayerIntParam(BAYER_INT_SOURCE_FORMAT, format);
      std::vector<DeadPixelEntry> entries;
      for (SHORT dy = 1; dy < 4; ++dy)
        for (SHORT dx = 1; dx < 6 && entries.size() < 16; ++dx)
          entries.push_back({SHORT(kStartColumn + dx), SHORT(kStartRow + dy)});
      Install(entries);
      std::vector<UCHAR> mosaic = Pattern(SIZE_T{s.width} * s.height);  // exact size: ASan sees any overrun
      CorrectDeadPixels(mosaic.data(), s.width, s.height, LONG(s.width / 4), LONG(s.height / 4), kStartColumn,
                        kStartRow);
      CorrectDeadPixels(mosaic.data(), s.width, s.height, LONG(s.width), LONG(s.height), kStartColumn,
                        kStartRow);
    }
}

}  // namespace
