// Scene frames and photograph crops for the decoder benchmarks.
#include "source_mosaics.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "sim/scene.h"

namespace bench {
namespace {

// Builds the source mosaics on first use and keeps them for the life of the process, so returned
// references stay valid. Photographs go from PNG to RGB to crops that keep one colour per pixel,
// once for each of the four filter phases; scene frames are rendered directly. Photos is all or
// nothing: one unusable file empties every phase and leaves a reason to skip. The measures at the
// end work on plain sample arrays and sizes.
constexpr const char* kPhotoDir = "/usr/lib/python3/dist-packages/skimage/data/";
// Colour photographs of the sample package (python3-skimage) and where the crops start in each.
struct PhotoCrops {
  const char* name;
  // Crop i starts at (x[i], y[i]); four crops from each of four photographs make the 16 of
  // kFramesPerCase.
  ULONG x[4], y[4];
};
constexpr PhotoCrops kPhotos[] = {
    {"astronaut.png", {0, 192, 96, 160}, {0, 0, 160, 272}},
    {"coffee.png", {0, 280, 140, 200}, {0, 0, 80, 160}},
    {"chelsea.png", {0, 131, 64, 100}, {0, 0, 30, 60}},
    {"motorcycle_left.png", {0, 421, 200, 300}, {0, 0, 130, 260}},
};
constexpr ULONG kCropWidth = 320, kCropHeight = 240;

struct Rgb8 {
  ULONG width = 0, height = 0;
  std::vector<UCHAR> rgb;  // 3 bytes per pixel
};

// Reads an 8-bit RGB PNG; false with `why` set otherwise.
bool LoadRgbPng(const std::string& path, Rgb8& image, std::string& why) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    why = path + ": " + png.message;
    return false;
  }
  // Makes libpng convert the file's pixels to 8-bit RGB. Set before PNG_IMAGE_SIZE, which computes
  // the buffer size from it.
  png.format = PNG_FORMAT_RGB;
  image.width = png.width;
  image.height = png.height;
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  // Row stride 0 means tightly packed rows, which the index arithmetic in CropThroughFilter relies
  // on.
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
    why = path + ": " + png.message;
    png_image_free(&png);
    return false;
  }
  return true;
}

// Does no bounds check; Photos makes sure beforehand that the crop lies within the image.
Mosaic CropThroughFilter(const Rgb8& image, ULONG x0, ULONG y0, ULONG phase) {
  Mosaic m{kCropWidth, kCropHeight, std::vector<UCHAR>(kCropWidth * kCropHeight)};
  for (ULONG y = 0; y < kCropHeight; ++y)
    for (ULONG x = 0; x < kCropWidth; ++x) {
      // Used as the byte offset within the RGB triple, so one of the three channels survives at
      // each pixel.
      const int colour = sim::MosaicColour(phase, x, y);
      m.pixels[y * kCropWidth + x] = image.rgb[((y0 + y) * image.width + x0 + x) * 3 + colour];
    }
  return m;
}

// Either each phase holds the full set of crops and skipReason is empty, or all four are empty and
// skipReason says why.
struct PhotoSet {
  std::vector<Mosaic> mosaics[4];
  std::string skipReason;
};

const PhotoSet& Photos() {
  static const PhotoSet set = [] {
    PhotoSet s;
    for (const PhotoCrops& photo : kPhotos) {
      Rgb8 image;
      std::string why;
      if (!LoadRgbPng(std::string(kPhotoDir) + photo.name, image, why)) {
        s.skipReason =
            "photographs absent (install python3-skimage: scripts/install-deps.sh --bench): " + why;
        // Drops crops of photographs already loaded, so callers can test for emptiness instead of
        // meeting a partial set.
        for (auto& m : s.mosaics) m.clear();
        return s;
      }
      for (int i = 0; i < 4; ++i) {
        // For instance, a crop at x = 280 needs an image at least 600 pixels wide.
        if (photo.x[i] + kCropWidth > image.width || photo.y[i] + kCropHeight > image.height) {
          s.skipReason = std::string(photo.name) + " is smaller than expected";
          for (auto& m : s.mosaics) m.clear();
          return s;
        }
        for (ULONG phase = 0; phase < 4; ++phase)
          s.mosaics[phase].push_back(CropThroughFilter(image, photo.x[i], photo.y[i], phase));
      }
    }
    return s;
  }();
  return set;
}

}  // namespace

const std::vector<Mosaic>& SceneMosaics(ULONG phase) {
  static std::vector<Mosaic> scenes[4];
  // Only the low two bits count, so phase 4 shares the frames of phase 0.
  std::vector<Mosaic>& frames = scenes[phase & 3];
  if (frames.empty()) {
    constexpr ULONG kWidth = 640, kHeight = 480;
    for (int f = 0; f < kFramesPerCase; ++f) {
      Mosaic m{kWidth, kHeight, std::vector<UCHAR>(kWidth * kHeight)};
      sim::RenderMosaic(static_cast<ULONG>(f), 0, 0, kWidth, kHeight, 1, phase & 3, m.pixels.data());
      frames.push_back(std::move(m));
    }
  }
  return frames;
}

const std::vector<Mosaic>& PhotoMosaics(ULONG phase) { return Photos().mosaics[phase & 3]; }
const std::string& PhotoSkipReason() { return Photos().skipReason; }

double Psnr(const UCHAR* source, const UCHAR* decoded, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const double d = static_cast<double>(source[i]) - decoded[i];
    sum += d * d;
  }
  // Equal inputs, or a count of 0, would otherwise divide by zero.
  if (sum == 0) return 99.0;
  // The mean squared error is sum / count: if every sample is off by 1 the result is about 48.1
  // dB, if off by 10 about 28.1 dB.
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(count) / sum);
}

// The ratio takes the source as one byte per pixel: 307200 pixels in 76800 bytes give "2.00 bpp
// 4.0:1". Text beyond 95 characters is cut off.
std::string SizeLabel(const std::string& prefix, double meanBytes, double pixels) {
  char text[96];
  std::snprintf(text, sizeof(text), "%s %.2f bpp %.1f:1", prefix.c_str(), 8.0 * meanBytes / pixels,
                pixels / meanBytes);
  return text;
}

}  // namespace bench
