// PNG files for the program's tests, through libpng: pictures to film as scenes (including the kinds the
// program must refuse) and the pictures the program writes, read back.
#pragma once

#include <png.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace pngfile {

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // R, G, B per pixel, top-down
  uint8_t At(uint32_t x, uint32_t y, int c) const {
    return rgb[(static_cast<size_t>(y) * width + x) * 3 + c];
  }
};

// Writes `pixels` (rows top-down, `format` a libpng simplified format such as PNG_FORMAT_RGB).
inline bool Write(const std::string& path, uint32_t width, uint32_t height, uint32_t format,
                  const void* pixels, const void* colormap = nullptr, uint32_t colormapEntries = 0) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = width;
  png.height = height;
  png.format = format;
  png.colormap_entries = colormapEntries;
  return png_image_write_to_file(&png, path.c_str(), 0, pixels, 0, colormap) != 0;
}

inline bool Read(const std::string& path, Picture* picture) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGB;
  picture->width = png.width;
  picture->height = png.height;
  picture->rgb.resize(PNG_IMAGE_SIZE(png));
  return png_image_finish_read(&png, nullptr, picture->rgb.data(), 0, nullptr) != 0;
}

inline uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0xFFFFFFFFu) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

// A PNG whose header says `width` x `height` (any numbers, 0 included) over a 1 x 1 grey image's data,
// with the header's checksum made right, so only the size is wrong.
inline bool WriteWithHeaderSize(const std::string& path, uint32_t width, uint32_t height) {
  const uint8_t grey = 128;
  if (!Write(path, 1, 1, PNG_FORMAT_GRAY, &grey)) return false;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Signature (8), IHDR length (4), "IHDR" (4), then width and height big-endian; the CRC covers the type
  // and the 13 data bytes.
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  put(16, width);
  put(20, height);
  put(29, Crc32(&bytes[12], 17) ^ 0xFFFFFFFFu);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace pngfile
