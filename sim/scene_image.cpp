// The picture scene: reading the PNG (libpng's simplified reader) and filming it into mosaics and YVYU.
#include "sim/scene_image.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

// The reader's own message names what it found wrong; running out of data is its "Read Error".
std::string ReaderMessage(const png_image& png) {
  const std::string message = png.message[0] != '\0' ? png.message : "unreadable";
  return message == "Read Error" ? "the file ends early (cut short?)" : "damaged: " + message;
}

// The file, opened once its first bytes are a PNG signature; the reason otherwise.
std::FILE* OpenPng(const std::string& path, std::string* reason) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *reason = std::strerror(errno);
    return nullptr;
  }
  // Signature (8 bytes), then the header chunk's length and type (8) and the width and height (8).
  png_byte start[24] = {};
  const size_t read = std::fread(start, 1, sizeof start, file);
  if (read < 8 || png_sig_cmp(start, 0, 8) != 0) {
    std::fclose(file);
    *reason = "not a PNG file";
    return nullptr;
  }
  // libpng calls a zero side invalid header data; say what it is.
  const auto word = [&start](int at) { return png_get_uint_32(start + at); };
  if (read == sizeof start && std::memcmp(start + 12, "IHDR", 4) == 0 && (word(16) == 0 || word(20) == 0)) {
    std::fclose(file);
    *reason = "an empty image (" + std::to_string(word(16)) + "x" + std::to_string(word(20)) + ")";
    return nullptr;
  }
  std::rewind(file);
  return file;
}

// Sample depths and colour types the scene takes; the reason otherwise.
bool Acceptable(const png_image& png, std::string* reason) {
  if ((png.format & PNG_FORMAT_FLAG_COLORMAP) != 0) {
    *reason = "a palette image (save it as 8-bit grey, RGB or RGBA)";
    return false;
  }
  if ((png.format & PNG_FORMAT_FLAG_LINEAR) != 0) {
    *reason = "16-bit samples (save it with 8 bits per sample)";
    return false;
  }
  if (png.width == 0 || png.height == 0) {
    *reason = "an empty image";
    return false;
  }
  if (png.width > kMaxScenePictureSide || png.height > kMaxScenePictureSide) {
    *reason = std::to_string(png.width) + "x" + std::to_string(png.height) + " is larger than " +
              std::to_string(kMaxScenePictureSide) + " on a side";
    return false;
  }
  return true;
}

}  // namespace

bool LoadScenePicture(const std::string& path, std::shared_ptr<const ScenePicture>* picture,
                      std::string* error) {
  std::string reason;
  std::FILE* file = OpenPng(path, &reason);
  if (file == nullptr) {
    *error = "scene " + path + ": " + reason;
    return false;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  std::vector<png_byte> rgba;
  bool read = png_image_begin_read_from_stdio(&png, file) != 0;
  if (!read) {
    reason = ReaderMessage(png);
  } else if (!Acceptable(png, &reason)) {
    read = false;
  } else {
    // RGBA keeps every stored colour as it is: grey is repeated into R, G and B, nothing is composited.
    png.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(png));
    read = png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr) != 0;
    if (!read) reason = ReaderMessage(png);
  }
  png_image_free(&png);
  std::fclose(file);
  if (!read) {
    *error = "scene " + path + ": " + reason;
    return false;
  }
  auto result = std::make_shared<ScenePicture>();
  result->width = png.width;
  result->height = png.height;
  result->pixels.resize(static_cast<size_t>(png.width) * png.height);
  for (size_t i = 0; i < result->pixels.size(); ++i)
    result->pixels[i] = Rgb{rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]};
  *picture = std::move(result);
  return true;
}

PictureScene PictureScene::Centred(const ScenePicture& picture, ULONG sensorWidth, ULONG sensorHeight) {
  const LONG left = (static_cast<LONG>(sensorWidth) - static_cast<LONG>(picture.width)) / 2;
  const LONG top = (static_cast<LONG>(sensorHeight) - static_cast<LONG>(picture.height)) / 2;
  return PictureScene{&picture, left, top};
}

Rgb PictureScene::At(LONG x, LONG y) const {
  const LONG px = x - left, py = y - top;
  if (px < 0 || py < 0 || px >= static_cast<LONG>(picture->width) || py >= static_cast<LONG>(picture->height))
    return Rgb{0, 0, 0};
  return picture->pixels[static_cast<size_t>(py) * picture->width + static_cast<size_t>(px)];
}

void RenderPictureMosaic(const PictureScene& scene, LONG x0, LONG y0, ULONG width, ULONG height, ULONG step,
                         ULONG phase, UCHAR* out) {
  for (ULONG y = 0; y < height; ++y) {
    const LONG sy = y0 + static_cast<LONG>(y * step);
    UCHAR* row = out + static_cast<size_t>(y) * width;
    for (ULONG x = 0; x < width; ++x) {
      const Rgb c = scene.At(x0 + static_cast<LONG>(x * step), sy);
      const int colour = MosaicColour(phase, x, y);
      row[x] = colour == 0 ? c.r : colour == 1 ? c.g : c.b;
    }
  }
}

void RenderPictureYVYU(const PictureScene& scene, LONG x0, LONG y0, ULONG width, ULONG height, ULONG step,
                       UCHAR* out) {
  const ULONG columns = (width + 1) & ~1u;
  std::vector<Rgb> row(columns);
  for (ULONG y = 0; y < height; ++y) {
    const LONG sy = y0 + static_cast<LONG>(y * step);
    for (ULONG x = 0; x < columns; ++x) row[x] = scene.At(x0 + static_cast<LONG>(x * step), sy);
    PackYVYURow(row.data(), width, out + static_cast<size_t>(y) * width * 2);
  }
}

}  // namespace sim
