// The fast code reader's decode loops in two builds, plain x86-64 and BMI2/LZCNT, chosen once.
#include "isp/tessel_fast.h"

namespace tessel {
namespace {

// Runs the FastCodeReader loops in the build that suits the processor. Decode and DecodeMarked are
// always inlined, so each wrapper holds its own copy compiled for its target instructions.
// DecodeCodes and DecodeCodesMarked pick their wrapper through Chosen, which tests the processor
// once and keeps the result.
struct DecodeFns {
  bool (*decode)(FastCodeReader&, const FastTables&, UCHAR*, ULONG);
  bool (*marked)(FastCodeReader&, const FastTables&, UCHAR*, ULONG, LONGLONG, FastMark*, ULONG&);
};

bool DecodeBaseline(FastCodeReader& reader, const FastTables& t, UCHAR* diffs, ULONG count) {
  return reader.Decode(t, diffs, count);
}
bool MarkedBaseline(FastCodeReader& reader, const FastTables& t, UCHAR* diffs, ULONG count, LONGLONG stop,
                    FastMark* marks, ULONG& marked) {
  return reader.DecodeMarked(t, diffs, count, stop, marks, marked);
}

__attribute__((target("bmi,bmi2,lzcnt"))) bool DecodeBmi2(FastCodeReader& reader, const FastTables& t,
                                                          UCHAR* diffs, ULONG count) {
  return reader.Decode(t, diffs, count);
}
__attribute__((target("bmi,bmi2,lzcnt"))) bool MarkedBmi2(FastCodeReader& reader, const FastTables& t,
                                                          UCHAR* diffs, ULONG count, LONGLONG stop,
                                                          FastMark* marks, ULONG& marked) {
  return reader.DecodeMarked(t, diffs, count, stop, marks, marked);
}

DecodeFns ChooseDecode() {
  __builtin_cpu_init();
  // LZCNT does not trap on a processor lacking it but executes as BSR, giving wrong counts, so
  // this test must precede any BMI2 wrapper.
  const bool bmi2 =
      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("avx2");  // AVX2 parts have LZCNT
  return bmi2 ? DecodeFns{DecodeBmi2, MarkedBmi2} : DecodeFns{DecodeBaseline, MarkedBaseline};
}

const DecodeFns& Chosen() {
  static const DecodeFns fns = ChooseDecode();
  return fns;
}

}  // namespace

// The reader's state is written back only on success; after false, `diffs` may already be partly
// filled.
bool DecodeCodes(FastCodeReader& reader, const FastTables& t, UCHAR* diffs, ULONG count) {
  return Chosen().decode(reader, t, diffs, count);
}

// True can also mean an early end at `stop`; the last mark then tells how many codes were decoded.
bool DecodeCodesMarked(FastCodeReader& reader, const FastTables& t, UCHAR* diffs, ULONG count, LONGLONG stop,
                       FastMark* marks, ULONG& marked) {
  return Chosen().marked(reader, t, diffs, count, stop, marks, marked);
}

}  // namespace tessel
