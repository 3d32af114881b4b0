// The conversion pass through Bayer_RGB: demosaic quality against the true image at every phase and
// scale, grey kept grey at every colour setting, neutral settings reproducing the demosaic, the bitmap's
// layout (orientation, padding, bit counts), and odd sizes that must stay inside mosaic and bitmap.
#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include "isp_fixture.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/status.h"
#include "rgb_image_support.h"

namespace {

using rgbtest::Image;

struct Settings {
  LONG matrix[9];
  LONG saturation, contrast, brightness, hue, sharpness;
  bool sharpen;
};

constexpr Settings kNeutral = {{256, 0, 0, 0, 256, 0, 0, 0, 256}, 256, 256, 0, 0, 0, false};

void Apply(const Settings& s) {
  for (ULONG i = 0; i < 9; ++i) SetBayerIntParam(BAYER_INT_RTOR + i, s.matrix[i]);
  SetBayerIntParam(BAYER_INT_SATURATION, s.saturation);
  SetBayerIntParam(BAYER_INT_CONTRAST, s.contrast);
  SetBayerIntParam(BAYER_INT_BRIGHTNESS, s.brightness);
  SetBayerIntParam(BAYER_INT_HUE, s.hue);
  SetBayerIntParam(BAYER_INT_SHARPNESS, s.sharpness);
  SetBayerBoolParam(BAYER_BOOL_SHARPNESS, s.sharpen ? 1 : 0);
  BuildColorMatrixTables();
}

void SetPhase(LONG phase) {
  g_Params.bColumnPhase = phase & 1;
  g_Params.bRowPhase = phase >> 1;
}

class RgbConversionTest : public IspTest {
 protected:
  // Runs Bayer_RGB on `mosaic` (width x height, at least as large as the record's working size) into a
  // bitmap of exactly its size, so AddressSanitizer sees any write beyond it.
  std::vector<UCHAR> Convert(std::vector<UCHAR>& mosaic, ULONG width, ULONG height, LONG outWidth,
                             LONG outHeight, LONG bitCount = 24) {
    std::vector<UCHAR> bitmap(RgbImageBytes(outWidth, outHeight, bitCount), 0xA5);
    m_result = Bayer_RGB(mosaic.data(), bitmap.data(), width, height, outWidth, outHeight, bitCount, 0, 0, 0);
    return bitmap;
  }
  LONG m_result = -1;
};

struct Quality {
  double pass, bilinear;
};

// Full size: the mosaic of `truth` at `phase` converted at its own size.
class QualityTest : public RgbConversionTest {
 protected:
  Quality FullSize(const Image& truth, LONG phase) {
    SetPhase(phase);
    std::vector<UCHAR> mosaic = rgbtest::MosaicOf(truth, phase);
    const std::vector<UCHAR> bitmap = Convert(mosaic, truth.width, truth.height, truth.width, truth.height);
    EXPECT_EQ(m_result, 0);
    return {rgbtest::Psnr(rgbtest::ReadBitmap(bitmap, truth.width, truth.height, 24), truth),
            rgbtest::Psnr(rgbtest::Bilinear(mosaic, truth.width, truth.height, phase), truth)};
  }
  // Half size: the whole mosaic to half its size, against the 2 x 2 mean of the truth.
  double HalfSize(const Image& truth, LONG phase) {
    SetPhase(phase);
    std::vector<UCHAR> mosaic = rgbtest::MosaicOf(truth, phase);
    const LONG w = truth.width / 2, h = truth.height / 2;
    const std::vector<UCHAR> bitmap = Convert(mosaic, truth.width, truth.height, w, -h);
    EXPECT_EQ(m_result, 0);
    return rgbtest::Psnr(rgbtest::ReadBitmap(bitmap, w, -h, 24), rgbtest::HalfOf(truth), 2);
  }
  // Quarter size: the camera's half-size mosaic (truth) fills the start of the full-size buffer, which
  // becomes a quarter of the full size.
  double QuarterSize(const Image& truth, LONG phase) {
    SetPhase(phase);
    const ULONG fullWidth = 2 * truth.width, fullHeight = 2 * truth.height;
    std::vector<UCHAR> mosaic = rgbtest::MosaicOf(truth, phase);
    mosaic.resize(SIZE_T(fullWidth) * fullHeight, 0);
    const LONG w = truth.width / 2, h = truth.height / 2;
    const std::vector<UCHAR> bitmap = Convert(mosaic, fullWidth, fullHeight, w, h);
    EXPECT_EQ(m_result, 0);
    return rgbtest::Psnr(rgbtest::ReadBitmap(bitmap, w, h, 24), rgbtest::HalfOf(truth), 2);
  }
};

// Synthetic natural scenes (anti-aliased objects at many angles, shading, fine grain): at every phase the
// pass stays far above bilinear interpolation (about 31 dB on these scenes).
TEST_F(QualityTest, FullHalfAndQuarterSizeAtEveryPhaseOnSyntheticScenes) {
  Apply(kNeutral);
  for (int seed : {1, 2}) {
    const Image truth = rgbtest::NaturalScene(256, 192, seed);
    for (LONG phase = 0; phase < 4; ++phase) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " phase " << phase);
      const Quality full = FullSize(truth, phase);
      EXPECT_GE(full.pass, 37.0);
      EXPECT_GE(full.pass, full.bilinear + 5.0);
      EXPECT_GE(HalfSize(truth, phase), 41.0);
      EXPECT_GE(QuarterSize(truth, phase), 41.0);
    }
  }
}

