// The stream formats: the bitmap compression code of each, and which of them carry the frame header.
#pragma once

#include <cstdint>

// A four-character code as a bitmap compression value: the first character in the low byte.
constexpr uint32_t OrvFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

constexpr uint32_t ORV_FOURCC_OBYR = OrvFourCC('O', 'B', 'Y', 'R');  // raw 8-bit Bayer
constexpr uint32_t ORV_FOURCC_TBYR = OrvFourCC('T', 'B', 'Y', 'R');  // Tessel-compressed Bayer
constexpr uint32_t ORV_FOURCC_OJPG = OrvFourCC('O', 'J', 'P', 'G');  // JPEG-Bayer
constexpr uint32_t ORV_FOURCC_LBYR = OrvFourCC('L', 'B', 'Y', 'R');  // QXLite-compressed Bayer
constexpr uint32_t ORV_FOURCC_YVYU = OrvFourCC('Y', 'V', 'Y', 'U');  // YUV 4:2:2
constexpr uint32_t ORV_FORMAT_RGB24 = 0;                             // uncompressed RGB, B G R per pixel

// The camera's own formats begin every frame with the 12-byte frame header; YUV and RGB frames do not.
constexpr bool OrvFormatHasFrameHeader(uint32_t fourcc) {
  return fourcc == ORV_FOURCC_OBYR || fourcc == ORV_FOURCC_TBYR || fourcc == ORV_FOURCC_OJPG ||
         fourcc == ORV_FOURCC_LBYR;
}
