// Pictures a person can open, from the built program: scenes filmed from PNG files, --to png / y4m,
// convert, capture.json, --image neutral and the image controls; PNG files the scene must refuse.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "png_files.h"
#include "program_run.h"
#include "scratch_test.h"
#include "tests/isp_pipeline/rgb_image_support.h"

namespace {

namespace fs = std::filesystem;

class PicturesTest : public program::ScratchTest {
 protected:
  program::Run Run(const std::vector<std::string>& args) { return program::RunProgram(args, m_scratch); }

  // A natural-looking 8-bit RGB scene (smooth shading, objects at many angles, fine grain) as a PNG.
  std::string NaturalPng(uint32_t width, uint32_t height) {
    const rgbtest::Image image =
        rgbtest::NaturalScene(static_cast<LONG>(width), static_cast<LONG>(height), 1);
    m_truth.width = width;
    m_truth.height = height;
    m_truth.rgb.resize(image.rgb.size());
    for (size_t i = 0; i < image.rgb.size(); ++i)
      m_truth.rgb[i] = static_cast<uint8_t>(std::lround(std::clamp(image.rgb[i], 0.0, 255.0)));
    const std::string path = Path("natural.png").string();
    EXPECT_TRUE(pngfile::Write(path, width, height, PNG_FORMAT_RGB, m_truth.rgb.data()));
    return path;
  }

  // A grey PNG (one channel): ramps across and down.
  std::string GreyPng(uint32_t width, uint32_t height) {
    std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x)
        grey[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(x * 160 / width + y * 90 / height);
    const std::string path = Path("grey.png").string();
    EXPECT_TRUE(pngfile::Write(path, width, height, PNG_FORMAT_GRAY, grey.data()));
    return path;
  }

  pngfile::Picture m_truth;
};

// An RGB24 frame as the application received it: B, G, R, rows padded to 4 bytes, bottom-up.
pngfile::Picture ReadRgb24(const fs::path& file, uint32_t width, uint32_t height) {
  const std::string bytes = program::ReadFile(file);
  const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  pngfile::Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.resize(static_cast<size_t>(width) * height * 3);
  if (bytes.size() < rowBytes * height) return picture;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        picture.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
            static_cast<uint8_t>(bytes[(height - 1 - y) * rowBytes + x * 3 + (2 - c)]);
  return picture;
}

// PSNR of `a` against `b` over the pixels at least `border` from the edge.
double Psnr(const pngfile::Picture& a, const pngfile::Picture& b, uint32_t border = 4) {
  double sum = 0;
  size_t n = 0;
  for (uint32_t y = border; y + border < a.height; ++y)
    for (uint32_t x = border; x + border < a.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = double(a.At(x, y, c)) - b.At(x, y, c);
        sum += d * d;
        ++n;
      }
  return n == 0 || sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / sum);
}

// The largest difference between the channels of any pixel.
int LargestTint(const pngfile::Picture& picture) {
  int largest = 0;
  for (size_t i = 0; i < picture.rgb.size(); i += 3) {
    const int r = picture.rgb[i], g = picture.rgb[i + 1], b = picture.rgb[i + 2];
    largest = std::max({largest, std::abs(r - g), std::abs(g - b), std::abs(r - b)});
  }
  return largest;
}