// Photographs shipped with an image-processing package, when installed (scripts/install-deps.sh does).
constexpr const char* kPhotoDirectory = "/usr/lib/python3/dist-packages/skimage/data/";

bool LoadPhoto(const std::string& path, Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGB;
  std::vector<UCHAR> pixels(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) return false;
  const LONG stride = static_cast<LONG>(png.width);
  image = rgbtest::MakeImage(stride & ~1, static_cast<LONG>(png.height) & ~1);
  for (LONG y = 0; y < image.height; ++y)
    for (LONG x = 0; x < image.width; ++x)
      for (int k = 0; k < 3; ++k) image.At(y, x, k) = pixels[(SIZE_T(y) * stride + x) * 3 + k];
  return true;
}

// Photographs: bilinear interpolation gets 29.0 to 34.1 dB on these; the pass at least 4 dB more.
TEST_F(QualityTest, FullSizeOnPhotographs) {
  struct {
    const char* name;
    double floor;
  } const photos[] = {
      {"astronaut.png", 35.5}, {"coffee.png", 34.0}, {"chelsea.png", 39.5}, {"motorcycle_left.png", 34.5}};
  Apply(kNeutral);
  for (const auto& photo : photos) {
    Image truth;
    const std::string path = std::string(kPhotoDirectory) + photo.name;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
    ASSERT_TRUE(LoadPhoto(path, truth)) << path;
    for (LONG phase : {0, 3}) {
      const Quality q = FullSize(truth, phase);
      EXPECT_GE(q.pass, photo.floor) << photo.name << " phase " << phase;
      EXPECT_GE(q.pass, q.bilinear + 4.0) << photo.name << " phase " << phase;
    }
  }
}

// ---- Colour settings ----

// A flat field of one colour: interpolation of it is exact, so the output shows the colour stage alone.
class ColourTest : public RgbConversionTest {
 protected:
  std::vector<Image> FlatFields(const std::vector<std::array<double, 3>>& colours, LONG size = 16) {
    std::vector<Image> out;
    for (const auto& colour : colours) {
      Image field = rgbtest::MakeImage(size, size);
      for (LONG y = 0; y < size; ++y)
        for (LONG x = 0; x < size; ++x)
          for (int k = 0; k < 3; ++k) field.At(y, x, k) = colour[k];
      std::vector<UCHAR> mosaic = rgbtest::MosaicOf(field, 0);
      out.push_back(rgbtest::ReadBitmap(Convert(mosaic, size, size, size, size), size, size, 24));
      EXPECT_EQ(m_result, 0);
    }
    return out;
  }
  // The most any pixel of the image strays from grey (largest channel minus smallest).
  static double Colourfulness(const Image& im) {
    double worst = 0;
    for (LONG y = 0; y < im.height; ++y)
      for (LONG x = 0; x < im.width; ++x) {
        const double r = im.At(y, x, 0), g = im.At(y, x, 1), b = im.At(y, x, 2);
        worst = std::max(worst, std::max({r, g, b}) - std::min({r, g, b}));
      }
    return worst;
  }
};

