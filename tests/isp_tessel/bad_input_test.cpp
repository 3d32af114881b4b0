// Broken camera data: truncated frames, garbage, huge lengths, runs of one-bits, sizes that do not match.
// Every frame is an exact-size heap copy, so AddressSanitizer reports any read past its end; after each
// broken frame the next good one must decode as before.
#include <gtest/gtest.h>

#include <random>

#include "sim/qxlite_encoder.h"
#include "sim/scene.h"
#include "sim/tessel_encoder.h"
#include "tessel_fixture.h"

namespace {

constexpr ULONG kWidth = 96, kHeight = 64;
constexpr int kCompression = 4;

struct Codec {
  const char* name;
  DecoderFn decode;
  std::vector<UCHAR> (*encode)(const UCHAR*, ULONG, ULONG, int);
  ULONG phase;
};

const Codec kCodecs[] = {{"Tessel", Tessel_Bayer, sim::EncodeTessel, 0},
                         {"QXLite", QXLite_Bayer, sim::EncodeQXLite, 3}};

class BadInputTest : public TesselStateTest {
 protected:
  std::vector<UCHAR> GoodFrame(const Codec& codec) {
    std::vector<UCHAR> mosaic(kWidth * kHeight);
    sim::RenderMosaic(0, 100, 200, kWidth, kHeight, 1, codec.phase, mosaic.data());
    return codec.encode(mosaic.data(), kWidth, kHeight, kCompression);
  }
  // Decodes into the work buffer, as the RGB path does: no caller buffer, no length.
  LONG DecodeToWork(const Codec& codec, const std::vector<UCHAR>& frame, ULONG width = kWidth,
                    ULONG height = kHeight, ULONG* length = nullptr) {
    std::vector<UCHAR> copy(frame);
    UCHAR* out = nullptr;
    return codec.decode(copy.empty() ? nullptr : copy.data(), kCompression, width, height, &out, length,
                        static_cast<ULONG>(copy.size()));
  }
  std::vector<UCHAR> WorkMosaic() {
    return std::vector<UCHAR>(pbTSWorkingBuffer, pbTSWorkingBuffer + kWidth * kHeight);
  }
};

// A cut that removes only the zero padding may still decode, and then exactly as the whole frame does.
TEST_F(BadInputTest, TruncatedFramesFailAtEveryCut) {
  for (const Codec& codec : kCodecs) {
    const std::vector<UCHAR> good = GoodFrame(codec);
    ASSERT_EQ(DecodeToWork(codec, good), 0) << codec.name;
    const std::vector<UCHAR> reference = WorkMosaic();
    int failed = 0;
    for (size_t cut = 0; cut < good.size(); ++cut) {
      std::vector<UCHAR> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
      const LONG status = DecodeToWork(codec, truncated);
      ASSERT_TRUE(status == 5 || status == 0) << codec.name << " cut " << cut;
      if (status == 0) {
        EXPECT_EQ(WorkMosaic(), reference) << codec.name << " cut " << cut;
      }
      failed += status == 5;
    }
    EXPECT_GT(failed, static_cast<int>(good.size()) - 16) << codec.name;
    ASSERT_EQ(DecodeToWork(codec, good), 0) << codec.name;
    EXPECT_EQ(WorkMosaic(), reference) << codec.name;
  }
}

TEST_F(BadInputTest, GarbageNeverReadsOutsideTheFrame) {
  std::mt19937 random(1234);
  for (const Codec& codec : kCodecs) {
    const std::vector<UCHAR> good = GoodFrame(codec);
    ASSERT_EQ(DecodeToWork(codec, good), 0);
    const std::vector<UCHAR> reference = WorkMosaic();
    for (int round = 0; round < 300; ++round) {
      std::vector<UCHAR> garbage(random() % 64 + (round % 3 == 0 ? random() % 4000 : 0));
      for (UCHAR& b : garbage) b = static_cast<UCHAR>(random());
      // Half of the rounds keep a plausible first segment header in front.
      if (round % 2 && garbage.size() >= 4) {
        garbage[0] = garbage[1] = garbage[3] = 0;
        garbage[2] = 0x10;
      }
      ULONG length = round % 5 == 0 ? 0xFFFFFFFFu : 0;
      const LONG status = DecodeToWork(codec, garbage, kWidth, kHeight, &length);
      ASSERT_TRUE(status == 0 || status == 5) << codec.name << " round " << round;
    }
    ASSERT_EQ(DecodeToWork(codec, good), 0);
    EXPECT_EQ(WorkMosaic(), reference) << codec.name;
  }
}

TEST_F(BadInputTest, RunsOfOneBitsAndHugeLengthsFail) {
  std::vector<UCHAR> ones(4096, 0xFF);
  for (const Codec& codec : kCodecs) EXPECT_EQ(DecodeToWork(codec, ones), 5) << codec.name;
  // Tessel: a segment of all one-bits, and a segment length of 65535 bits.
  std::vector<UCHAR> onesSegment = {0x00, 0x00, 0x10, 0x00};
  onesSegment.resize(4096, 0xFF);
  EXPECT_EQ(DecodeToWork(kCodecs[0], onesSegment), 5);
  std::vector<UCHAR> huge = {0x00, 0x00, 0xFF, 0xFF};
  huge.resize(20000, 0);
  EXPECT_EQ(DecodeToWork(kCodecs[0], huge), 5);
  // A given frame length far beyond the real bytes: the reads stop at the real end.
  for (const Codec& codec : kCodecs) {
    std::vector<UCHAR> good = GoodFrame(codec);
    good.resize(good.size() / 2);
    ULONG length = 0x7FFFFFFF;
    EXPECT_EQ(DecodeToWork(codec, good, kWidth, kHeight, &length), 5) << codec.name;
  }
  EXPECT_EQ(DecodeToWork(kCodecs[0], {}), 5);
  EXPECT_EQ(DecodeToWork(kCodecs[1], {}), 5);
}

// A larger size than the frame was made for runs out of data. A smaller one decodes the codes it asks for
// and ignores the rest; a Tessel frame's last-segment flag ends a larger size early but successfully, with
// fewer cells than the size has.
TEST_F(BadInputTest, SizesThatDoNotMatchTheFrame) {
  const Codec& qx = kCodecs[1];
  EXPECT_EQ(DecodeToWork(qx, GoodFrame(qx), kWidth + 2, kHeight), 5);
  EXPECT_EQ(DecodeToWork(qx, GoodFrame(qx), kWidth * 2, kHeight * 2), 5);
  EXPECT_EQ(DecodeToWork(qx, GoodFrame(qx), kWidth - 2, kHeight), 0);

  const Codec& ts = kCodecs[0];
  ULONG cells = 0;
  EXPECT_EQ(DecodeToWork(ts, GoodFrame(ts), kWidth * 2, kHeight, &cells), 0);
  EXPECT_EQ(cells, kWidth * kHeight / 4);
  EXPECT_EQ(DecodeToWork(ts, GoodFrame(ts), kWidth / 2, kHeight, &cells), 0);
  EXPECT_EQ(cells, kWidth * kHeight / 8);
  // Sizes too large for any buffer fail at once.
  EXPECT_EQ(DecodeToWork(ts, GoodFrame(ts), 0xFFFFFFFFu, 0xFFFFFFFFu), 5);
  EXPECT_EQ(DecodeToWork(qx, GoodFrame(qx), 0xFFFFFFFFu, 0xFFFFFFFFu), 5);
}

// Sizes whose cell count is not a whole number of rows of cells: a cell that would reach past the buffer
// fails instead of writing there.
TEST_F(BadInputTest, CellsNeverWritePastTheBuffer) {
  // 6 x 3: three cells per row but only four cells, a 16-byte buffer with a 6-byte stride.
  TesselFrame f;
  f.Segment(TesselFrame::kLast, "0 0 0 0 0 0 0 0 0 0 0 0");
  ULONG length = static_cast<ULONG>(f.Bytes().size() + 8);
  DecodeResult r = DecodeInto(Tessel_Bayer, f.Bytes(), 1, 6, 3, length, 16);
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.length, 3u);
}

}  // namespace
