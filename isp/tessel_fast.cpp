// The fast code reader's decode loop in two builds, plain x86-64 and BMI2/LZCNT, chosen once.
#include "isp/tessel_fast.h"

namespace tessel {
namespace {

using DecodeFn = bool (*)(FastCodeReader&, const FastTables&, UCHAR*, ULONG);

bool DecodeBaseline(FastCodeReader& reader, const FastTables& t, UCHAR* diffs, ULONG count) {
  return reader.Decode(t, diffs, count);
}

__attribute__((target("bmi,bmi2,lzcnt"))) bool DecodeBmi2(FastCodeReader& reader, const FastTables& t,
                                                          UCHAR* diffs, ULONG count) {
  return reader.Decode(t, diffs, count);
}

DecodeFn ChooseDecode() {
  __builtin_cpu_init();
  const bool bmi2 =
      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("avx2");  // AVX2 parts have LZCNT
  return bmi2 ? DecodeBmi2 : DecodeBaseline;
}

}  // namespace

bool DecodeCodes(FastCodeReader& reader, const FastTables& t, UCHAR* diffs, ULONG count) {
  static const DecodeFn decode = ChooseDecode();
  return decode(reader, t, diffs, count);
}

}  // namespace tessel