const Settings kColourSettings[] = {
    kNeutral,
    {{229, -110, -97, -63, 199, -40, -122, -103, 365}, 320, 256, 0, 0, 0, false},  // the load values
    {{229, -110, -97, -63, 199, -40, -122, -103, 365}, 340, 300, 20, 40, 40, true},
    {{256, 0, 0, 0, 256, 0, 0, 0, 256}, 0, 256, 0, 0, 0, false},
    {{256, 0, 0, 0, 256, 0, 0, 0, 256}, 1536, 512, -40, -128, 255, true},
    {{-300, 500, 100, 900, -200, 0, 0, 0, 4000}, 700, 100, 60, 128, 80, true},
    {{256, 0, 0, 0, 256, 0, 0, 0, 256}, 256, 256, 0, 64, 0, false},
};

TEST_F(ColourTest, GreyStaysGreyAtEverySetting) {
  std::vector<std::array<double, 3>> greys;
  for (double level : {0.0, 1.0, 37.0, 128.0, 200.0, 254.0, 255.0}) greys.push_back({level, level, level});
  // A grey ramp across and down. Inside, the interpolation gives it back exactly; at the edges, where the
  // mosaic is reflected, a channel may be one off. Every pixel that leaves the interpolation grey (as
  // neutral settings show) must leave the colour stage grey; sharpening adds to all three alike.
  Image ramp = rgbtest::MakeImage(64, 48);
  for (LONG y = 0; y < ramp.height; ++y)
    for (LONG x = 0; x < ramp.width; ++x)
      for (int k = 0; k < 3; ++k) ramp.At(y, x, k) = 10 + 2 * x + 2 * y;
  std::vector<UCHAR> rampMosaic = rgbtest::MosaicOf(ramp, 0);
  Apply(kNeutral);
  const Image neutral = rgbtest::ReadBitmap(Convert(rampMosaic, 64, 48, 64, 48), 64, 48, 24);
  auto isGrey = [&neutral](LONG y, LONG x) {
    return neutral.At(y, x, 0) == neutral.At(y, x, 1) && neutral.At(y, x, 1) == neutral.At(y, x, 2);
  };
  LONG greyPixels = 0;
  for (LONG y = 0; y < 48; ++y)
    for (LONG x = 0; x < 64; ++x) greyPixels += isGrey(y, x) ? 1 : 0;
  EXPECT_GE(greyPixels, 64 * 48 * 9 / 10);
  for (const Settings& s : kColourSettings) {
    SCOPED_TRACE(testing::Message() << "saturation " << s.saturation << " hue " << s.hue << " matrix "
                                    << s.matrix[0]);
    Apply(s);
    for (const Image& field : FlatFields(greys)) EXPECT_LE(Colourfulness(field), 1.0);
    const Image out = rgbtest::ReadBitmap(Convert(rampMosaic, 64, 48, 64, 48), 64, 48, 24);
    for (LONG y = 0; y < 48; ++y)
      for (LONG x = 0; x < 64; ++x) {
        if (!isGrey(y, x)) continue;
        const double r = out.At(y, x, 0), g = out.At(y, x, 1), b = out.At(y, x, 2);
        ASSERT_LE(std::max({r, g, b}) - std::min({r, g, b}), 1.0) << "at " << y << ',' << x;
      }
  }
}

TEST_F(ColourTest, NeutralSettingsKeepEveryColour) {
  Apply(kNeutral);
  const std::vector<std::array<double, 3>> colours = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                                      {12, 200, 99}, {250, 240, 5}, {90, 90, 91}};
  const std::vector<Image> fields = FlatFields(colours);
  for (size_t i = 0; i < colours.size(); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(fields[i].At(5, 7, k), colours[i][k]) << i << '/' << k;
}

