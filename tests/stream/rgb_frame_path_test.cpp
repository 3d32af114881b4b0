// The RGB frame path: the decoder picked by the format flags, the image stages run only on a decoded mosaic,
// and the application's buffer and reported length untouched either way.
#include <cstring>

#include "isp/clr_conv.h"
#include "sim/jpeg_bayer_encoder.h"
#include "sim/qxlite_encoder.h"
#include "sim/scene.h"
#include "sim/tessel_encoder.h"
#include "support/device_context_fixture.h"
#include "support/driver_test_access.h"

namespace {

// Records what the conversion pass was handed.
struct PassRecord {
  int calls = 0;
  UCHAR* bayer = nullptr;
  std::vector<UCHAR> mosaic;
  LONG workWidth = 0;
};
PassRecord g_pass;

LONG RecordPass(UCHAR* bayer, UCHAR*, BayerConvertParams* params) {
  if (g_pass.calls++ == 0) {
    g_pass.bayer = bayer;
    g_pass.workWidth = params->nWorkWidth;
    g_pass.mosaic.assign(bayer, bayer + static_cast<size_t>(params->nWorkWidth) * params->nWorkHeight);
  }
  return 0;
}

constexpr LONG kWidth = 160, kHeight = 120;

}  // namespace

class RgbFramePathTest : public DeviceContextTest {
 protected:
  void SetUp() override {
    DeviceContextTest::SetUp();
    g_pass = {};
    pfnBayerPass = RecordPass;
    OpenFormat(KS_BI_RGB, kWidth, kHeight, 24, 0);
    SetWindow(kWidth, kHeight, 0);
    m_scene.resize(kWidth * kHeight);
    sim::RenderMosaic(0, 0, 0, kWidth, kHeight, 1, 3, m_scene.data());
  }

  ULONG Deliver(std::vector<UCHAR>& raw) {
    m_out.assign(kWidth * kHeight * 3, 0x5A);
    ULONG bytes = 0;
    ORVCAM_ProcessRawVideoFrameEx(nullptr, &m_context, nullptr, m_out.data(),
                                  static_cast<ULONG>(m_out.size()), raw.data(), 0, 0, &bytes,
                                  static_cast<ULONG>(raw.size()), 0);
    EXPECT_EQ(m_out, std::vector<UCHAR>(kWidth * kHeight * 3, 0x5A))
        << "the application's buffer was written";
    return bytes;
  }

  std::vector<UCHAR> m_scene, m_out;
};

TEST_F(RgbFramePathTest, UncompressedFrameIsItsOwnMosaic) {
  DriverTestAccess::m_ulFormatFlags(camera()) = VF_OBYR | VF_TBYR;
  std::vector<UCHAR> raw = m_scene;
  EXPECT_EQ(Deliver(raw), static_cast<ULONG>(kWidth * kHeight));
  EXPECT_GE(g_pass.calls, 1);
  EXPECT_EQ(g_pass.bayer, raw.data());
}

TEST_F(RgbFramePathTest, EachCompressionFlagPicksItsDecoder) {
  struct Case {
    ULONG flags;
    const char* name;
    std::vector<UCHAR> (*encode)(const UCHAR*, ULONG, ULONG, int);
  } cases[] = {
      {VF_TBYR | VF_OJPG, "Tessel wins over JPEG-Bayer", sim::EncodeTessel},
      {VF_LBYR | VF_OBYR, "QXLite", sim::EncodeQXLite},
      {VF_OJPG | VF_OBYR, "JPEG-Bayer", sim::EncodeJpegBayer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_pass = {};
    DriverTestAccess::m_ulFormatFlags(camera()) = c.flags;
    SetWindow(kWidth, kHeight, 4);
    std::vector<UCHAR> raw = c.encode(m_scene.data(), kWidth, kHeight, 4);
    EXPECT_EQ(Deliver(raw), static_cast<ULONG>(kWidth * kHeight));
    ASSERT_GE(g_pass.calls, 1);
    EXPECT_NE(g_pass.bayer, raw.data());
    ASSERT_EQ(g_pass.mosaic.size(), m_scene.size());
    // The decoded mosaic is the scene within the codec's quantisation.
    int worst = 0;
    for (size_t i = 0; i < m_scene.size(); ++i)
      worst = std::max(worst, std::abs(int(g_pass.mosaic[i]) - int(m_scene[i])));
    EXPECT_LE(worst, 64);
  }
}

TEST_F(RgbFramePathTest, DecoderFailureOrNoCompressionFlagSkipsTheStages) {
  SetWindow(kWidth, kHeight, 4);
  std::vector<UCHAR> garbage(2000, 0xFF);
  DriverTestAccess::m_ulFormatFlags(camera()) = VF_TBYR;
  EXPECT_EQ(Deliver(garbage), static_cast<ULONG>(kWidth * kHeight));
  DriverTestAccess::m_ulFormatFlags(camera()) = VF_OJPG;
  EXPECT_EQ(Deliver(garbage), static_cast<ULONG>(kWidth * kHeight));
  DriverTestAccess::m_ulFormatFlags(camera()) = VF_OBYR;
  std::vector<UCHAR> raw = sim::EncodeTessel(m_scene.data(), kWidth, kHeight, 4);
  EXPECT_EQ(Deliver(raw), static_cast<ULONG>(kWidth * kHeight));
  EXPECT_EQ(g_pass.calls, 0);
}

TEST_F(RgbFramePathTest, ShortUncompressedFrameSkipsTheStagesButKeepsItsLength) {
  std::vector<UCHAR> raw(m_scene.begin(), m_scene.begin() + kWidth * kHeight - 1);
  EXPECT_EQ(Deliver(raw), static_cast<ULONG>(kWidth * kHeight));
  EXPECT_EQ(g_pass.calls, 0);
}
