// The simulated camera's frames are pinned byte for byte: every capture format and compressed format, full
// and half size, a window off the sensor's corner and a size that is no multiple of 16, at frames far apart
// (the scene moves and repeats every 4096 frames). A faster renderer or encoder must give these very bytes.
#include <gtest/gtest.h>

#include <vector>

#include "golden_frames.h"
#include "sim/chip.h"
#include "sim/frame_renderer.h"

namespace sim {
namespace {

using simtest::Bayer;
using simtest::Fnv1a64;
using simtest::GoldenFrame;
using simtest::kJpegBayerRevision;
using simtest::kProductId;
using simtest::kQXLiteRevision;
using simtest::kTesselRevision;

FrameSettings Yuv(ULONG width, ULONG height, ULONG startRow = 0, ULONG startColumn = 0) {
  return FrameSettings{kVideoFormatYuv422, width,       height,          0,
                       startRow,           startColumn, kTesselRevision, kProductId};
}

// Recorded from the per-pixel renderer and the double-precision JPEG-Bayer transform.
const GoldenFrame kGoldenFrames[] = {
    {"raw 640x480", Bayer(640, 480, 0, kTesselRevision), 0, 307200, 0xE073AE5FA9D0206Bull},
    {"raw 640x480 frame 4100", Bayer(640, 480, 0, kTesselRevision), 4100, 307200, 0x9EF38C60EC1B2B6Bull},
    {"raw 320x240 window at (60, 80)", Bayer(320, 240, 0, kTesselRevision, 60, 80), 7, 76800,
     0x768ADB03BA266DE5ull},
    {"yvyu 640x480", Yuv(640, 480), 1, 614400, 0xE2942F609707A98Dull},
    {"yvyu 176x144 window at (33, 17)", Yuv(176, 144, 33, 17), 300, 50688, 0xE7AFB512C04DF8E3ull},
    {"tessel 640x480 k=1", Bayer(640, 480, 1, kTesselRevision), 2, 78917, 0x7C1CA43047AA3D73ull},
    {"tessel 640x480 half k=2", Bayer(640, 480, 0x82, kTesselRevision), 99, 16722, 0x2D1366AC26050BD7ull},
    {"tessel 352x288 half k=0", Bayer(352, 288, 0x80, kTesselRevision), 5, 10139, 0xB73DCB845606E8DEull},
    {"jpeg-bayer 640x480 k=1", Bayer(640, 480, 1, kJpegBayerRevision), 3, 26809, 0xAC8CEAB68D290765ull},
    {"jpeg-bayer 640x480 k=4", Bayer(640, 480, 4, kJpegBayerRevision), 1234, 8164, 0x39CDC957A5C4350Full},
    {"jpeg-bayer 176x144 k=2", Bayer(176, 144, 2, kJpegBayerRevision, 10, 20), 77, 1219,
     0x9F3565D451F82D4Eull},
    {"jpeg-bayer 640x480 half k=3", Bayer(640, 480, 0x83, kJpegBayerRevision), 4095, 7646,
     0xFAD4B3A829E2617Bull},
    {"qxlite 640x480 k=1", Bayer(640, 480, 1, kQXLiteRevision), 4, 100944, 0xE2F2B420A41BD9DBull},
    {"qxlite 640x480 half k=5", Bayer(640, 480, 0x85, kQXLiteRevision), 2048, 13704, 0xE6A236F490EBF3ADull},
    {"qxlite 320x240 k=2", Bayer(320, 240, 2, kQXLiteRevision, 100, 200), 11, 39827, 0x5350A12CFA18DA55ull},
};

TEST(SimFrameGolden, EveryFormatGivesTheRecordedBytes) { simtest::ExpectRecordedBytes(kGoldenFrames); }

// Sixty-four frames seven apart in one hash per format, at the finest quantisers: the moving disc and the
// drifting bars cross many block and cell boundaries, and a rounding that differs anywhere shows here.
struct GoldenSequence {
  const char* name;
  FrameSettings settings;
  ULONGLONG hash;
};

const GoldenSequence kGoldenSequences[] = {
    {"raw", Bayer(640, 480, 0, kTesselRevision), 0x55456F0B3F7A6470ull},
    {"yvyu", Yuv(640, 480), 0x356368AD9DFF160Full},
    {"tessel k=1", Bayer(640, 480, 1, kTesselRevision), 0xB3DE4E75C72B4C17ull},
    {"tessel half k=0", Bayer(640, 480, 0x80, kTesselRevision), 0x32FE6E851B5107FEull},
    {"jpeg-bayer k=1", Bayer(640, 480, 1, kJpegBayerRevision), 0xEB78F2B39B970686ull},
    {"jpeg-bayer half k=0", Bayer(640, 480, 0x80, kJpegBayerRevision), 0x282A6E6137A3CFD6ull},
    {"qxlite k=1", Bayer(640, 480, 1, kQXLiteRevision), 0x37FB0CF573C45E30ull},
    {"qxlite half k=0", Bayer(640, 480, 0x80, kQXLiteRevision), 0xECA4AEC1C1952CEDull},
};

TEST(SimFrameGolden, ConsecutiveFramesGiveTheRecordedBytes) {
  const FrameEncoderTable encoders = BuiltInFrameEncoders();
  for (const GoldenSequence& golden : kGoldenSequences) {
    SCOPED_TRACE(golden.name);
    std::vector<UCHAR> all;
    for (ULONG frame = 0; frame < 64; ++frame) {
      const std::vector<UCHAR> bytes = RenderFrame(golden.settings, frame * 7, encoders);
      all.insert(all.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(Fnv1a64(all), golden.hash);
  }
}

}  // namespace
}  // namespace sim
