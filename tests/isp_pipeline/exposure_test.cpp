// Streaming-mode sensor control through a recording sensor-access table: the flicker fit, the two
// sensor types, auto exposure from the frame's brightness, and the reset-level balance.
#include "isp_fixture.h"

namespace {

// SensorCall compares all four fields, and the recording table stores the register argument of
// each write, so a matching exposure write must carry 0 in that position.
SensorCall kExposure(int e) { return {true, eSensorExposure, e, 0}; }
// The register comes first here but last in SensorCall, whose third member is the value; swapping
// the two would still compile, since both are ints.
SensorCall kRegisterWrite(int reg, int value) { return {true, eSensorRegister, value, reg}; }

// A mosaic whose colour at (y, x) is RGGB[(y + r) % 2][(x + c) % 2] for phase p = 2r + c.
std::vector<UCHAR> BayerMosaic(int width, int height, int phase, UCHAR red, UCHAR green, UCHAR blue) {
  std::vector<UCHAR> v(SIZE_T(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The high bit of the phase shifts the rows and the low bit the columns. With phase 1 the
      // first row starts green, red and the second blue, green.
      const int ry = (y + (phase >> 1)) % 2, cx = (x + (phase & 1)) % 2;
      v[SIZE_T(y) * width + x] = ry == 0 ? (cx == 0 ? red : green) : (cx == 0 ? green : blue);
    }
  return v;
}

// A uniform grey mosaic of value v measures luma 2047 v / 2048: 41 gives 40, 70 gives 69, 255 gives 254.
std::vector<UCHAR> Grey(int width, int height, UCHAR v) {
  return std::vector<UCHAR>(SIZE_T(width) * height, v);
}

class ExposureTest : public IspTest {
 protected:
  void SetUp() override {
    IspTest::SetUp();
    RecordingSensor::Install();
  }
  // The 60 Hz filter is on at load and would round results to multiples of 83, turning 525 into
  // 498. Cases that check exact exposure arithmetic switch it off first.
  void FlickerOff() { SetBayerBoolParam(BAYER_BOOL_FLICKER_OFF, 1); }
};

struct FlickerCase {
  ULONG filter;  // boolean id set to 1
  LONG sensorType;
  LONG exposure, expected;
};

// The fit truncates to whole periods of 83 at 60 Hz and 100 at 50 Hz: 500 / 83 gives 6, and 6 x 83
// = 498. Below one period, sensor type 0 keeps the value (40 stays 40) while type 1 is raised to a
// full period (40 becomes 83). Type 2 is not fitted even with a filter on.
TEST_F(ExposureTest, ExposuresAreFittedToTheFlickerPeriod) {
  const FlickerCase cases[] = {
      {BAYER_BOOL_FLICKER_60HZ, 0, 500, 498}, {BAYER_BOOL_FLICKER_60HZ, 0, 83, 83},
      {BAYER_BOOL_FLICKER_60HZ, 0, 40, 40},   {BAYER_BOOL_FLICKER_60HZ, 0, 84, 83},
      {BAYER_BOOL_FLICKER_60HZ, 1, 40, 83},   {BAYER_BOOL_FLICKER_60HZ, 1, 500, 498},
      {BAYER_BOOL_FLICKER_60HZ, 2, 500, 500}, {BAYER_BOOL_FLICKER_50HZ, 0, 250, 200},
      {BAYER_BOOL_FLICKER_50HZ, 0, 100, 100}, {BAYER_BOOL_FLICKER_50HZ, 1, 99, 100},
      {BAYER_BOOL_FLICKER_OFF, 0, 250, 250},  {BAYER_BOOL_FLICKER_OFF, 1, 40, 40},
  };
  for (const FlickerCase& c : cases) {
    ResetImageProcessingState();
    // Installed again after the reset, so the recording table is in place whatever the reset does
    // to the pointer. The calls are emptied too, since the comparison below expects this case's
    // write alone.
    RecordingSensor::Install();
    RecordingSensor::calls.clear();
    SetBayerBoolParam(c.filter, 1);
    SetBayerIntParam(BAYER_INT_SENSOR_TYPE, c.sensorType);
    EXPECT_EQ(SetExposure(c.exposure), c.expected) << c.filter << '/' << c.sensorType << '/' << c.exposure;
    // Type 1 receives its exposure through two registers instead of one exposure call, so here
    // only its return value is compared.
    if (c.sensorType != 1) {
      EXPECT_EQ(RecordingSensor::Writes(), std::vector{kExposure(c.expected)});
    }
  }
}

// The scaled value is split into bytes, high byte first: 0x348 puts 3 in register 0x1D and 0x48 =
// 72 in 0x1C. The comparison is ordered, so exchanging the two writes fails the test.
TEST_F(ExposureTest, TypeOneSensorsGetTheExposureInTwoRegisters) {
  FlickerOff();
  SetBayerIntParam(BAYER_INT_SENSOR_TYPE, 1);
  EXPECT_EQ(SetExposure(300), 300);  // 300 x 2.8 = 840 = 0x348
  EXPECT_EQ(RecordingSensor::Writes(), (std::vector{kRegisterWrite(0x1D, 3), kRegisterWrite(0x1C, 72)}));
}

// The 60 Hz filter is still on from load, and with a table present 500 would become 498. Getting
// 500 back shows that the fit is skipped as well as the write.
TEST_F(ExposureTest, WithoutSensorAccessTheExposureIsReturnedUnchanged) {
  g_pISensorAccess = nullptr;
  EXPECT_EQ(SetExposure(500), 500);
  AutoResetLevel();
  EXPECT_TRUE(RecordingSensor::calls.empty());
}

// A black mosaic with AE on, or a request of 700 with AE off, would change the exposure while
// streaming. Here the applied value stays at 300 and the pending flag stays set, so the exposure
// is still due when streaming starts.
TEST_F(ExposureTest, NothingReachesTheSensorOutsideStreamingMode) {
  for (LONG sensorType : {0, 1, 2}) {
    SetBayerIntParam(BAYER_INT_SENSOR_TYPE, sensorType);
    for (LONG ae : {0, 1}) {
      g_Params.bAeEnable = ae;
      g_Params.nRequestedExposure = 700;
      std::vector<UCHAR> mosaic = Grey(64, 48, 0);
      EXPECT_EQ(ISPPreprocessRGB(mosaic.data(), 64, 48, 64, 48), 0);
    }
  }
  EXPECT_TRUE(RecordingSensor::calls.empty());
  EXPECT_EQ(g_Params.nAppliedExposure, 300);
  EXPECT_EQ(bExposurePending, 1);
}

// A pending exposure is sent before the frame is measured, hence two writes from one call. The
// measurement then asks for 300 x 80 / 40 = 600 and gives back a quarter of the 300 difference:
// 600 - 75 = 525.
TEST_F(ExposureTest, FirstAutoExposureFrameSendsTheCurrentExposureThenMeasures) {
  FlickerOff();
  std::vector<UCHAR> dark = Grey(64, 48, 41);  // luma 40: target 80 asks for 600, three quarters gives 525
  CalcAutoExposure(dark.data(), 64, 48, 80);
  EXPECT_EQ(RecordingSensor::Writes(), (std::vector{kExposure(300), kExposure(525)}));
  EXPECT_EQ(g_Params.nRequestedExposure, 525);
  EXPECT_EQ(g_Params.nAppliedExposure, 525);
  EXPECT_EQ(bExposurePending, 0);
}

struct AeCase {
  const char* what;
  UCHAR grey;
  LONG target, current, expected;  // expected exposure afterwards
};

// The new exposure is the asked value moved back a quarter of the way to the current one. For the
// bright frame that is 11 + 289 / 4 = 11 + 72 = 83. The cap applies after this step: capping the
// black frame's 24000 first would end at 3825, not 5000. In the last case 2 x 1 / 199 truncates to
// 0, and the result is held at 1.
TEST_F(ExposureTest, AutoExposureMovesThreeQuartersTowardTheTarget) {
  const AeCase cases[] = {
      {"within 20 of the target", 70, 80, 300, 300},
      {"dark frame", 41, 80, 300, 525},
      {"bright frame is damped by eight", 255, 80, 300, 83},  // 300 x 80 / (8 x 254) = 11
      {"black frame counts as luma 1, capped at 5000", 0, 80, 300, 5000},
      {"overexposed to the floor", 200, 1, 2, 1},
  };
  for (const AeCase& c : cases) {
    ResetImageProcessingState();
    RecordingSensor::Install();
    FlickerOff();
    // With the flag left set, the current exposure would be sent before measuring; clearing it
    // limits the case to the measurement.
    bExposurePending = 0;
    g_Params.nAppliedExposure = g_Params.nRequestedExposure = c.current;
    std::vector<UCHAR> mosaic = Grey(64, 48, c.grey);
    CalcAutoExposure(mosaic.data(), 64, 48, c.target);
    EXPECT_EQ(g_Params.nAppliedExposure, c.expected) << c.what;
    EXPECT_EQ(g_Params.nRequestedExposure, c.expected) << c.what;
  }
}

// A black frame is far from the target at each measurement, so a measured frame shows up as a
// sensor call even once the exposure already sits at its 5000 cap. Frames in between leave the
// recording empty.
TEST_F(ExposureTest, AutoExposureMeasuresTheFirstFrameThenEverySixth) {
  FlickerOff();
  bExposurePending = 0;
  std::vector<UCHAR> black = Grey(64, 48, 0);
  std::vector<int> measured;
  for (int frame = 1; frame <= 14; ++frame) {
    RecordingSensor::calls.clear();
    CalcAutoExposure(black.data(), 64, 48, 80);
    if (!RecordingSensor::calls.empty()) measured.push_back(frame);
  }
  EXPECT_EQ(measured, (std::vector{1, 7, 13}));
}

// The single call made with -1 has a lasting effect: putting 300 back does not resume measuring.
// Twenty further black frames span more than three six-frame periods, so a counter that was still
// running would have produced a write.
TEST_F(ExposureTest, AnUnknownAppliedExposureStopsMeasuringForGood) {
  FlickerOff();
  bExposurePending = 0;
  g_Params.nAppliedExposure = -1;
  std::vector<UCHAR> black = Grey(64, 48, 0);
  CalcAutoExposure(black.data(), 64, 48, 80);
  g_Params.nAppliedExposure = 300;
  for (int frame = 0; frame < 20; ++frame) CalcAutoExposure(black.data(), 64, 48, 80);
  EXPECT_TRUE(RecordingSensor::calls.empty());
  EXPECT_EQ(g_Params.nAppliedExposure, 300);
}

// In the fifth case the columns are read one off: red and blue both fall on green sites (100) and
// green averages 200 and 0. That gives luma 99, asks for 606 and lands on 606 - 76 = 530. In the
// last case red and blue change places, giving luma 81, a request of 740 and a result of 630.
TEST_F(ExposureTest, MeasurementWindowFollowsTheBayerPhase) {
  // Red 200, green 100, blue 0 read in the right places give luma 118: target 200 then asks for 508 and
  // lands on 456. Read one site off, the same mosaic gives another exposure.
  struct {
    int mosaicPhase;
    LONG columnFlag, rowFlag;
    LONG expected;
  } const cases[] = {
      {0, 0, 0, 456}, {1, 1, 0, 456}, {2, 0, 1, 456}, {3, 1, 1, 456}, {0, 1, 0, 530}, {3, 0, 0, 630},
  };
  for (const auto& c : cases) {
    ResetImageProcessingState();
    RecordingSensor::Install();
    FlickerOff();
    bExposurePending = 0;
    SetBayerBoolParam(BAYER_BOOL_COLUMN_PHASE, c.columnFlag);
    SetBayerBoolParam(BAYER_BOOL_ROW_PHASE, c.rowFlag);
    std::vector<UCHAR> mosaic = BayerMosaic(16, 16, c.mosaicPhase, 200, 100, 0);
    CalcAutoExposure(mosaic.data(), 16, 16, 200);
    EXPECT_EQ(g_Params.nAppliedExposure, c.expected) << c.mosaicPhase << ' ' << c.columnFlag << c.rowFlag;
  }
}

// A cell is two by two pixels, and a set phase flag drops the first row or column. So 5 x 3 with
// both flags leaves 4 x 2, only two cells, and 8 x 2 with the row flag leaves one row and no cell.
// The mosaics are black, so measuring one by mistake would drive the exposure to 5000 and show.
TEST_F(ExposureTest, WindowsTooSmallToMeasureChangeNothing) {
  // Fewer than four cells, or (for two-pixel frames shifted by a phase) cells past the mosaic's edge.
  struct {
    ULONG width, height;
    LONG rowFlag, columnFlag;
  } const cases[] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 1, 1}, {3, 3, 0, 0},
                     {3, 5, 1, 1}, {5, 3, 1, 1}, {8, 2, 1, 0}, {2, 8, 0, 1}};
  for (const auto& c : cases) {
    ResetImageProcessingState();
    RecordingSensor::Install();
    FlickerOff();
    bExposurePending = 0;
    g_Params.bRowPhase = c.rowFlag;
    g_Params.bColumnPhase = c.columnFlag;
    std::vector<UCHAR> black = Grey(int(c.width), int(c.height), 0);  // exact size: ASan sees overruns
    CalcAutoExposure(black.data(), c.width, c.height, 80);
    EXPECT_TRUE(RecordingSensor::calls.empty()) << c.width << 'x' << c.height;
    EXPECT_EQ(g_Params.nAppliedExposure, 300) << c.width << 'x' << c.height;
  }
}

