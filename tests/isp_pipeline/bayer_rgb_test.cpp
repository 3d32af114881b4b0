// Bayer_RGB: the format gate, the conversion record (phase, scale, picture values, mode), the passes, the
// mirrors and dead pixels on the mosaic, and bad sizes that must stay inside the mosaic and the output.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include "isp_fixture.h"

namespace {

// Fill byte for output buffers. A changed byte proves a write, though a write of 0x5A itself would
// go unseen.
constexpr UCHAR kUntouched = 0x5A;

// The mosaic holds exactly width x height bytes. The output defaults to 64 bytes, far too few for
// a 64 x 48 bitmap, so a test that runs the real pass must ask for the full size.
struct Frame {
  ULONG width, height;
  std::vector<UCHAR> mosaic, rgb;
  Frame(ULONG w, ULONG h, SIZE_T rgbBytes = 64)
      : width(w), height(h), mosaic(SIZE_T(w) * h), rgb(rgbBytes, kUntouched) {
    // The i / 13 term keeps the pattern from repeating every 256 bytes; with i * 7 alone, rows of
    // 64 bytes would be equal four rows apart.
    for (SIZE_T i = 0; i < mosaic.size(); ++i) mosaic[i] = static_cast<UCHAR>(i * 7 + i / 13);
  }
  // Bayer_RGB takes the start row before the start column, the reverse of CorrectDeadPixels.
  LONG Convert(LONG outWidth, LONG outHeight, LONG bitCount = 24, LONG startRow = 0, LONG startColumn = 0) {
    return Bayer_RGB(mosaic.data(), rgb.data(), width, height, outWidth, outHeight, bitCount, 0, startRow,
                     startColumn);
  }
  bool RgbUntouched() const {
    return std::all_of(rgb.begin(), rgb.end(), [](UCHAR b) { return b == kUntouched; });
  }
};

class BayerRgbTest : public IspTest {
 protected:
  void SetUp() override {
    IspTest::SetUp();
    RecordingPass::Install();
  }
  // Refers to the live list, so clearing the records empties it and invalidates references to its
  // elements. Copy it to keep a frame's passes.
  static const std::vector<BayerConvertParams>& Passes() { return RecordingPass::records; }
};

TEST_F(BayerRgbTest, TheRealPassWritesTheBitmapAndLeavesTheMosaic) {
  pfnBayerPass = ConvertBayerPass;
  Frame frame(64, 48, RgbImageBytes(64, 48, 24));
  const std::vector<UCHAR> mosaic = frame.mosaic;
  EXPECT_EQ(frame.Convert(64, 48), 0);
  EXPECT_EQ(frame.mosaic, mosaic);
  EXPECT_FALSE(frame.RgbUntouched());
  const std::vector<UCHAR> converted = frame.rgb;
  // Postprocessing runs on the finished bitmap and is expected to leave each byte as it was.
  EXPECT_EQ(ISPPostprocessRGB(frame.rgb.data(), 64, 48, 64, 48, 24), 0);
  EXPECT_EQ(frame.rgb, converted);
}

TEST_F(BayerRgbTest, FormatGateServesTwentyFourBitsWhileStreamingAndAtLeastThatOtherwise) {
  // A streaming value of 2 is held to 24 bits like 1, yet runs the three passes of still mode. The
  // 1/24 case gives two because it is the first video frame after a reset.
  struct {
    LONG streaming, bitCount;
    SIZE_T passes;
  } const cases[] = {
      {0, 24, 3},  {0, 32, 3}, {0, 48, 3}, {0, 16, 0}, {0, 8, 0},  {0, 0, 0},
      {0, -24, 0}, {1, 24, 2}, {1, 32, 0}, {1, 16, 0}, {2, 24, 3}, {2, 32, 0},
  };
  for (const auto& c : cases) {
    // Each case needs the load state: a working width of 64 left by an accepted case would fail
    // the zero check of the next refused one.
    ResetImageProcessingState();
    RecordingPass::Install();
    RecordingPass::records.clear();
    g_Params.bStreaming = c.streaming;
    // With the byte mirror on, an accepted 64 x 48 frame would change its mosaic, so an unchanged
    // one shows that the gate comes before the mirror.
    g_Params.bMirrorBytes = 1;
    Frame frame(64, 48);
    const std::vector<UCHAR> mosaic = frame.mosaic;
    EXPECT_EQ(frame.Convert(64, 48, c.bitCount), 0);
    EXPECT_EQ(Passes().size(), c.passes) << c.streaming << '/' << c.bitCount;
    if (c.passes == 0) {
      EXPECT_EQ(frame.mosaic, mosaic) << "a refused frame is not touched";
      EXPECT_EQ(nWorkingWidth, 0) << "nor are the tables built for it";
    }
  }
}

TEST_F(BayerRgbTest, StillModeRunsTwoPreparatoryPassesThenAPreparedFinalOne) {
  Frame frame(64, 48);
  // The second round shows that still mode repeats its preparatory passes for each frame, unlike
  // video.
  for (int n = 0; n < 2; ++n) {
    RecordingPass::records.clear();
    frame.Convert(64, 48);
    ASSERT_EQ(Passes().size(), 3u);
    EXPECT_EQ(Passes()[0].bPreparatory, 1);
    EXPECT_EQ(Passes()[1].bPreparatory, 1);
    EXPECT_EQ(Passes()[2].bPreparatory, 0);
    EXPECT_EQ(Passes()[0].bPrepared, 0);
    EXPECT_EQ(Passes()[1].bPrepared, 0);
    EXPECT_EQ(Passes()[2].bPrepared, 1);
  }
  // Still frames do not use up the flag, so a later first video frame keeps its preparatory pass.
  EXPECT_EQ(bFirstVideoPass, 1);
}

TEST_F(BayerRgbTest, OnlyTheFirstVideoFrameSinceLoadRunsAPreparatoryPass) {
  Frame frame(64, 48);
  std::vector<std::vector<LONG>> preparatoryFlags;
  auto convert = [&] {
    RecordingPass::records.clear();
    frame.Convert(64, 48);
    std::vector<LONG> flags;
    for (const BayerConvertParams& p : Passes()) {
      flags.push_back(p.bPreparatory);
      // Video passes are not marked prepared, not even the final one that follows a preparatory
      // pass.
      EXPECT_EQ(p.bPrepared, 0);
    }
    preparatoryFlags.push_back(flags);
  };
  SetBayerBoolParam(BAYER_BOOL_STREAMING, 1);
  convert();
  convert();
  // Leaving and re-entering streaming does not bring the preparatory pass back: the third frame is
  // expected to run one pass, like the second.
  SetBayerBoolParam(BAYER_BOOL_STREAMING, 0);
  SetBayerBoolParam(BAYER_BOOL_STREAMING, 1);
  convert();
  EXPECT_EQ(preparatoryFlags, (std::vector<std::vector<LONG>>{{1, 0}, {0}, {0}}));
  EXPECT_EQ(bFirstVideoPass, 0);
}

TEST_F(BayerRgbTest, RecordCarriesThePictureValuesAndTheMode) {
  // The values all differ, so a picture value copied into the wrong field of the record would
  // show.
  SetBayerIntParam(BAYER_INT_BRIGHTNESS, -12);
  SetBayerIntParam(BAYER_INT_CONTRAST, 300);
  SetBayerIntParam(BAYER_INT_SATURATION, 111);
  SetBayerIntParam(BAYER_INT_HUE, 7);
  SetBayerIntParam(BAYER_INT_SHARPNESS, -7);
  DecTagValue = 0xBEEF;
  Frame frame(64, 48);
  frame.Convert(64, 48);
  // Points into the record list, so all checks on it must come before the loop below clears that
  // list.
  const BayerConvertParams& still = Passes().back();
  EXPECT_EQ(still.nBrightness, -12);
  EXPECT_EQ(still.nContrast, 300);
  EXPECT_EQ(still.nSaturation, 111);
  EXPECT_EQ(still.nHue, 7);
  // -7 / 4 gives -1, where an arithmetic shift right by two would give -2.
  EXPECT_EQ(still.nSharpnessQuarter, -1);  // truncated toward zero
  EXPECT_EQ(still.nTagValue, 0xBEEF);
  EXPECT_EQ(still.nFixed45, 45);
  EXPECT_EQ(still.nFixedOne, 1);
  EXPECT_EQ(still.nModeValue, 66);
  EXPECT_EQ(still.bStillMode, 1);
  EXPECT_EQ(still.bSharpness, 0);
  EXPECT_EQ(still.bNoSharpness, 0);

  // In video the sharpness flag is passed on as set (5 stays 5) and bNoSharpness is 1 only when it
  // is 0. In still mode, checked above, both are 0.
  struct {
    LONG sharpness, noSharpness;
  } const videoCases[] = {{0, 1}, {1, 0}, {5, 0}};
  SetBayerBoolParam(BAYER_BOOL_STREAMING, 1);
  for (const auto& c : videoCases) {
    RecordingPass::records.clear();
    SetBayerBoolParam(BAYER_BOOL_SHARPNESS, c.sharpness);
    frame.Convert(64, 48);
    const BayerConvertParams& video = Passes().back();
    EXPECT_EQ(video.nModeValue, 1);
    EXPECT_EQ(video.bStillMode, 0);
    EXPECT_EQ(video.nTagValue, 0) << "the streaming defaults clear the tag";
    EXPECT_EQ(video.bSharpness, c.sharpness);
    EXPECT_EQ(video.bNoSharpness, c.noSharpness);
  }
}

TEST_F(BayerRgbTest, PhaseComesFromThePhaseFlagsAndTheSensorType) {
  // The phase is 1 for a nonzero column flag plus 2 for a nonzero row flag, so 5 and 9 give 3.
  // Sensor type 1 drops the column part: 1, 1 gives 2.
  struct {
    LONG column, row, sensorType, phase;
  } const cases[] = {
      {0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 0, 2}, {1, 1, 0, 3}, {5, 9, 0, 3},
      {1, 1, 1, 2}, {1, 0, 1, 0}, {1, 0, 2, 1}, {1, 1, 2, 3},
  };
  for (const auto& c : cases) {
    RecordingPass::records.clear();
    g_Params.bColumnPhase = c.column;
    g_Params.bRowPhase = c.row;
    g_Params.nSensorType = c.sensorType;
    Frame frame(64, 48);
    frame.Convert(64, 48);
    ASSERT_FALSE(Passes().empty());
    EXPECT_EQ(Passes().back().nBayerPhase, c.phase) << c.column << c.row << '/' << c.sensorType;
  }
}

TEST_F(BayerRgbTest, ScaleAndWorkingSizeFollowTheOutputSize) {
  // For quarter and half output the working size is twice the output: 643 / 4 is 160, which gives
  // 320 and not 643 / 2 = 321. Otherwise it is the mosaic's own size with scale 1. Both dimensions
  // must match a ratio.
  struct {
    ULONG width, height;
    LONG outWidth, outHeight;
    LONG workWidth, workHeight, scale;
  } const cases[] = {
      {640, 480, 160, 120, 320, 240, 2},   // quarter
      {640, 480, 160, -120, 320, 240, 2},  // top-down quarter
      {643, 482, 160, 120, 320, 240, 2},   // divisions truncate
      {640, 480, 320, 240, 640, 480, 2},   // half
      {640, 480, 320, -240, 640, 480, 2}, {640, 480, 640, 480, 640, 480, 1},
      {640, 480, 160, 240, 640, 480, 1},                          // mixed sizes are not scaled
      {640, 480, 352, 288, 640, 480, 1},  {0, 0, 0, 0, 0, 0, 2},  // 0 is a quarter of 0
  };
  for (const auto& c : cases) {
    RecordingPass::records.clear();
    Frame frame(c.width, c.height);
    frame.Convert(c.outWidth, c.outHeight);
    ASSERT_EQ(Passes().size(), 3u);
    const BayerConvertParams& p = Passes().back();
    EXPECT_EQ(p.nWorkWidth, c.workWidth) << c.outWidth << 'x' << c.outHeight;
    EXPECT_EQ(p.nWorkHeight, c.workHeight) << c.outWidth << 'x' << c.outHeight;
    EXPECT_EQ(p.nScale, c.scale) << c.outWidth << 'x' << c.outHeight;
  }
}

TEST_F(BayerRgbTest, TopDownBitmapsAreHandledLikeBottomUpOnes) {
  Frame up(64, 48), down(64, 48);
  // The group mirror takes its row count from the output height, so equal mosaics show that -48 is
  // used as 48 rows.
  g_Params.bMirrorQuads = 1;
  up.Convert(64, 48);
  const std::vector<BayerConvertParams> upPasses = Passes();
  RecordingPass::records.clear();
  down.Convert(64, -48);
  EXPECT_EQ(nWorkingHeight, 48);
  EXPECT_EQ(down.mosaic, up.mosaic);
  ASSERT_EQ(Passes().size(), upPasses.size());
  // Alike up to the bitmap's own height, which tells the pass the row order.
  for (SIZE_T i = 0; i < upPasses.size(); ++i) {
    // Compares only the bytes in front of nOutHeight. Fields from there on need their own checks,
    // as nBitCount has below, and so would a field added behind it.
    EXPECT_EQ(std::memcmp(&Passes()[i], &upPasses[i], offsetof(BayerConvertParams, nOutHeight)), 0) << i;
    EXPECT_EQ(upPasses[i].nOutHeight, 48);
    EXPECT_EQ(Passes()[i].nOutHeight, -48);
    EXPECT_EQ(Passes()[i].nBitCount, upPasses[i].nBitCount);
  }
}

enum class Expect { Unmirrored, Bytes, Quads };

TEST_F(BayerRgbTest, MosaicIsMirroredByGroupsOrBytesAsTheFlagsAndScaleSay) {
  // The group mirror wins when both flags are set and runs at each scale. The byte mirror is left
  // out when the scale is 2, so 32 x 24 stays as it was while 32 x 48, halved in one dimension
  // only, is mirrored.
  struct {
    LONG quads, bytes;
    LONG outWidth, outHeight;  // of a 64 x 48 mosaic
    Expect expect;
  } const cases[] = {
      {0, 0, 64, 48, Expect::Unmirrored}, {0, 1, 64, 48, Expect::Bytes}, {0, 1, 32, 24, Expect::Unmirrored},
      {0, 1, 16, 12, Expect::Unmirrored}, {0, 1, 32, 48, Expect::Bytes}, {1, 0, 64, 48, Expect::Quads},
      {1, 1, 64, 48, Expect::Quads},      {1, 1, 32, 24, Expect::Quads}, {1, 0, 16, -12, Expect::Quads},
  };
  for (const auto& c : cases) {
    g_Params.bMirrorQuads = c.quads;
    g_Params.bMirrorBytes = c.bytes;
    Frame frame(64, 48);
    std::vector<UCHAR> expected = frame.mosaic;
    const LONG rows = c.outHeight < 0 ? -c.outHeight : c.outHeight;
    if (c.expect == Expect::Bytes) MirrorRowBytes(expected.data(), 64, 48);
    // The byte mirror covers the mosaic's own rows, but the group mirror works on the output size:
    // for 16 x -12 it touches 16 x 12 = 192 of the 3072 bytes.
    if (c.expect == Expect::Quads) MirrorRowQuads(expected.data(), ULONG(c.outWidth), ULONG(rows));
    frame.Convert(c.outWidth, c.outHeight);
    EXPECT_EQ(frame.mosaic, expected) << c.quads << c.bytes << ' ' << c.outWidth << 'x' << c.outHeight;
  }
}

TEST_F(BayerRgbTest, DeadPixelsAreCorrectedOnlyForSensorTypeZeroWithColumnBeforeRow) {
  static DeadPixelEntry list[] = {{105, 53}, {0, 0}};  // dx 5, dy 3 from (100, 50)
  pDeadPixelList = list;
  for (LONG sensorType : {0, 1, 2}) {
    g_Params.nSensorType = sensorType;
    Frame frame(10, 8);
    std::vector<UCHAR> expected = frame.mosaic;
    if (sensorType == 0) expected[35] = static_cast<UCHAR>((expected[33] + expected[37]) / 2);
    // Row and column starts differ so that a swap shows: it would give dx 55 and dy -47, outside
    // the 10 x 8 window, and byte 35 would stay uncorrected.
    frame.Convert(10, 8, 24, /*startRow=*/50, /*startColumn=*/100);
    EXPECT_EQ(frame.mosaic, expected) << sensorType;
  }
}

TEST_F(BayerRgbTest, TablesFollowTheCoefficientsOfTheLastSizeChange) {
  Frame frame(64, 48);
  frame.Convert(64, 48);
  EXPECT_EQ(a_mt_GtoR0[255], -109);
  SetBayerIntParam(BAYER_INT_GTOR, -256);
  // Only the sign of the height differs, so the size counts as unchanged and the new coefficient
  // has no effect yet.
  frame.Convert(64, -48);
  EXPECT_EQ(a_mt_GtoR0[255], -109);
  // The rebuild goes by the output size: the record's working size for 32 x 24 would still be 64 x
  // 48. The new entry is -256 x 255 / 256 = -255.
  frame.Convert(32, 24);
  EXPECT_EQ(a_mt_GtoR0[255], -255);
}

// Sizes no camera sends: every call ends with 0, writes nothing to the output and nothing outside the
// mosaic (the buffers are exact, so AddressSanitizer reports any overrun).
TEST_F(BayerRgbTest, BadSizesStayInsideTheMosaicAndTheOutput) {
  struct {
    ULONG width, height;
    LONG outWidth, outHeight;
  } const cases[] = {
      {0, 0, 0, 0},           {0, 0, 640, 480},
      {1, 1, 1, 1},           {3, 5, 3, 5},
      {7, 3, 7, -3},          {5, 5, 1, 1},
      {9, 7, 4, 3},           {16, 8, 64, 48},
      {16, 8, 16, 480},       {16, 8, -16, 8},
      {16, 8, 17, 8},         {640, 480, 640, INT_MIN},
      {640, 480, INT_MAX, 1}, {640, 480, INT_MIN, 480},
  };
  // With the start at 0, 0 these entries run down a diagonal, so small mosaics meet them at their
  // edges, where a neighbour may lie outside.
  static DeadPixelEntry list[] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {0, 0}};
  for (LONG format : {0, BAYER_SOURCE_TBYR})
    for (LONG quads : {0, 1})
      for (const auto& c : cases) {
        ResetImageProcessingState();
        RecordingPass::Install();
        pDeadPixelList = list;
        SetBayerIntParam(BAYER_INT_SOURCE_FORMAT, format);
        // The byte mirror stays on, so the round without the group mirror exercises it instead.
        g_Params.bMirrorQuads = quads;
        g_Params.bMirrorBytes = 1;
        Frame frame(c.width, c.height, 16);
        EXPECT_EQ(frame.Convert(c.outWidth, c.outHeight), 0);
        EXPECT_TRUE(frame.RgbUntouched());
      }
}

