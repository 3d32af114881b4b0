// Frame rendering of the simulated chip.
#include "sim/frame_renderer.h"

#include "sim/encoder_scratch.h"
#include "sim/scene.h"
#include "sim/scene_image.h"

namespace sim {
namespace {

// Turns a snapshot of the chip's settings into the bytes of one frame. RenderFrame chooses between
// YVYU, a raw mosaic and a compressed frame; the last two draw their pixels through
// RenderWindowMosaic, which samples the picture when one is given and otherwise the scene for the
// frame number.
constexpr ULONG kRawBayerPhase = 3;

// Renders the mosaic of the window sampled every `step` sensor pixels into `out` ((width / step) x
// (height / step) bytes).
void RenderWindowMosaic(const FrameSettings& s, ULONG frameNumber, ULONG step, ULONG phase,
                        const PictureScene* picture, UCHAR* out) {
  // Only the size is divided by the step; the origin stays in sensor pixels. Odd sizes round down,
  // so 353 columns at step 2 give 176.
  const ULONG width = s.width / step, height = s.height / step;
  const LONG x0 = static_cast<LONG>(s.startColumn), y0 = static_cast<LONG>(s.startRow);
  if (picture != nullptr)
    RenderPictureMosaic(*picture, x0, y0, width, height, step, phase, out);
  else
    RenderMosaic(frameNumber, x0, y0, width, height, step, phase, out);
}

std::vector<UCHAR> Mosaic(const FrameSettings& s, ULONG frameNumber, ULONG step, ULONG phase,
                          const PictureScene* picture) {
  std::vector<UCHAR> mosaic(static_cast<size_t>(s.width / step) * (s.height / step));
  RenderWindowMosaic(s, frameNumber, step, phase, picture, mosaic.data());
  return mosaic;
}

// Two bytes per pixel, always at full size: the half-size flag is not consulted here.
std::vector<UCHAR> Yvyu(const FrameSettings& s, ULONG frameNumber, const PictureScene* picture) {
  std::vector<UCHAR> frame(static_cast<size_t>(s.width) * s.height * 2);
  const LONG x0 = static_cast<LONG>(s.startColumn), y0 = static_cast<LONG>(s.startRow);
  if (picture != nullptr)
    RenderPictureYVYU(*picture, x0, y0, s.width, s.height, 1, frame.data());
  else
    RenderYVYU(frameNumber, x0, y0, s.width, s.height, 1, frame.data());
  return frame;
}

std::vector<UCHAR> Compressed(const FrameSettings& s, ULONG frameNumber, const FrameEncoder& encoder,
                              const PictureScene* picture) {
  // Without an encoder the frame falls back to the full-size raw mosaic, whatever the half-size
  // flag says.
  if (encoder.encode == nullptr) return Mosaic(s, frameNumber, 1, kRawBayerPhase, picture);
  // Both conditions matter: an encoder that codes the whole window must get a full mosaic even
  // with bit 7 set.
  const bool half = encoder.halfSizeMosaic && (s.compression & kHalfSizeFlag) != 0;
  const ULONG step = half ? 2 : 1;
  // The mosaic only lives while the encoder reads it: a buffer kept per thread, not a fresh allocation
  // zero-filled each frame.
  UCHAR* mosaic = MosaicScratch(static_cast<size_t>(s.width / step) * (s.height / step));
  RenderWindowMosaic(s, frameNumber, step, encoder.phase, picture, mosaic);
  // The encoder is given the capture window's size even when the mosaic is halved, and derives the
  // halving from bit 7.
  return encoder.encode(mosaic, s.width, s.height, EncoderCompressionValue(s.compression));
}

}  // namespace

FrameEncoderTable BuiltInFrameEncoders() {
  FrameEncoderTable table{};
  // Entries are placed by the format's own value, so the order of this list does not matter.
  for (CompressedFormat format :
       {CompressedFormat::kTessel, CompressedFormat::kJpegBayer, CompressedFormat::kQXLite})
    table[static_cast<size_t>(format)] = BuiltInFrameEncoder(format);
  return table;
}

ULONG EncoderCompressionValue(UCHAR chipValue) {
  // Chip value 0x83 becomes 2^3 with the flag kept, 0x88. Exponents must stay at 6 or below, since
  // 2^7 would collide with the flag bit.
  return (1u << (chipValue & ~kHalfSizeFlag & 0x7F)) | (chipValue & kHalfSizeFlag);
}

std::vector<UCHAR> RenderFrame(const FrameSettings& settings, ULONG frameNumber,
                               const FrameEncoderTable& encoders, const PictureScene* picture) {
  // The video format is tested first, so a YUV frame ignores the compression value.
  if (settings.videoFormat == kVideoFormatYuv422) return Yvyu(settings, frameNumber, picture);
  // The whole byte is compared, so 0x80, exponent 0 with the half-size flag, still takes the
  // compressed path and reaches the encoder as 0x81.
  if (settings.compression == 0) return Mosaic(settings, frameNumber, 1, kRawBayerPhase, picture);
  const CompressedFormat format = CompressedFormatOf(settings.revision, settings.productId);
  return Compressed(settings, frameNumber, encoders[static_cast<size_t>(format)], picture);
}

}  // namespace sim
