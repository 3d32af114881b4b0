// What the golden-frame tests share: the chip revisions and product that select each codec, and the hash
// the pinned frames were recorded with.
#pragma once

#include <vector>

#include "platform/kernel/types.h"

namespace simtest {

constexpr USHORT kTesselRevision = 0x0A11;
constexpr USHORT kJpegBayerRevision = 0x0A12;
constexpr USHORT kQXLiteRevision = 0x0B43;
constexpr USHORT kProductId = 0x2201;

// 64-bit FNV-1a of the frame's bytes.
inline ULONGLONG Fnv1a64(const std::vector<UCHAR>& bytes) {
  ULONGLONG hash = 0xCBF29CE484222325ull;
  for (UCHAR b : bytes) {
    hash ^= b;
    hash *= 0x100000001B3ull;
  }
  return hash;
}

}  // namespace simtest