TEST_F(ColourTest, EachSettingActsAsItSays) {
  struct {
    const char* what;
    Settings settings;
    std::array<double, 3> in, out;
  } const cases[] = {
      {"brightness adds",
       {{256, 0, 0, 0, 256, 0, 0, 0, 256}, 256, 256, 20, 0, 0, false},
       {100, 100, 100},
       {120, 120, 120}},
      {"brightness clamps",
       {{256, 0, 0, 0, 256, 0, 0, 0, 256}, 256, 256, -50, 0, 0, false},
       {30, 60, 90},
       {0, 10, 40}},
      {"contrast about 128",
       {{256, 0, 0, 0, 256, 0, 0, 0, 256}, 256, 512, 0, 0, 0, false},
       {100, 128, 150},
       {72, 128, 172}},
      // Luma is (77 R + 150 G + 29 B) / 256.
      {"no saturation is luma",
       {{256, 0, 0, 0, 256, 0, 0, 0, 256}, 0, 256, 0, 0, 0, false},
       {200, 100, 50},
       {124, 124, 124}},
      // (150, 100, 100) has luma 115 and differences (35, -15, -15): the part along grey (1.7) stays, the
      // rest turns round.
      {"half a turn of hue",
       {{256, 0, 0, 0, 256, 0, 0, 0, 256}, 256, 256, 0, 128, 0, false},
       {150, 100, 100},
       {83, 133, 133}},
      // No contribution to blue's difference: blue becomes the luma, 107.
      {"a colour table moves a difference",
       {{256, 0, 0, 0, 256, 0, 0, 0, 0}, 256, 256, 0, 0, 0, false},
       {100, 100, 160},
       {100, 100, 107}},
  };
  for (const auto& c : cases) {
    Apply(c.settings);
    const Image field = FlatFields({c.in})[0];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(field.At(8, 8, k), c.out[k], 1.0) << c.what << " channel " << k;
  }
}

TEST_F(ColourTest, SharpeningSteepensAnEdgeOnlyWhenSwitchedOn) {
  Image step = rgbtest::MakeImage(32, 8);
  for (LONG y = 0; y < 8; ++y)
    for (LONG x = 0; x < 32; ++x)
      for (int k = 0; k < 3; ++k) step.At(y, x, k) = x < 16 ? 80 : 160;
  std::vector<UCHAR> mosaic = rgbtest::MosaicOf(step, 0);
  auto edgeRange = [&](bool on) {
    Settings s = kNeutral;
    s.sharpen = on;
    s.sharpness = 200;
    Apply(s);
    const Image out = rgbtest::ReadBitmap(Convert(mosaic, 32, 8, 32, 8), 32, 8, 24);
    double lo = 255, hi = 0;
    for (LONG x = 8; x < 24; ++x) {
      lo = std::min(lo, out.At(4, x, 1));
      hi = std::max(hi, out.At(4, x, 1));
    }
    return std::make_pair(lo, hi);
  };
  EXPECT_EQ(edgeRange(false), std::make_pair(80.0, 160.0));
  const auto sharpened = edgeRange(true);
  EXPECT_LT(sharpened.first, 75.0);
  EXPECT_GT(sharpened.second, 165.0);
}

// ---- The bitmap ----

TEST_F(RgbConversionTest, BitmapRowsArePaddedOrderedByTheHeightsSignAndFourthBytesAreZero) {
  struct {
    LONG width, height, bitCount;
  } const cases[] = {{1, 3, 24}, {2, 2, 24}, {3, 5, 24}, {5, -3, 24}, {6, 4, 32}, {7, -2, 32}, {9, 4, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << 'x' << c.height << 'x' << c.bitCount);
    ResetImageProcessingState();
    Apply(kNeutral);
    const LONG rows = std::abs(c.height);
    // A grey field, bright in the top row, dark elsewhere.
    std::vector<UCHAR> mosaic(SIZE_T(c.width) * rows, 40);
    std::fill(mosaic.begin(), mosaic.begin() + c.width, UCHAR{240});
    const std::vector<UCHAR> bitmap = Convert(mosaic, c.width, rows, c.width, c.height, c.bitCount);
    ASSERT_EQ(m_result, 0);
    const SIZE_T stride = (SIZE_T(c.width) * c.bitCount / 8 + 3) / 4 * 4;
    ASSERT_EQ(bitmap.size(), stride * rows);
    const SIZE_T pixelBytes = c.bitCount / 8;
    for (LONG r = 0; r < rows; ++r) {
      const UCHAR* row = bitmap.data() + stride * r;
      for (SIZE_T i = SIZE_T(c.width) * pixelBytes; i < stride; ++i)
        EXPECT_EQ(row[i], 0) << "padding of row " << r;
      for (LONG x = 0; x < c.width && pixelBytes == 4; ++x) EXPECT_EQ(row[4 * x + 3], 0);
    }
    // The image's top row is stored last in a bottom-up bitmap and first in a top-down one.
    if (rows > 1) {
      const UCHAR* first = bitmap.data();
      const UCHAR* last = bitmap.data() + stride * (rows - 1);
      const UCHAR* top = c.height > 0 ? last : first;
      const UCHAR* bottom = c.height > 0 ? first : last;
      EXPECT_GT(top[1], bottom[1] + 60);
    }
  }
}

