// Per-camera contexts of the image-processing module: each keeps its own settings, tables and buffers across
// the other's turns, names its camera while loaded, frees its work buffers when it goes, and the module's own
// state comes back untouched; two threads taking turns never see each other's state.
#include <thread>

#include "isp_fixture.h"
#include "platform/kernel/pool.h"

namespace {

constexpr ULONG kContextTag = 0x20707349u;  // "Isp "
constexpr LONG kLoadSaturation = 320;

class IspContextTest : public IspTest {
 protected:
  void SetUp() override {
    IspTest::SetUp();
    ASSERT_EQ(IspCreateContext(&m_cameraA, &m_a), STATUS_SUCCESS);
    ASSERT_EQ(IspCreateContext(&m_cameraB, &m_b), STATUS_SUCCESS);
  }
  void TearDown() override {
    IspDeleteContext(m_a);
    IspDeleteContext(m_b);
    IspTest::TearDown();
  }

  // Gives the context's decoders their work buffers, as a Tessel and a JPEG-Bayer frame do.
  static void DecodeSomething() {
    std::vector<UCHAR> tessel(64, 0), jpeg(16, 0);
    UCHAR* mosaic = nullptr;
    Tessel_Bayer(tessel.data(), 0x81, 16, 8, &mosaic, nullptr, static_cast<ULONG>(tessel.size()));
    mosaic = nullptr;
    OrvJPEG_Bayer(jpeg.data(), 16, 16, &mosaic, static_cast<ULONG>(jpeg.size()));
  }

  int m_cameraA = 0, m_cameraB = 0;  // stand-ins for the cameras the contexts belong to
  IspContext* m_a = nullptr;
  IspContext* m_b = nullptr;
};

TEST_F(IspContextTest, EachContextKeepsItsSettingsAndTablesAcrossTheOthersTurns) {
  {
    IspTurn turn(m_a);
    EXPECT_EQ(GetBayerIntParam(BAYER_INT_SATURATION), kLoadSaturation);
    SetBayerIntParam(BAYER_INT_SATURATION, 0);
    SetBayerIntParam(BAYER_INT_TESSEL_STEP, 8);  // rebuilds the decoders' step tables
  }
  {
    IspTurn turn(m_b);
    EXPECT_EQ(GetBayerIntParam(BAYER_INT_SATURATION), kLoadSaturation);
    EXPECT_EQ(nTesselTableStep, -1);
    SetBayerIntParam(BAYER_INT_SATURATION, 900);
    SetBayerIntParam(BAYER_INT_TESSEL_STEP, 2);
  }
  {
    IspTurn turn(m_a);
    EXPECT_EQ(GetBayerIntParam(BAYER_INT_SATURATION), 0);
    EXPECT_EQ(nTesselTableStep, 8);
    EXPECT_EQ(tsTable_1[1], 8);
  }
  IspTurn turn(m_b);
  EXPECT_EQ(GetBayerIntParam(BAYER_INT_SATURATION), 900);
  EXPECT_EQ(tsTable_1[1], 2);
}

// The module's own state (tests and callers without a camera) is not a camera's: it survives their turns.
TEST_F(IspContextTest, TheModulesOwnStateSurvivesTheCamerasTurns) {
  {
    IspTurn turn(nullptr);
    SetBayerIntParam(BAYER_INT_HUE, 17);
    EXPECT_EQ(IspLoadedOwner(), nullptr);
  }
  {
    IspTurn turn(m_a);
    EXPECT_EQ(GetBayerIntParam(BAYER_INT_HUE), 0);
    SetBayerIntParam(BAYER_INT_HUE, -5);
  }
  IspTurn turn(nullptr);
  EXPECT_EQ(GetBayerIntParam(BAYER_INT_HUE), 17);
}

// The sensor-access routines find the camera whose turn it is; a turn inside another hands the module back
// to the outer one when it ends.
TEST_F(IspContextTest, TheLoadedContextNamesItsCameraAndNestedTurnsRestoreTheOuter) {
  IspTurn outer(m_a);
  SetBayerIntParam(BAYER_INT_CONTRAST, 111);
  EXPECT_EQ(IspLoadedOwner(), &m_cameraA);
  {
    IspTurn inner(m_b);
    EXPECT_EQ(IspLoadedOwner(), &m_cameraB);
    EXPECT_EQ(GetBayerIntParam(BAYER_INT_CONTRAST), 256);
  }
  EXPECT_EQ(IspLoadedOwner(), &m_cameraA);
  EXPECT_EQ(GetBayerIntParam(BAYER_INT_CONTRAST), 111);
}

// A context's work buffers are its own and go with it, whether its state is in the globals or saved.
TEST_F(IspContextTest, WorkBuffersGoWithTheirContext) {
  const SIZE_T before = pool::LiveBlocks();
  for (IspContext* context : {m_a, m_b}) {
    IspTurn turn(context);
    DecodeSomething();
    EXPECT_NE(pbTSWorkingBuffer, nullptr);
    EXPECT_NE(pbJPEGWorkingBuffer, nullptr);
  }
  EXPECT_EQ(pool::LiveBlocks(), before + 4);
  IspDeleteContext(m_a);  // saved, not loaded
  m_a = nullptr;
  EXPECT_EQ(pool::LiveBlocks(), before + 2 - 1);
  IspDeleteContext(m_b);  // loaded
  m_b = nullptr;
  EXPECT_EQ(pool::LiveBlocks(), before - 2);
  IspTurn turn(nullptr);
  EXPECT_EQ(pbTSWorkingBuffer, nullptr);
  EXPECT_EQ(pbJPEGWorkingBuffer, nullptr);
}

TEST_F(IspContextTest, ContextThePoolRefusesIsReported) {
  pool::FailTag(kContextTag);
  IspContext* refused = m_a;
  EXPECT_EQ(IspCreateContext(&m_cameraA, &refused), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(refused, nullptr);
  pool::ClearFailures();
  IspDeleteContext(nullptr);
}

// Two cameras' threads taking turns at once each read back only what they set themselves (ThreadSanitizer
// runs this).
TEST_F(IspContextTest, TurnsOfTwoThreadsNeverMix) {
  constexpr int kRounds = 2000;
  auto run = [](IspContext* context, LONG value, int* mismatches) {
    for (int i = 0; i < kRounds; ++i) {
      IspTurn turn(context);
      if (i > 0 && GetBayerIntParam(BAYER_INT_BRIGHTNESS) != value) ++*mismatches;
      SetBayerIntParam(BAYER_INT_BRIGHTNESS, value);
      SetBayerIntParam(BAYER_INT_TESSEL_STEP, value);
      if (nTesselTableStep != value) ++*mismatches;
    }
  };
  int mismatchesA = 0, mismatchesB = 0;
  std::thread other([&] { run(m_b, 7, &mismatchesB); });
  run(m_a, 3, &mismatchesA);
  other.join();
  EXPECT_EQ(mismatchesA, 0);
  EXPECT_EQ(mismatchesB, 0);
}

}  // namespace
