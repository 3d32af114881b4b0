// The built-in encoder table; the adapters below are the one place that knows each encoder's own signature.
#include "sim/frame_encoder.h"
#include "sim/jpeg_bayer_encoder.h"
#include "sim/qxlite_encoder.h"
#include "sim/tessel_encoder.h"

namespace sim {
namespace {

// Tessel frames are sent with colour-filter phase 0, every other Bayer format with phase 3.
constexpr ULONG kTesselPhase = 0;
constexpr ULONG kBayerPhase = 3;

constexpr EncodeFrameFn kTessel = [](const UCHAR* mosaic, ULONG width, ULONG height, ULONG compression) {
  return EncodeTessel(mosaic, width, height, compression);
};

constexpr EncodeFrameFn kQXLite = [](const UCHAR* mosaic, ULONG width, ULONG height, ULONG compression) {
  return EncodeQXLite(mosaic, width, height, compression);
};

constexpr EncodeFrameFn kJpegBayer = [](const UCHAR* mosaic, ULONG width, ULONG height, ULONG compression) {
  return EncodeJpegBayer(mosaic, width, height, compression);
};

}  // namespace

// Tessel and QXLite halve their mosaic under bit 7; JPEG-Bayer always codes the whole window.
FrameEncoder BuiltInFrameEncoder(CompressedFormat format) {
  switch (format) {
    case CompressedFormat::kTessel:
      return {kTessel, kTesselPhase, true};
    case CompressedFormat::kQXLite:
      return {kQXLite, kBayerPhase, true};
    case CompressedFormat::kJpegBayer:
      return {kJpegBayer, kBayerPhase, false};
  }
  return {nullptr, kBayerPhase, false};
}

}  // namespace sim
