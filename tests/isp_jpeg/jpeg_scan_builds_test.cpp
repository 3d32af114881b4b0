// The scan decoder's fast paths and both builds of its MCU loop (SSE2 and, where the processor has it,
// AVX2) against the same scan decoded one step at a time with the flat entropy and block functions, which
// keep the byte-at-a-time reader: good frames at every quantiser scale and frames with flipped bytes,
// stray markers and cut ends, and random blocks under random quantiser tables. Output (including what a stop
// leaves untouched), result and reader state must be equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "isp/jpeg_bayer_fast.h"
#include "jpeg_test_support.h"

namespace {

using Bytes = std::vector<UCHAR>;

struct ScanOutcome {
  UCHAR term = 0;
  Bytes mosaic;
  LONGLONG position = 0;  // bits of entropy-coded data consumed (stuffing bytes not counted)
  LONG bitCount = 0;
  ULONGLONG bits = 0;
};

// The readers may hold different amounts of look-ahead; the bit they stopped at and the bits they hold
// in common must agree.
bool operator==(const ScanOutcome& a, const ScanOutcome& b) {
  const LONG common = std::min(a.bitCount, b.bitCount);
  const ULONGLONG mask = common == 0 ? 0 : ~0ull << (64 - common);
  return a.term == b.term && a.mosaic == b.mosaic && a.position == b.position &&
         (a.bits & mask) == (b.bits & mask);
}

// Consumed data bits of a reader that has loaded `scan` up to `loadedEnd` and holds `held` of those bits:
// the zero byte after a stuffed 0xFF carries no data.
LONGLONG DataPosition(const Bytes& scan, size_t loadedEnd, LONG held) {
  LONGLONG bytes = 0;
  for (size_t i = 0; i < loadedEnd && i < scan.size(); ++i)
    if (!(i > 0 && scan[i] == 0x00 && scan[i - 1] == 0xFF)) ++bytes;
  return 8 * bytes - held;
}

constexpr UCHAR kUntouched = 0x5A;

// The scan decoded with the flat functions, stopping as the scan decoder does: the blocks of the MCU
// decoded before the stop are kept.
ScanOutcome FlatDecode(Bytes scan, ULONG width, ULONG height) {
  ScanOutcome o;
  o.mosaic.assign(width * height, kUntouched);
  ResetBitReader(scan.data(), static_cast<ULONG>(scan.size()));
  const LONG rb = FrmHdr.Comp[0].Tq;
  LONG pred[4] = {};
  for (ULONG my = 0; my < height / 16 && !DecTerminateCode; ++my)
    for (ULONG mx = 0; mx < width / 16 && !DecTerminateCode; ++mx) {
      SHORT samples[4][64];
      int b = 0;
      for (; b < 4; ++b) {
        LONG block[64];
        const LONG id = b == 0 || b == 3 ? DecRBHTable : 0;
        const LONG diff = GetDCCoeff(id);
        if (DecTerminateCode) break;
        pred[b] += diff;
        block[0] = pred[b];
        const LONG last = GetACCoeff(block, id);
        if (DecTerminateCode) break;
        DeQuant(block, DecQTable[b == 0 || b == 3 ? rb : 0], last);
        Idct(block, samples[b]);
      }
      for (int done = 0; done < b; ++done)
        PutBayerData(o.mosaic.data() + (16 * my + done / 2) * width + 16 * mx + done % 2, samples[done],
                     width);
    }
  o.term = DecTerminateCode;
  o.position = DataPosition(scan, static_cast<size_t>(pDecCurrent - scan.data()), DecBitCount);
  o.bitCount = DecBitCount;
  o.bits = bd;
  return o;
}

ScanOutcome BuildDecode(bool avx2, Bytes scan, ULONG width, ULONG height) {
  ScanOutcome o;
  o.mosaic.assign(width * height, kUntouched);
  o.term = jpeg_bayer::ScanDecodeBayerBuild(avx2, scan.data(), o.mosaic.data(), width, height,
                                            static_cast<ULONG>(scan.size()));
  o.position = DataPosition(scan, static_cast<size_t>(pDecCurrent - scan.data()), DecBitCount);
  o.bitCount = DecBitCount;
  o.bits = bd;
  return o;
}

class JpegScanBuildsTest : public jpeg_test::JpegBayerTest {
 protected:
  // Parses the frame's header (tables and frame header) and returns its scan data.
  static Bytes ScanOf(const Bytes& frame) {
    Bytes copy(frame);
    JPEG_FRAME_HEADER fh;
    JPEG_SCAN_HEADER sh;
    const LONG offset =
        DecodeJPEGHeader(copy.data(), static_cast<LONG>(std::min<size_t>(copy.size(), 1000)), &fh, &sh);
    EXPECT_GT(offset, 0);
    return Bytes(frame.begin() + std::max<LONG>(offset, 0), frame.end());
  }

