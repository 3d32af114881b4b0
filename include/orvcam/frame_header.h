// The 12-byte header in front of every frame of the camera's own formats (see formats.h for which).
#pragma once

#include <cstdint>

// Little-endian, no gaps.
#pragma pack(push, 1)
struct ORV_FRAME_HEADER {
  uint16_t wHeaderSize;
  uint8_t bCompression;
  uint8_t bFlags;
  uint16_t wEffectiveWidth;
  uint16_t wEffectiveHeight;
  uint16_t wStartRow;
  uint16_t wStartColumn;
};
#pragma pack(pop)
static_assert(sizeof(ORV_FRAME_HEADER) == 12, "frame header is 12 bytes");

constexpr uint32_t ORV_FRAME_HEADER_SIZE = sizeof(ORV_FRAME_HEADER);
// Bit of bFlags: the frame is a still (or was taken while the camera's button was down).
constexpr uint8_t ORV_FRAME_FLAG_STILL = 0x01;
