// The simulated camera's USB identity and chip defaults.
#pragma once

#include "platform/kernel/types.h"

namespace sim {

constexpr USHORT kVendorId = 0xF1E0;
constexpr USHORT kProductId = 0x2201;
constexpr USHORT kProductIdQXLite = 0x2207;
constexpr USHORT kBcdDevice = 0x0100;

constexpr USHORT kRevisionTessel = 0x0A11;
constexpr USHORT kRevisionJpegBayer = 0x0A12;
constexpr USHORT kRevisionQXLite = 0x0B43;

// Four-character code of a stream format, "OBYR" and the like, as the little-endian 32-bit value.
constexpr ULONG FourCC(char a, char b, char c, char d) {
  return static_cast<ULONG>(static_cast<UCHAR>(a)) | static_cast<ULONG>(static_cast<UCHAR>(b)) << 8 |
         static_cast<ULONG>(static_cast<UCHAR>(c)) << 16 | static_cast<ULONG>(static_cast<UCHAR>(d)) << 24;
}

// The compressed format the chip sends for a revision and product when compression is on.
enum class CompressedFormat { kTessel, kJpegBayer, kQXLite };
CompressedFormat CompressedFormatOf(USHORT revision, USHORT productId);

// Name of a compressed format the chip sends for a revision and product when compression is on.
const char* CompressedFormatName(USHORT revision, USHORT productId);

}  // namespace sim