  void ExpectBuildsMatchFlat(const Bytes& scan, ULONG width, ULONG height, const std::string& what) {
    const ScanOutcome reference = FlatDecode(scan, width, height);
    for (bool avx2 : {false, true}) {
      const ScanOutcome actual = BuildDecode(avx2, scan, width, height);
      EXPECT_TRUE(actual == reference)
          << what << (avx2 ? " (AVX2 build)" : " (SSE2 build)") << ": result " << int(actual.term)
          << " against " << int(reference.term) << ", mosaic "
          << (actual.mosaic == reference.mosaic ? "equal" : "differs") << ", reader at bit "
          << actual.position << " against " << reference.position;
    }
  }
};

TEST_F(JpegScanBuildsTest, GoodFramesAtEveryScaleMatchTheFlatFunctions) {
  for (ULONG width : {96u, 320u})
    for (int value = 0; value <= 7; ++value) {
      const ULONG height = width * 3 / 4;
      const Bytes scene = jpeg_test::SceneMosaic(width, height, static_cast<ULONG>(value));
      const Bytes scan = ScanOf(sim::EncodeJpegBayer(scene.data(), width, height, value));
      ExpectBuildsMatchFlat(scan, width, height, std::to_string(width) + " value " + std::to_string(value));
    }
}

// A scan of random blocks of every shape the scan loop tells apart: DC only, a zero run before the end of
// block, coefficients within zigzag index 9 (reduced transform), up to any index, ending at 63 without an end
// of block; magnitudes up to category 10.
Bytes RandomBlocksScan(std::mt19937& random, int blocks) {
  jpeg_test::BitWriter w;
  for (int b = 0; b < blocks; ++b) {
    w.Dc(static_cast<int>(random() % 255) - 127);
    const int shape = static_cast<int>(random() % 5);
    if (shape == 0) {
      w.Eob();
      continue;
    }
    if (shape == 1) {
      w.Code(2, 0xF0).Eob();  // sixteen zeros, then the end: no coefficient
      continue;
    }
    const int limit = shape == 2 ? 9 : 63;
    int k = 1;
    while (k <= limit) {
      const int run = static_cast<int>(random() % (shape == 2 ? 3 : 6));
      if (k + run > limit) break;
      const int bits = 1 + static_cast<int>(random() % 10);
      int v = static_cast<int>((1u << (bits - 1)) + random() % (1u << (bits - 1)));
      w.Ac(run, random() % 2 ? v : -v);
      k += run + 1;
      if (shape != 4 && random() % 6 == 0) break;
    }
    if (k <= 63) w.Eob();
  }
  return w.Bytes();
}

TEST_F(JpegScanBuildsTest, RandomBlocksWithRandomTablesMatchTheFlatFunctions) {
  std::mt19937 random(7);
  const ULONG width = 64, height = 32;  // 8 MCUs of 4 blocks
  for (int round = 0; round < 400; ++round) {
    const int tableKind = round % 3;
    for (int t = 0; t < 2; ++t)
      for (int k = 0; k < 64; ++k)
        DecQTable[t][k] = tableKind == 0   ? 16 * static_cast<LONG>(1 + random() % 8)
                          : tableKind == 1 ? 16 * static_cast<LONG>(1 + random() % 255)
                                           : static_cast<LONG>(random() % 65536);  // wrapping products
    FrmHdr.Comp[0].Tq = round % 2;
    // Now and then the red and blue blocks on the chrominance tables (the scan loop's general form): the
    // blocks were coded for the luminance ones, so these scans may stop anywhere.
    DecRBHTable = round % 4 == 3 ? 1 : 0;
    const Bytes scan = RandomBlocksScan(random, static_cast<int>(width * height / 64));
    if (DecRBHTable == 0) {
      ASSERT_EQ(FlatDecode(scan, width, height).term, 0) << "round " << round << ": the scan is not whole";
    }
    ExpectBuildsMatchFlat(scan, width, height, "round " + std::to_string(round));
  }
}

TEST_F(JpegScanBuildsTest, DamagedScansStopWhereTheFlatFunctionsStop) {
  std::mt19937 random(5);
  const ULONG width = 160, height = 128;
  for (int round = 0; round < 300; ++round) {
    const Bytes scene = jpeg_test::SceneMosaic(width, height, static_cast<ULONG>(round));
    Bytes scan = ScanOf(sim::EncodeJpegBayer(scene.data(), width, height, round % 6));
    switch (round % 4) {
      case 0:  // flipped bytes
        for (int i = 0; i < 1 + round % 5; ++i)
          scan[random() % scan.size()] ^= static_cast<UCHAR>(1 + random() % 255);
        break;
      case 1:  // a marker in the middle
        scan.insert(scan.begin() + static_cast<long>(random() % scan.size()),
                    {0xFF, static_cast<UCHAR>(random() % 2 ? 0xD9 : 0xD0 + random() % 8)});
        break;
      case 2:  // cut anywhere
        scan.resize(random() % scan.size());
        break;
      default:  // garbage, rich in 0xFF
        for (size_t i = random() % scan.size(); i < scan.size(); ++i)
          scan[i] = random() % 4 == 0 ? 0xFF : static_cast<UCHAR>(random());
    }
    ExpectBuildsMatchFlat(scan, width, height, "round " + std::to_string(round));
  }
}

}  // namespace
