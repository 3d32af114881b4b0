// Working memory of the frame encoders.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"

namespace sim {

// A buffer of at least `bytes` bytes for this thread's encoder, kept from frame to frame (contents left as
// the last frame wrote them), so coding a frame allocates only the frame it returns. Encoders write through
// it into space they sized for the worst case, and may store whole words past their last byte.
UCHAR* EncoderScratch(size_t bytes);

// Another buffer of this thread, for the mosaic an encoder reads while it writes into EncoderScratch.
UCHAR* MosaicScratch(size_t bytes);

}  // namespace sim
