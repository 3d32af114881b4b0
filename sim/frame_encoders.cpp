// The built-in encoder table. An encoder joins it when its header is part of the tree; the adapters below are
// the one place that knows each encoder's own signature.
#include "sim/frame_encoder.h"

#if __has_include("sim/tessel_encoder.h")
#include "sim/tessel_encoder.h"
#define ORVCAM_SIM_HAS_TESSEL 1
#endif
#if __has_include("sim/qxlite_encoder.h")
#include "sim/qxlite_encoder.h"
#define ORVCAM_SIM_HAS_QXLITE 1
#endif
#if __has_include("sim/jpeg_bayer_encoder.h")
#include "sim/jpeg_bayer_encoder.h"
#define ORVCAM_SIM_HAS_JPEG_BAYER 1
#endif

namespace sim {
namespace {

// Tessel frames are sent with colour-filter phase 0, every other Bayer format with phase 3.
constexpr ULONG kTesselPhase = 0;
constexpr ULONG kBayerPhase = 3;

#ifdef ORVCAM_SIM_HAS_TESSEL
constexpr EncodeFrameFn kTessel = [](const UCHAR* mosaic, ULONG width, ULONG height, ULONG compression) {
  return EncodeTessel(mosaic, width, height, compression);
};
#else
constexpr EncodeFrameFn kTessel = nullptr;
#endif

#ifdef ORVCAM_SIM_HAS_QXLITE
constexpr EncodeFrameFn kQXLite = [](const UCHAR* mosaic, ULONG width, ULONG height, ULONG compression) {
  return EncodeQXLite(mosaic, width, height, compression);
};
#else
constexpr EncodeFrameFn kQXLite = nullptr;
#endif

#ifdef ORVCAM_SIM_HAS_JPEG_BAYER
constexpr EncodeFrameFn kJpegBayer = [](const UCHAR* mosaic, ULONG width, ULONG height, ULONG compression) {
  return EncodeJpegBayer(mosaic, width, height, compression);
};
#else
constexpr EncodeFrameFn kJpegBayer = nullptr;
#endif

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