// A chip revision without a codec and no compression: the frames come as the raw mosaic, so what is
// measured is the conversion alone.
TEST_F(PicturesTest, NeutralRgbCaptureOfAnImageSceneReproducesTheImage) {
  const std::string scene = NaturalPng(640, 480);
  const program::Run run =
      Run({"--camera", "sim:revision=0x0A10,scene=" + scene, "--registry", "PropertySetsID=1", "capture",
           "--format", "RGB24", "--size", "640x480", "--frames", "2", "--compression", "0", "--image",
           "neutral", "--out", Path("out").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  const pngfile::Picture frame = ReadRgb24(Path("out/frame-0002.rgb24"), 640, 480);
  EXPECT_GE(Psnr(frame, m_truth), 32.5);
}

// Example failure: the default camera's chip has a codec whose frames come in the other colour phase, and
// the conversion kept that phase for uncompressed frames too (about 21 dB). Compression 0 given as a capture
// option and as a setting converts in the uncompressed frames' own phase; the codec's frames (the default
// compression) keep theirs.
TEST_F(PicturesTest, RgbCaptureOnACodecChipConvertsEachFrameInItsOwnPhase) {
  const std::string camera = "sim:scene=" + NaturalPng(640, 480);
  struct Case {
    std::vector<std::string> compression;  // capture options
    double floorDb;
  };
  const Case cases[] = {
      {{"--compression", "0"}, 32.5},      // uncompressed frames
      {{"--set", "compression=0"}, 32.5},  // uncompressed frames
      {{}, 28.0},                          // Tessel-coded frames
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compression.empty() ? "default compression" : c.compression.front());
    fs::remove_all(Path("out"));
    std::vector<std::string> args = {
        "--camera", camera,   "--registry",        "PropertySetsID=1", "capture", "--format",
        "RGB24",    "--size", "640x480",           "--frames",         "2",       "--image",
        "neutral",  "--out",  Path("out").string()};
    args.insert(args.end(), c.compression.begin(), c.compression.end());
    const program::Run run = Run(args);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_GE(Psnr(ReadRgb24(Path("out/frame-0002.rgb24"), 640, 480), m_truth), c.floorDb);
  }
}

// Example failure: the image's values tinted by the colour matrix applied to R, G and B directly. The
// default colour settings, on raw frames (a chip revision without a codec, no compression).
TEST_F(PicturesTest, AGreyImageStaysGreyAtTheDefaultSettings) {
  const std::string camera = "sim:revision=0x0A10,scene=" + GreyPng(640, 480);
  const program::Run rgb =
      Run({"--camera", camera, "--registry", "PropertySetsID=1", "capture", "--format", "RGB24", "--size",
           "640x480", "--frames", "1", "--compression", "0", "--out", Path("rgb").string()});
  ASSERT_EQ(rgb.code, 0) << rgb.err;
  EXPECT_LE(LargestTint(ReadRgb24(Path("rgb/frame-0001.rgb24"), 640, 480)), 1);
  const program::Run png = Run({"--camera", camera, "capture", "--format", "OBYR", "--size", "640x480",
                                "--frames", "1", "--to", "png", "--out", Path("png").string()});
  ASSERT_EQ(png.code, 0) << png.err;
  pngfile::Picture picture;
  ASSERT_TRUE(pngfile::Read(Path("png/frame-0001.png").string(), &picture));
  EXPECT_LE(LargestTint(picture), 1);
}

struct FormatCase {
  const char* camera;  // options after sim:, before the scene
  const char* format;
  const char* size;
  std::vector<std::string> extra;  // capture options
  const char* convertSize;         // --size for convert, when the file does not hold it
  double floorDb;                  // the picture against the filmed image
};

// Every format, raw or in the camera's codecs: the picture --to png writes is the picture convert makes of
// the frame saved raw, and it shows the image.
TEST_F(PicturesTest, ToPngAndConvertGiveTheSamePictureForEveryFormat) {
  const std::string scene = NaturalPng(640, 480);
  const FormatCase cases[] = {
      {"", "OBYR", "640x480", {}, nullptr, 30.0},
      {"", "TBYR", "640x480", {}, nullptr, 24.0},
      {"", "TBYR", "160x120", {}, "160x120", 0.0},  // half-size mosaic, shown at the stream's size
      {"preset=qxlite,", "LBYR", "640x480", {}, nullptr, 24.0},
      {"preset=jpeg,", "OJPG", "640x480", {}, nullptr, 20.0},
      {"preset=jpeg,", "YVYU", "320x240", {}, "320x240", 0.0},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.size);
    const std::string camera = std::string("sim:") + c.camera + "scene=" + scene;
    fs::remove_all(Path("png"));
    fs::remove_all(Path("raw"));
    fs::remove_all(Path("converted"));
    std::vector<std::string> capture = {"--camera", camera,     "capture", "--format", c.format, "--size",
                                        c.size,     "--frames", "1",       "--image",  "neutral"};
    capture.insert(capture.end(), c.extra.begin(), c.extra.end());
    std::vector<std::string> toPng = capture, toRaw = capture;
    toPng.insert(toPng.end(), {"--to", "png", "--out", Path("png").string()});
    toRaw.insert(toRaw.end(), {"--out", Path("raw").string()});
    const program::Run png = Run(toPng), raw = Run(toRaw);
    ASSERT_EQ(png.code, 0) << png.err;
    ASSERT_EQ(raw.code, 0) << raw.err;

    std::string extension = c.format;
    for (char& ch : extension) ch = static_cast<char>(std::tolower(ch));
    std::vector<std::string> convert = {"convert", Path("raw/frame-0001." + extension).string(),
                                        "--to",    "png",
                                        "--out",   Path("converted").string(),
                                        "--image", "neutral"};
    if (c.convertSize) convert.insert(convert.end(), {"--size", c.convertSize});
    const program::Run converted = Run(convert);
    ASSERT_EQ(converted.code, 0) << converted.err;

    pngfile::Picture captured, fromRaw;
    ASSERT_TRUE(pngfile::Read(Path("png/frame-0001.png").string(), &captured));
    ASSERT_TRUE(pngfile::Read(Path("converted/frame-0001.png").string(), &fromRaw));
    EXPECT_EQ(captured.width, fromRaw.width);
    EXPECT_EQ(captured.height, fromRaw.height);
    EXPECT_TRUE(captured.rgb == fromRaw.rgb);
    if (c.floorDb > 0) {
      ASSERT_EQ(captured.width, 640u);
      EXPECT_GE(Psnr(captured, m_truth), c.floorDb);
    }
  }
}

