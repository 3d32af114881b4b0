// The RGB frame path: the decoder picked by the format flags, the image stages run only on a decoded mosaic,
// a converted frame reported with its bitmap's size, and a frame that cannot be converted dropped.
#include <algorithm>
#include <cstring>

#include "camera/frame_pictures.h"
#include "include/orvcam/formats.h"
#include "isp/clr_conv.h"
#include "sim/jpeg_bayer_encoder.h"
#include "sim/qxlite_encoder.h"
#include "sim/scene.h"
#include "sim/tessel_encoder.h"
#include "support/device_context_fixture.h"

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
constexpr ULONG kBitmapBytes = kWidth * kHeight * 3;

// The chips and the format flags they give: Tessel (OBYR, TBYR), QXLite (OBYR, LBYR), JPEG-Bayer (OBYR,
// OJPG), and one without a compressed format (OBYR).
sim::CameraConfig Chip(USHORT revision) {
  sim::CameraConfig config;
  config.revision = revision;
  return config;
}
const sim::CameraConfig kTessel = Chip(sim::kRevisionTessel);
const sim::CameraConfig kQXLite = Chip(sim::kRevisionQXLite);
const sim::CameraConfig kJpegBayer = Chip(sim::kRevisionJpegBayer);
const sim::CameraConfig kUncompressed = Chip(0x0A00);

}  // namespace

class RgbFramePathTest : public DeviceContextTest {
 protected:
  void SetUp() override {
    DeviceContextTest::SetUp();
    g_pass = {};
    pfnBayerPass = RecordPass;
    OpenRgb();
    m_scene.resize(kWidth * kHeight);
    sim::RenderMosaic(0, 0, 0, kWidth, kHeight, 1, 3, m_scene.data());
  }

  void OpenRgb() {
    OpenFormat(KS_BI_RGB, kWidth, kHeight, 24, 0);
    SetWindow(kWidth, kHeight, 0);
  }
  // This chip in place of the camera, with the RGB stream open on it.
  void UseChip(const sim::CameraConfig& chip) {
    StartCamera(chip);
    ASSERT_FALSE(HasFatalFailure());
    OpenRgb();
  }
  ULONG FormatFlags() {
    int flags = 0;
    camera().VideoFormats(nullptr, &flags);
    return static_cast<ULONG>(flags);
  }

  ULONG Deliver(std::vector<UCHAR>& raw) {
    m_out.assign(kWidth * kHeight * 3, 0x5A);
    ULONG bytes = 0;
    ORVCAM_ProcessRawVideoFrameEx(nullptr, m_context, nullptr, m_out.data(), static_cast<ULONG>(m_out.size()),
                                  raw.data(), 0, 0, &bytes, static_cast<ULONG>(raw.size()), 0);
    EXPECT_EQ(m_out, std::vector<UCHAR>(kWidth * kHeight * 3, 0x5A))
        << "the application's buffer was written";
    return bytes;
  }

  std::vector<UCHAR> m_scene, m_out;
};

TEST_F(RgbFramePathTest, UncompressedFrameIsItsOwnMosaic) {
  ASSERT_EQ(FormatFlags(), VF_OBYR | VF_TBYR);
  std::vector<UCHAR> raw = m_scene;
  EXPECT_EQ(Deliver(raw), kBitmapBytes);
  EXPECT_GE(g_pass.calls, 1);
  EXPECT_EQ(g_pass.bayer, raw.data());
}

