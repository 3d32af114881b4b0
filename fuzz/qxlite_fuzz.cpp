// libFuzzer target: arbitrary bytes as a QXLite frame.
#include "dpcm_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzDpcmDecoder(QXLite_Bayer, data, size);
}
