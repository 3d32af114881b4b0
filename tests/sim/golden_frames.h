// What the golden-frame tests share: the chip revisions and product that select each codec, the hash the
// pinned frames were recorded with, and the check of a table of pinned frames.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/types.h"
#include "sim/chip.h"
#include "sim/frame_renderer.h"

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

// A Bayer window of the given chip revision, from the sensor's start row and column.
inline sim::FrameSettings Bayer(ULONG width, ULONG height, UCHAR compression, USHORT revision,
                                ULONG startRow = 0, ULONG startColumn = 0) {
  return sim::FrameSettings{
      sim::kVideoFormatBayer, width, height, compression, startRow, startColumn, revision, kProductId};
}

// One pinned frame: the settings and frame number it is rendered from, its length and its hash.
struct GoldenFrame {
  const char* name;
  sim::FrameSettings settings;
  ULONG frameNumber;
  size_t bytes;
  ULONGLONG hash;
};

// Renders every pinned frame with the built-in encoders and compares its length and hash.
template <size_t N>
void ExpectRecordedBytes(const GoldenFrame (&frames)[N]) {
  const sim::FrameEncoderTable encoders = sim::BuiltInFrameEncoders();
  for (const GoldenFrame& golden : frames) {
    SCOPED_TRACE(golden.name);
    const std::vector<UCHAR> frame = sim::RenderFrame(golden.settings, golden.frameNumber, encoders);
    EXPECT_EQ(frame.size(), golden.bytes);
    EXPECT_EQ(Fnv1a64(frame), golden.hash);
  }
}

}  // namespace simtest
