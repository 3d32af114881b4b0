// Working memory of the frame encoders, one buffer per thread.
#include "sim/encoder_scratch.h"

#include <vector>

namespace sim {

namespace {

UCHAR* AtLeast(std::vector<UCHAR>& buffer, size_t bytes) {
  if (buffer.size() < bytes) buffer.resize(bytes);
  return buffer.data();
}

}  // namespace

UCHAR* EncoderScratch(size_t bytes) {
  thread_local std::vector<UCHAR> scratch;
  return AtLeast(scratch, bytes);
}

UCHAR* MosaicScratch(size_t bytes) {
  thread_local std::vector<UCHAR> scratch;
  return AtLeast(scratch, bytes);
}

}  // namespace sim
