// libFuzzer target for the JPEG-Bayer decoder. The first two bytes choose the mosaic size (multiples of
// 8 up to 128 x 128, so odd MCU counts and rounding both occur) and whether a caller buffer is used; the
// rest is the frame, passed with its exact size so that any read beyond it is caught. Every second run
// the decoder keeps its state from the run before, as it does from frame to frame.
#include <cstdint>
#include <cstring>
#include <vector>

#include "isp/clr_conv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static unsigned runs = 0;
  if (++runs % 2 == 0) ResetJPEGBayerState();
  const ULONG width = 8u * (1 + (data[0] & 15));
  const ULONG height = 8u * (1 + (data[1] & 15));
  const bool callerBuffer = (data[1] & 0x80) != 0;
  std::vector<UCHAR> frame(data + 2, data + size);
  std::vector<UCHAR> buffer(((width + 15) & ~15u) * ((height + 15) & ~15u), 0xA5);
  UCHAR* out = callerBuffer ? buffer.data() : nullptr;
  const LONG rc = OrvJPEG_Bayer(frame.empty() ? nullptr : frame.data(), width, height, &out,
                                static_cast<ULONG>(frame.size()));
  if (rc != 0 && rc != 5) __builtin_trap();
  // Touch every output byte so that uninitialised or out-of-bounds output shows.
  unsigned sum = 0;
  for (ULONG i = 0; i < ((width + 15) & ~15u) * ((height + 15) & ~15u); ++i) sum += out[i];
  if (sum == 0xFFFFFFFFu) return 1;
  return 0;
}
