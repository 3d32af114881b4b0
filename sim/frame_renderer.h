// One frame of the chip's stream: the scene rendered for the capture window in the capture video format,
// compressed when the chip was told a non-zero compression value.
#pragma once

#include <array>
#include <vector>

#include "sim/chip.h"
#include "sim/frame_encoder.h"
#include "sim/scene_image.h"

namespace sim {

// Encoders by CompressedFormat.
using FrameEncoderTable = std::array<FrameEncoder, 3>;
FrameEncoderTable BuiltInFrameEncoders();

// The compression value an encoder receives for the value the chip was told: step 2^k, half-size flag kept.
ULONG EncoderCompressionValue(UCHAR chipValue);

// Frame `frameNumber` of the scene for `settings`: YVYU for the YUV format; for Bayer the raw mosaic (phase
// 3) when the compression value is 0, else the encoder's frame. A format without an encoder sends its mosaic
// uncompressed.
// With `picture`, the picture is filmed instead of the built-in scene.
std::vector<UCHAR> RenderFrame(const FrameSettings& settings, ULONG frameNumber,
                               const FrameEncoderTable& encoders, const PictureScene* picture = nullptr);

}  // namespace sim