// Each size holds exactly four cells with no phase shift, whatever its shape. The jump to the 5000
// cap proves that the black frame was measured.
TEST_F(ExposureTest, SmallestMeasurableWindowsMeasure) {
  for (auto size : {std::pair{8u, 2u}, std::pair{2u, 8u}, std::pair{4u, 4u}}) {
    ResetImageProcessingState();
    RecordingSensor::Install();
    FlickerOff();
    bExposurePending = 0;
    std::vector<UCHAR> black = Grey(int(size.first), int(size.second), 0);
    CalcAutoExposure(black.data(), size.first, size.second, 80);
    EXPECT_EQ(g_Params.nAppliedExposure, 5000) << size.first << 'x' << size.second;
  }
}

// Puts the module in streaming mode, which ISPPreprocessRGB needs before it touches the sensor.
// The base SetUp has to run first because it installs the recording table.
class StreamingPreprocessTest : public ExposureTest {
 protected:
  void SetUp() override {
    ExposureTest::SetUp();
    SetBayerBoolParam(BAYER_BOOL_STREAMING, 1);  // also enables AE and picks the 60 Hz filter
    RecordingSensor::calls.clear();
    nResetLevelSettled = 2;  // keep the reset level quiet unless a case wants it
  }
};

// The fitted value replaces the request, 500 becoming 498, so that request and applied value agree
// afterwards. If the request stayed at 500 it would differ from the applied 498 on each frame and
// be sent again.
TEST_F(StreamingPreprocessTest, RequestedExposureIsSentWhenAeIsOff) {
  SetBayerBoolParam(BAYER_BOOL_AE_ENABLE, 0);
  SetBayerIntParam(BAYER_INT_EXPOSURE, 500);
  std::vector<UCHAR> mosaic = Grey(64, 48, 0);
  ISPPreprocessRGB(mosaic.data(), 64, 48, 64, 48);
  EXPECT_EQ(RecordingSensor::Writes(), std::vector{kExposure(498)});
  EXPECT_EQ(g_Params.nRequestedExposure, 498);
  EXPECT_EQ(GetBayerIntParam(BAYER_INT_EXPOSURE), 498);
  RecordingSensor::calls.clear();
  ISPPreprocessRGB(mosaic.data(), 64, 48, 64, 48);
  EXPECT_TRUE(RecordingSensor::calls.empty()) << "request already applied";
}

