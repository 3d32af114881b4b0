// Working memory of the frame encoders, one buffer per thread.
#include "sim/encoder_scratch.h"

#include <vector>

namespace sim {

UCHAR* EncoderScratch(size_t bytes) {
  thread_local std::vector<UCHAR> scratch;
  if (scratch.size() < bytes) scratch.resize(bytes);
  return scratch.data();
}

}  // namespace sim