TEST_F(RgbFramePathTest, EachCompressionFlagPicksItsDecoder) {
  struct Case {
    const sim::CameraConfig& chip;
    ULONG flags;
    const char* name;
    std::vector<UCHAR> (*encode)(const UCHAR*, ULONG, ULONG, int);
  } cases[] = {
      {kTessel, VF_TBYR | VF_OBYR, "Tessel", sim::EncodeTessel},
      {kQXLite, VF_LBYR | VF_OBYR, "QXLite", sim::EncodeQXLite},
      {kJpegBayer, VF_OJPG | VF_OBYR, "JPEG-Bayer", sim::EncodeJpegBayer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseChip(c.chip);
    ASSERT_EQ(FormatFlags(), c.flags);
    g_pass = {};
    SetWindow(kWidth, kHeight, 4);
    std::vector<UCHAR> raw = c.encode(m_scene.data(), kWidth, kHeight, 4);
    EXPECT_EQ(Deliver(raw), kBitmapBytes);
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

// A frame that cannot be converted is dropped rather than delivered as an unwritten bitmap.
TEST_F(RgbFramePathTest, DecoderFailureOrNoCompressionFlagSkipsTheStagesAndDropsTheFrame) {
  std::vector<UCHAR> garbage(2000, 0xFF);
  for (const sim::CameraConfig* chip : {&kTessel, &kJpegBayer}) {
    UseChip(*chip);
    SetWindow(kWidth, kHeight, 4);
    EXPECT_EQ(Deliver(garbage), 0u);
  }
  UseChip(kUncompressed);
  ASSERT_EQ(FormatFlags(), VF_OBYR);
  SetWindow(kWidth, kHeight, 4);
  std::vector<UCHAR> raw = sim::EncodeTessel(m_scene.data(), kWidth, kHeight, 4);
  EXPECT_EQ(Deliver(raw), 0u);
  EXPECT_EQ(g_pass.calls, 0);
}

TEST_F(RgbFramePathTest, ShortUncompressedFrameSkipsTheStagesAndIsDropped) {
  std::vector<UCHAR> raw(m_scene.begin(), m_scene.begin() + kWidth * kHeight - 1);
  EXPECT_EQ(Deliver(raw), 0u);
  EXPECT_EQ(g_pass.calls, 0);
}

// The real conversion into application buffers of exact, short and long sizes.
using RgbBitmapTest = DeviceContextTest;

namespace {

ULONG DeliverInto(_ORVCAM_DEVICE_CONTEXT& context, std::vector<UCHAR>& raw, std::vector<UCHAR>& out) {
  ULONG bytes = 0;
  ORVCAM_ProcessRawVideoFrameEx(nullptr, &context, nullptr, out.data(), static_cast<ULONG>(out.size()),
                                raw.data(), 0, 0, &bytes, static_cast<ULONG>(raw.size()), 0);
  return bytes;
}

}  // namespace

TEST_F(RgbBitmapTest, AFrameIsReportedWithPaddedRowsAndDroppedWhenTheBufferIsShort) {
  struct {
    LONG width, height;
    USHORT bitCount;
    ULONG bytes;  // rows padded to 4 bytes, |height| rows
  } const cases[] = {
      {162, 120, 24, 488 * 120}, {161, -121, 24, 484 * 121}, {160, 120, 32, 640 * 120}, {7, 3, 24, 24 * 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << 'x' << c.height << 'x' << c.bitCount);
    const LONG rows = c.height < 0 ? -c.height : c.height;
    // The chip refuses the window of a top-down bitmap (negative height): that open fails after keeping the
    // format, and frames delivered anyway are converted with |height| rows.
    EXPECT_EQ(ControlsTest::OpenFormat(KS_BI_RGB, c.width, c.height, c.bitCount),
              c.height < 0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS);
    ASSERT_NE(stream().VideoInfo(), nullptr);
    SetWindow(c.width, rows, 0);
    std::vector<UCHAR> raw(SIZE_T(c.width) * rows);
    sim::RenderMosaic(0, 0, 0, c.width, rows, 1, 3, raw.data());
    std::vector<UCHAR> exact(c.bytes, 0x5A);
    EXPECT_EQ(DeliverInto(*m_context, raw, exact), c.bytes);
    EXPECT_NE(std::count(exact.begin(), exact.end(), UCHAR{0x5A}), std::ptrdiff_t(c.bytes));
    std::vector<UCHAR> longer(c.bytes + 100, 0x5A);
    EXPECT_EQ(DeliverInto(*m_context, raw, longer), c.bytes);
    EXPECT_TRUE(std::all_of(longer.end() - 100, longer.end(), [](UCHAR b) { return b == 0x5A; }));
    std::vector<UCHAR> shorter(c.bytes - 1, 0x5A);
    EXPECT_EQ(DeliverInto(*m_context, raw, shorter), 0u);
    EXPECT_TRUE(std::all_of(shorter.begin(), shorter.end(), [](UCHAR b) { return b == 0x5A; }))
        << "a short buffer is never written";
  }
}

TEST_F(RgbBitmapTest, AYuvCameraGivesRgbPixelsOfTheScene) {
  OpenFormat(KS_BI_RGB, kWidth, kHeight, 24, 0);
  SetWindow(kWidth, kHeight, 0);
  camera().VideoFormat(VIDEO_FORMAT_YUV422);
  ASSERT_EQ(camera().VideoFormat(), VIDEO_FORMAT_YUV422);
  std::vector<UCHAR> raw(kWidth * kHeight * 2), out(kBitmapBytes, 0x5A);
  sim::RenderYVYU(0, 0, 0, kWidth, kHeight, 1, raw.data());
  ASSERT_EQ(DeliverInto(*m_context, raw, out), kBitmapBytes);
  // The scene's colour at a few places (bottom-up rows), within the loss of 4:2:2 and studio range.
  for (LONG y : {10L, 60L, 110L})
    for (LONG x : {9L, 81L, 150L}) {
      const sim::Rgb truth = sim::ScenePixel(0, x, y);
      const UCHAR* pixel = out.data() + SIZE_T(kHeight - 1 - y) * kWidth * 3 + SIZE_T(x) * 3;
      EXPECT_NEAR(pixel[2], truth.r, 12) << y << ',' << x;
      EXPECT_NEAR(pixel[1], truth.g, 12) << y << ',' << x;
      EXPECT_NEAR(pixel[0], truth.b, 12) << y << ',' << x;
    }
  // The library's picture of the YVYU frame is this RGB24 frame. (No stream of the simulated camera makes
  // RGB24 of YUV frames, as an RGB stream transfers the chip's Bayer format: this camera is told to here.)
  const camera::StreamFormat rgb{ORV_FORMAT_RGB24, kWidth, kHeight, 24, kBitmapBytes};
  const camera::StreamFormat yvyu{ORV_FOURCC_YVYU, kWidth, kHeight, 16, kWidth * kHeight * 2};
  camera::RgbPicture fromStream, picture;
  std::string error;
  ASSERT_TRUE(camera::FrameToRgb(rgb, out.data(), out.size(), &fromStream, &error)) << error;
  ASSERT_TRUE(camera::FrameToRgb(yvyu, raw.data(), raw.size(), &picture, &error)) << error;
  EXPECT_EQ(picture.width, kWidth);
  EXPECT_EQ(picture.height, kHeight);
  EXPECT_TRUE(picture.rgb == fromStream.rgb);
  ASSERT_EQ(camera().SetCompressionRatio(4, 1), STATUS_SUCCESS);
  EXPECT_EQ(DeliverInto(*m_context, raw, out), 0u) << "compressed YUV cannot be converted";
}

namespace {

// The half-size mosaic a quarter-size conversion reads, made from a full-size one: each pixel the mean of
// the four of its colour in the 4 x 4 block it covers.
std::vector<UCHAR> BinnedToHalf(const std::vector<UCHAR>& full, LONG width, LONG halfWidth, LONG halfHeight) {
  std::vector<UCHAR> half(SIZE_T(halfWidth) * halfHeight);
  for (LONG y = 0; y < halfHeight; ++y)
    for (LONG x = 0; x < halfWidth; ++x) {
      const LONG row = 4 * (y / 2) + y % 2, column = 4 * (x / 2) + x % 2;
      auto at = [&](LONG r, LONG c) { return int(full[SIZE_T(r) * width + c]); };
      half[SIZE_T(y) * halfWidth + x] = static_cast<UCHAR>(
          (at(row, column) + at(row, column + 2) + at(row + 2, column) + at(row + 2, column + 2) + 2) / 4);
    }
  return half;
}

}  // namespace

// Quarter size from a full-size mosaic (uncompressed frames; JPEG-Bayer, which codes the whole window): the
// conversion gets the binned half-size mosaic it reads, not the top rows of the full one.
TEST_F(RgbFramePathTest, QuarterSizeOfAFullSizeMosaicConvertsItsBinnedHalf) {
  constexpr LONG kWindowWidth = 4 * kWidth, kWindowHeight = 4 * kHeight;
  std::vector<UCHAR> full(SIZE_T(kWindowWidth) * kWindowHeight);
  sim::RenderMosaic(0, 0, 0, kWindowWidth, kWindowHeight, 1, 3, full.data());
  const std::vector<UCHAR> expected = BinnedToHalf(full, kWindowWidth, 2 * kWidth, 2 * kHeight);
  struct Case {
    const char* name;
    const sim::CameraConfig& chip;
    LONG ratio;
    int tolerance;  // the codec's quantisation
  } const cases[] = {{"uncompressed", kTessel, 0, 0}, {"JPEG-Bayer", kJpegBayer, 4, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseChip(c.chip);
    g_pass = {};
    SetWindow(kWindowWidth, kWindowHeight, c.ratio);
    std::vector<UCHAR> raw =
        c.ratio == 0 ? full : sim::EncodeJpegBayer(full.data(), kWindowWidth, kWindowHeight, 4);
    EXPECT_EQ(Deliver(raw), kBitmapBytes);
    ASSERT_GE(g_pass.calls, 1);
    EXPECT_EQ(g_pass.workWidth, 2 * kWidth);
    ASSERT_EQ(g_pass.mosaic.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < expected.size(); ++i)
      worst = std::max(worst, std::abs(int(g_pass.mosaic[i]) - int(expected[i])));
    EXPECT_LE(worst, c.tolerance);
  }
}

// Half- and quarter-size frames of uncompressed windows are delivered: their bitmaps are smaller than the
// raw frame, which is what is checked for completeness.
TEST_F(RgbBitmapTest, HalfAndQuarterSizeOfAnUncompressedWindowAreDelivered) {
  constexpr LONG kWindowWidth = 640, kWindowHeight = 480;
  std::vector<UCHAR> raw(SIZE_T(kWindowWidth) * kWindowHeight);
  sim::RenderMosaic(0, 0, 0, kWindowWidth, kWindowHeight, 1, 3, raw.data());
  for (LONG divisor : {2, 4}) {
    SCOPED_TRACE(divisor);
    const LONG width = kWindowWidth / divisor, height = kWindowHeight / divisor;
    OpenFormat(KS_BI_RGB, width, height, 24, 0);
    SetWindow(kWindowWidth, kWindowHeight, 0);
    std::vector<UCHAR> copy = raw, out(SIZE_T(width) * height * 3, 0x5A);
    EXPECT_EQ(DeliverInto(*m_context, copy, out), out.size());
  }
}

// A 32-bit bitmap in video mode, which serves 24-bit RGB only, is dropped rather than left unwritten.
TEST_F(RgbBitmapTest, ThirtyTwoBitFramesInVideoModeAreDropped) {
  OpenFormat(KS_BI_RGB, kWidth, kHeight, 32, 0);
  SetWindow(kWidth, kHeight, 0);
  std::vector<UCHAR> raw(SIZE_T(kWidth) * kHeight), out(SIZE_T(kWidth) * kHeight * 4, 0x5A);
  sim::RenderMosaic(0, 0, 0, kWidth, kHeight, 1, 3, raw.data());
  g_pParams->bStreaming = 1;
  EXPECT_EQ(DeliverInto(*m_context, raw, out), 0u);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](UCHAR b) { return b == 0x5A; }));
  g_pParams->bStreaming = 0;
  EXPECT_EQ(DeliverInto(*m_context, raw, out), out.size()) << "still mode serves it";
}