TEST_F(StreamingPreprocessTest, QuarterSizeOutputMeasuresTheHalfSizeMosaic) {
  // 32 x 32: the first 256 bytes (a 16 x 16 half-size mosaic) are dark, the rest is near the target.
  SetBayerBoolParam(BAYER_BOOL_FLICKER_OFF, 1);
  bExposurePending = 0;
  struct {
    LONG outWidth, outHeight, expected;
  } const cases[] = {{8, 8, 525}, {8, -8, 300}, {16, 16, 300}, {32, 32, 300}};
  for (const auto& c : cases) {
    // Puts the counter one short of a measurement, so the single frame of each case is measured. A
    // result of 300 then means a luma near the target, not a skipped frame.
    nAeFrameCount = 5;
    g_Params.nAppliedExposure = g_Params.nRequestedExposure = 300;
    std::vector<UCHAR> mosaic = Grey(32, 32, 70);
    std::fill(mosaic.begin(), mosaic.begin() + 256, 41);
    ISPPreprocessRGB(mosaic.data(), 32, 32, c.outWidth, c.outHeight);
    EXPECT_EQ(g_Params.nAppliedExposure, c.expected) << c.outWidth << 'x' << c.outHeight;
  }
}

// Grey 70 is within 20 of the AE target and no exposure is pending, so the reset-level write is
// the only one. That write leaves the level unsettled, which means the silence after the switch to
// type 1 comes from the sensor type and not from the settled count.
TEST_F(StreamingPreprocessTest, SensorTypeZeroBalancesTheResetLevelFirst) {
  nResetLevelSettled = 0;
  RecordingSensor::registers = {{0x57, 1}, {0x30, 10}};
  bExposurePending = 0;
  std::vector<UCHAR> mosaic = Grey(64, 48, 70);
  ISPPreprocessRGB(mosaic.data(), 64, 48, 64, 48);
  EXPECT_EQ(RecordingSensor::Writes(), std::vector{kRegisterWrite(0x30, 11)});

  RecordingSensor::calls.clear();
  SetBayerIntParam(BAYER_INT_SENSOR_TYPE, 1);
  ISPPreprocessRGB(mosaic.data(), 64, 48, 64, 48);
  EXPECT_TRUE(RecordingSensor::calls.empty()) << "other sensor types keep their reset level";
}