TEST_F(RgbConversionTest, ABitmapLargerThanTheImageIsBlackBeyondIt) {
  Apply(kNeutral);
  std::vector<UCHAR> mosaic(8 * 4, 128);
  const std::vector<UCHAR> bitmap = Convert(mosaic, 8, 4, 12, -6);
  ASSERT_EQ(m_result, 0);
  const Image out = rgbtest::ReadBitmap(bitmap, 12, -6, 24);
  for (LONG y = 0; y < 6; ++y)
    for (LONG x = 0; x < 12; ++x) EXPECT_EQ(out.At(y, x, 1), (y < 4 && x < 8) ? 128 : 0) << y << ',' << x;
}

// Sizes around the edges of what the interpolation reads: tiny, odd, half and quarter of odd sizes. The
// mosaic and bitmap are exactly as large as they must be, so AddressSanitizer reports any access outside.
TEST_F(RgbConversionTest, OddAndTinySizesStayInsideMosaicAndBitmap) {
  struct {
    ULONG width, height;
    LONG outWidth, outHeight;
  } const cases[] = {
      {1, 1, 1, 1},    {2, 1, 2, -1}, {1, 2, 1, 2},     {2, 2, 2, 2},         {3, 3, 3, -3},
      {5, 4, 5, 4},    {7, 5, 7, 5},  {13, 11, 13, 11}, {3, 3, 1, 1},         {7, 5, 3, 2},
      {13, 11, 6, -5}, {15, 9, 3, 2}, {17, 13, 4, 3},   {641, 481, 320, 240}, {643, 482, 160, 120},
      {9, 9, 4, 4},    {9, 9, 2, 2},  {4, 4, 1, 1},
  };
  for (const auto& c : cases)
    for (LONG bitCount : {24, 32})
      for (LONG phase = 0; phase < 4; ++phase)
        for (bool sharpen : {false, true}) {
          SCOPED_TRACE(testing::Message() << c.width << 'x' << c.height << " -> " << c.outWidth << 'x'
                                          << c.outHeight << " @" << bitCount << " phase " << phase);
          ResetImageProcessingState();
          SetPhase(phase);
          g_Params.bSharpness = sharpen;
          g_Params.nSharpness = 100;
          std::vector<UCHAR> mosaic(SIZE_T(c.width) * c.height);
          for (SIZE_T i = 0; i < mosaic.size(); ++i) mosaic[i] = static_cast<UCHAR>(i * 37 + i / 7);
          const std::vector<UCHAR> bitmap =
              Convert(mosaic, c.width, c.height, c.outWidth, c.outHeight, bitCount);
          EXPECT_EQ(m_result, 0);
          EXPECT_NE(std::count(bitmap.begin(), bitmap.end(), UCHAR{0xA5}), std::ptrdiff_t(bitmap.size()));
        }
}