TEST_F(BayerRgbTest, AQuadMirrorReachingPastTheMosaicIsNotRun) {
  g_Params.bMirrorQuads = 1;
  struct {
    LONG outWidth, outHeight;
  } const cases[] = {{17 * 4, 8}, {16, 9}, {-16, 8}, {INT_MAX, 1}};
  // The mosaic has 128 bytes, and 16 x 9 already needs 144. The byte mirror is off, so no other
  // step changes the mosaic.
  for (const auto& c : cases) {
    Frame frame(16, 8);
    const std::vector<UCHAR> before = frame.mosaic;
    frame.Convert(c.outWidth, c.outHeight);
    EXPECT_EQ(frame.mosaic, before) << c.outWidth << 'x' << c.outHeight;
  }
  Frame fits(16, 8);
  std::vector<UCHAR> expected = fits.mosaic;
  // Only the byte count has to fit, not the shape: rows of 32 bytes are mirrored in a mosaic whose
  // own rows have 16.
  MirrorRowQuads(expected.data(), 32, 4);
  fits.Convert(32, 4);  // 32 x 4 bytes is exactly the 16 x 8 mosaic
  EXPECT_EQ(fits.mosaic, expected);
}

TEST_F(BayerRgbTest, AHeightWithoutAnAbsoluteValueIsRefused) {
  Frame frame(64, 48);
  // Negating INT_MIN overflows a 32-bit LONG. The call still returns 0, so a refusal shows only in
  // the absent passes and the unset working width.
  EXPECT_EQ(frame.Convert(64, INT_MIN), 0);
  EXPECT_TRUE(Passes().empty());
  EXPECT_EQ(nWorkingWidth, 0);
}

}  // namespace
