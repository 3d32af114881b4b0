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
std::vector<UCHAR> Tessel(const UCHAR* mosaic, ULONG width, ULONG height, ULONG compression) {
  return EncodeTessel(mosaic, width, height, compression);
}
#endif
#ifdef ORVCAM_SIM_HAS_QXLITE
std::vector<UCHAR> QXLite(const UCHAR* mosaic, ULONG width, ULONG height, ULONG compression) {
  return EncodeQXLite(mosaic, width, height, compression);
}
#endif
#ifdef ORVCAM_SIM_HAS_JPEG_BAYER
std::vector<UCHAR> JpegBayer(const UCHAR* mosaic, ULONG width, ULONG height, ULONG compression) {
  return EncodeJpegBayer(mosaic, width, height, compression);
}
#endif

}  // namespace

FrameEncoder BuiltInFrameEncoder(CompressedFormat format) {
  switch (format) {
    case CompressedFormat::kTessel:
#ifdef ORVCAM_SIM_HAS_TESSEL
      return {Tessel, kTesselPhase, true};
#else
      return {nullptr, kTesselPhase, true};
#endif
    case CompressedFormat::kQXLite:
#ifdef ORVCAM_SIM_HAS_QXLITE
      return {QXLite, kBayerPhase, true};
#else
      return {nullptr, kBayerPhase, true};
#endif
    case CompressedFormat::kJpegBayer:
#ifdef ORVCAM_SIM_HAS_JPEG_BAYER
      return {JpegBayer, kBayerPhase, false};
#else
      return {nullptr, kBayerPhase, false};
#endif
  }
  return {nullptr, kBayerPhase, false};
}

}  // namespace sim