TEST_F(PicturesTest, CaptureJsonDescribesTheFrames) {
  const program::Run run = Run(
      {"capture", "--format", "OBYR", "--size", "320x240", "--frames", "3", "--out", Path("out").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string json = program::ReadFile(Path("out/capture.json"));
  for (const char* fragment :
       {"\"format\": \"OBYR\"", "\"width\": 320", "\"height\": 240", "\"output\": \"raw\"",
        "\"order\": \"BGGR\"", "\"v4l2\": \"BA81\"", "\"ffmpeg\": \"bayer_bggr8\"",
        "\"name\": \"start_column\"", "\"file\": \"frame-0003.obyr\", \"sequence\": 3", "\"length\": 76812",
        "\"still\": false", "\"dropped\": "})
    EXPECT_NE(json.find(fragment), std::string::npos) << fragment << "\n" << json;
  // Tessel frames decode to the other colour phase.
  const program::Run tessel =
      Run({"capture", "--format", "TBYR", "--size", "320x240", "--frames", "1", "--out", Path("t").string()});
  ASSERT_EQ(tessel.code, 0) << tessel.err;
  EXPECT_NE(program::ReadFile(Path("t/capture.json")).find("\"v4l2\": \"RGGB\""), std::string::npos);
}

bool HaveFfprobe() { return std::system("ffprobe -version >/dev/null 2>&1") == 0; }

TEST_F(PicturesTest, Y4mStreamToAFolderAndToStandardOutput) {
  const program::Run file = Run({"capture", "--format", "OBYR", "--size", "640x480", "--frames", "3", "--to",
                                 "y4m", "--fps", "25", "--out", Path("out").string()});
  ASSERT_EQ(file.code, 0) << file.err;
  const std::string stream = program::ReadFile(Path("out/capture.y4m"));
  const std::string header = "YUV4MPEG2 W640 H480 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\n";
  ASSERT_EQ(stream.compare(0, header.size(), header), 0) << stream.substr(0, 80);
  EXPECT_EQ(stream.size(), header.size() + 3 * (6 + 640 * 480 * 3 / 2));

  const program::Run piped =
      Run({"capture", "--format", "TBYR", "--size", "320x240", "--frames", "2", "--to", "y4m", "--out", "-"});
  ASSERT_EQ(piped.code, 0) << piped.err;
  // A picture has the stream format's size, as an RGB24 stream of that size would: TBYR 320x240 codes the
  // 640x480 window, shown at half size.
  EXPECT_EQ(piped.out.rfind("YUV4MPEG2 W320 H240 F30:1", 0), 0u) << piped.out.substr(0, 40);
  EXPECT_NE(piped.err.find("2 frames"), std::string::npos) << piped.err;
  EXPECT_FALSE(fs::exists(Path("-")));

  if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed (scripts/install-deps.sh installs ffmpeg)";
  const std::string command =
      "ffprobe -v error -count_frames -show_entries stream=width,height,nb_read_frames "
      "-of csv=p=0 " +
      Path("out/capture.y4m").string() + " > " + Path("probe.txt").string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << program::ReadFile(Path("probe.txt"));
  EXPECT_EQ(program::ReadFile(Path("probe.txt")), "640,480,3\n");
}

TEST_F(PicturesTest, ImageControlsAreListedAndSetThroughTheStore) {
  const program::Run list = Run({"controls"});
  ASSERT_EQ(list.code, 0) << list.err;
  for (const char* name : {"image-brightness", "image-contrast", "image-saturation", "image-hue",
                           "image-sharpness", "image-sharpness-enable"})
    EXPECT_NE(list.out.find(name), std::string::npos) << name;
  const program::Run set = Run({"set", "image-contrast", "300"});
  EXPECT_EQ(set.code, 0) << set.err;
  EXPECT_NE(set.out.find("image-contrast = 300"), std::string::npos) << set.out;
  EXPECT_EQ(Run({"set", "image-hue", "1000"}).code, 2);
}

// Operations which should fail: each bad scene file is refused before the camera starts, with its reason.
TEST_F(PicturesTest, BadSceneFilesAreRefusedWithTheReason) {
  const std::string notPng = Path("text.png").string();
  std::ofstream(notPng) << "not a picture\n";
  const std::string natural = NaturalPng(64, 48);
  const std::string full = program::ReadFile(natural);
  const std::string cut = Path("cut.png").string();
  std::ofstream(cut, std::ios::binary) << full.substr(0, full.size() / 2);
  const std::string deep = Path("deep.png").string();
  const std::vector<uint16_t> samples(16 * 16, 1000);
  ASSERT_TRUE(pngfile::Write(deep, 16, 16, PNG_FORMAT_LINEAR_Y, samples.data()));
  const std::string palette = Path("palette.png").string();
  const std::vector<uint8_t> indices(16 * 16, 1);
  const uint8_t colours[2 * 3] = {0, 0, 0, 200, 100, 50};
  ASSERT_TRUE(pngfile::Write(palette, 16, 16, PNG_FORMAT_RGB_COLORMAP, indices.data(), colours, 2));
  const std::string huge = Path("huge.png").string();
  ASSERT_TRUE(pngfile::WriteWithHeaderSize(huge, 16385, 1));
  const std::string empty = Path("empty.png").string();
  ASSERT_TRUE(pngfile::WriteWithHeaderSize(empty, 0, 4));

  const std::pair<std::string, const char*> cases[] = {
      {notPng, "not a PNG file"},
      {cut, "ends early"},
      {deep, "16-bit"},
      {palette, "palette"},
      {huge, "larger than 16384"},
      {empty, "an empty image"},
      {Path("missing.png").string(), "No such file"},
  };
  for (const auto& [file, reason] : cases) {
    SCOPED_TRACE(file);
    const program::Run run = Run({"--camera", "sim:scene=" + file, "info"});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(file), std::string::npos) << run.err;
  }
}

// Operations which should fail as usage errors.
TEST_F(PicturesTest, OutputOptionsRefuseWhatTheyCannotDo) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"capture", "--format", "OBYR", "--size", "160x120", "--frames", "1", "--to", "gif", "--out", "x"},
       "not one of raw, png, y4m"},
      {{"capture", "--format", "OBYR", "--size", "160x120", "--frames", "1", "--to", "png", "--out", "-"},
       "--to y4m"},
      {{"capture", "--format", "OBYR", "--size", "160x120", "--frames", "1", "--image", "vivid", "--out",
        "x"},
       "not neutral"},
      {{"convert", "--to", "png"}, "at least one"},
      {{"convert", "frame.obyr"}, "--to png"},
      {{"convert", "frame.yvyu", "--to", "png"}, "--size"},
  };
  for (const auto& [args, fragment] : cases) {
    SCOPED_TRACE(args.front() + " " + fragment);
    const program::Run run = Run(args);
    EXPECT_NE(run.code, 0);
    EXPECT_NE(run.err.find(fragment), std::string::npos) << run.err;
  }
}

}  // namespace