// The buffer holds one byte, so treating a negative size as a large unsigned one would read far
// outside it. Setting the counter to 5 makes the second call due for measurement too.
TEST_F(StreamingPreprocessTest, NegativeSizesMeasureNothing) {
  bExposurePending = 0;
  UCHAR pixel = 0;
  ISPPreprocessRGB(&pixel, -64, 48, 64, 48);
  nAeFrameCount = 5;
  ISPPreprocessRGB(&pixel, 64, -48, 64, 48);
  EXPECT_TRUE(RecordingSensor::calls.empty());
}

struct ResetLevelCase {
  const char* what;
  int r57, r58, r59, r5a, level;
  bool writes;
  int written;
};

// Registers 0x57 and 0x58 form one 16-bit count, 0x59 and 0x5A another, high byte first. A first
// count of 0x0100 against a second of 5 raises the level in 0x30 by one. Each register contributes
// only its low eight bits, so 0x100 counts as 0. At the limits 63 and 0 the unchanged level is
// still written, and the frame does not count as settled.
TEST_F(ExposureTest, ResetLevelStepsTowardBalance) {
  const ResetLevelCase cases[] = {
      {"high count raises", 0, 1, 0, 0, 10, true, 11},
      {"high byte counts", 1, 0, 0, 5, 10, true, 11},
      {"raise stops at 63", 0, 1, 0, 0, 63, true, 63},
      {"low count lowers", 0, 0, 0, 2, 10, true, 9},
      {"low high byte counts", 0, 0, 2, 0, 10, true, 9},
      {"lower stops at 0", 0, 0, 1, 0, 0, true, 0},
      {"only bits above the byte", 0x100, 0, 0x200, 0, 10, false, 0},
      {"only bits above 16", 0, 0x10000, 0, 0x10000, 10, false, 0},
  };
  for (const ResetLevelCase& c : cases) {
    ResetImageProcessingState();
    RecordingSensor::Install();
    RecordingSensor::calls.clear();
    RecordingSensor::registers = {
        {0x57, c.r57}, {0x58, c.r58}, {0x59, c.r59}, {0x5A, c.r5a}, {0x30, c.level}};
    AutoResetLevel();
    std::vector<int> readOrder;
    for (const SensorCall& call : RecordingSensor::calls)
      if (!call.write) readOrder.push_back(call.reg);
    EXPECT_EQ(readOrder, (std::vector{0x57, 0x58, 0x59, 0x5A, 0x30})) << c.what;
    if (c.writes) {
      EXPECT_EQ(RecordingSensor::Writes(), std::vector{kRegisterWrite(0x30, c.written)}) << c.what;
      EXPECT_EQ(nResetLevelSettled, 0) << c.what;
    } else {
      EXPECT_TRUE(RecordingSensor::Writes().empty()) << c.what;
      EXPECT_EQ(nResetLevelSettled, 1) << c.what;
    }
  }
}

// Registers missing from the map read as 0, so both counts are 0 and each of the first two calls
// is balanced. The 1 then placed in 0x58 would raise the level if it were still read; the third
// call does not even read.
TEST_F(ExposureTest, ResetLevelIsLeftAloneAfterTwoBalancedFrames) {
  AutoResetLevel();
  AutoResetLevel();
  EXPECT_EQ(nResetLevelSettled, 2);
  RecordingSensor::calls.clear();
  RecordingSensor::registers = {{0x58, 1}};
  AutoResetLevel();
  EXPECT_TRUE(RecordingSensor::calls.empty());
}

}  // namespace