TEST_F(RgbConversionTest, AFailedAllocationLeavesTheBitmapAndReportsIt) {
  std::vector<UCHAR> mosaic(64 * 48, 100);
  pool::FailNthAllocation(1);
  const std::vector<UCHAR> bitmap = Convert(mosaic, 64, 48, 64, 48);
  pool::ClearFailures();
  EXPECT_EQ(m_result, STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_TRUE(std::all_of(bitmap.begin(), bitmap.end(), [](UCHAR b) { return b == 0xA5; }));
  EXPECT_EQ(pool::LiveBlocks(), 0u);
}

TEST_F(RgbConversionTest, PassRefusesWhatItCannotWrite) {
  std::vector<UCHAR> mosaic(16 * 8, 100), bitmap(16 * 8 * 4, 0xA5);
  BayerConvertParams record{};
  record.nWorkWidth = 16;
  record.nWorkHeight = 8;
  record.nScale = 1;
  record.nOutWidth = 16;
  record.nOutHeight = 8;
  struct {
    const char* what;
    LONG bitCount, scale, outWidth;
  } const cases[] = {
      {"16-bit", 16, 1, 16}, {"48-bit", 48, 1, 16}, {"scale 3", 24, 3, 16}, {"no width", 24, 1, 0}};
  for (const auto& c : cases) {
    BayerConvertParams p = record;
    p.nBitCount = c.bitCount;
    p.nScale = c.scale;
    p.nOutWidth = c.outWidth;
    EXPECT_EQ(ConvertBayerPass(mosaic.data(), bitmap.data(), &p), STATUS_INVALID_PARAMETER) << c.what;
  }
  EXPECT_EQ(ConvertBayerPass(mosaic.data(), bitmap.data(), nullptr), STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(std::all_of(bitmap.begin(), bitmap.end(), [](UCHAR b) { return b == 0xA5; }));
  BayerConvertParams preparatory = record;
  preparatory.nBitCount = 24;
  preparatory.bPreparatory = 1;
  EXPECT_EQ(ConvertBayerPass(mosaic.data(), bitmap.data(), &preparatory), STATUS_SUCCESS);
  EXPECT_TRUE(std::all_of(bitmap.begin(), bitmap.end(), [](UCHAR b) { return b == 0xA5; }))
      << "a preparatory pass writes nothing";
}

// ---- YUV to RGB ----

TEST(YvyuToRgb, StudioRangeColoursConvertWithBt601) {
  struct {
    UCHAR y, u, v;
    UCHAR r, g, b;
  } const cases[] = {
      {16, 128, 128, 0, 0, 0},  {235, 128, 128, 255, 255, 255}, {126, 128, 128, 128, 128, 128},
      {81, 90, 240, 255, 0, 0}, {145, 54, 34, 0, 255, 1},       {41, 240, 110, 0, 0, 255},
  };
  for (const auto& c : cases) {
    const UCHAR yuv[4] = {c.y, c.v, c.y, c.u};
    std::vector<UCHAR> bitmap(8, 0xA5);
    ASSERT_EQ(YVYU_RGB(yuv, 4, 2, 1, bitmap.data(), 2, 1, 24), STATUS_SUCCESS);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(bitmap[3 * i + 2], c.r, 2) << int(c.y) << ' ' << int(c.u) << ' ' << int(c.v);
      EXPECT_NEAR(bitmap[3 * i + 1], c.g, 2) << int(c.y) << ' ' << int(c.u) << ' ' << int(c.v);
      EXPECT_NEAR(bitmap[3 * i + 0], c.b, 2) << int(c.y) << ' ' << int(c.u) << ' ' << int(c.v);
    }
    EXPECT_EQ(bitmap[6], 0);
    EXPECT_EQ(bitmap[7], 0);
  }
}

TEST(YvyuToRgb, OddWidthsOrientationAndShortFrames) {
  // 3 x 2: rows of Y0 V Y1 U Y2 V' (the last pixel has no U of its own). Exact buffers for ASan.
  const std::vector<UCHAR> yuv = {200, 128, 200, 128, 200, 128, 50, 128, 50, 128, 50, 128};
  std::vector<UCHAR> up(12 * 2), down(12 * 2);
  ASSERT_EQ(YVYU_RGB(yuv.data(), 12, 3, 2, up.data(), 3, 2, 24), STATUS_SUCCESS);
  ASSERT_EQ(YVYU_RGB(yuv.data(), 12, 3, 2, down.data(), 3, -2, 32), STATUS_SUCCESS);
  EXPECT_LT(up[0], 60) << "bottom-up: the dark second row comes first";
  EXPECT_GT(up[12], 200);
  EXPECT_GT(down[0], 200) << "top-down: the bright first row comes first";
  EXPECT_EQ(down[3], 0);
  EXPECT_EQ(up[9], 0) << "row padding";
  std::vector<UCHAR> untouched(24, 0xA5);
  EXPECT_EQ(YVYU_RGB(yuv.data(), 11, 3, 2, untouched.data(), 3, 2, 24), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(YVYU_RGB(yuv.data(), 12, 3, 2, untouched.data(), 3, 2, 16), STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](UCHAR b) { return b == 0xA5; }));
}

}  // namespace
