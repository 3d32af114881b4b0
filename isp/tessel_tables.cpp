// Step tables and the work buffer shared by the Tessel and QXLite decoders, with their caches.
#include <array>
#include <cstring>

#include "isp/clr_conv.h"
#include "isp/tessel_bits.h"
#include "isp/tessel_fast.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/trace.h"

// Written by BuildTesselTables (from the decoders' buffer request and from the ISP step parameter), read by
// both decoders; they persist for the life of the driver.
LONG tsTable_1[2];
LONG tsTable_2[4];
LONG tsTable_3[8];
LONG tsTable_4[16];
LONG tsTable_5[32];
LONG tsTable_6[64];
LONG tsTable_7[128];
LONG tsTable_8[256];
// Step of the last table build; -1 forces the first build.
LONG nTesselTableStep = -1;
// Unit count and step of the last work-buffer request; a request equal to both keeps the buffer as it is.
ULONG ulTesselCells = 0;
LONG nTesselAllocStep = -1;
// The work buffer the decoders write into when the caller brings none, and its size in bytes.
UCHAR* pbTSWorkingBuffer = nullptr;
ULONG ulTesselWorkSize = 0;

tessel::FastTables tessel::gFastTables;  // follows the step tables: rebuilt with them

namespace {

using tessel::gFastTables;

LONG* const kStepTables[8] = {tsTable_1, tsTable_2, tsTable_3, tsTable_4,
                              tsTable_5, tsTable_6, tsTable_7, tsTable_8};

// Entry v of category k: the lower half stands for -(2^k - 1) .. -2^(k-1), the upper half for
// 2^(k-1) .. 2^k - 1, each times the step. Products wrap like the 32-bit entries they are stored in.
void FillStepTable(LONG* table, int category, LONG step) {
  const LONG entries = 1 << category;
  const LONG half = entries >> 1;
  for (LONG v = 0; v < entries; ++v) {
    const LONGLONG level = v < half ? v - (entries - 1) : v;
    table[v] = static_cast<LONG>(static_cast<ULONG>(level * step));
  }
}

LONG kZeroDifference[1] = {0};
LONG* const kCodeTables[tessel::kMaxCategory + 1] = {
    kZeroDifference, tsTable_1, tsTable_2, tsTable_3, tsTable_4, tsTable_5, tsTable_6, tsTable_7, tsTable_8};

// What the fast tables hold for each pattern of their index, apart from the step: the meta byte (layout in
// tessel_fast.h) and where in `single` the differences of its codes lie (one byte per code; 0, the zero
// difference, beyond the count). Codes are taken while they end within the pattern; a first code of
// category 7 is taken alone with its full length (its difference is looked up at decode time).
struct PatternCodes {
  std::array<UCHAR, 1u << tessel::kMultiBits> meta;
  std::array<ULONG, 1u << tessel::kMultiBits> where;
};

constexpr PatternCodes MakePatternCodes() {
  constexpr int bits = tessel::kMultiBits;
  PatternCodes p{};
  for (ULONG pattern = 0; pattern < (1u << bits); ++pattern) {
    int leading = 0;
    while (leading < bits && ((pattern >> (bits - 1 - leading)) & 1)) ++leading;
    if (leading > tessel::kMaxFastCategory) continue;  // meta 0: left to the exact reader
    if (2 * leading + 1 > bits) {
      p.meta[pattern] = static_cast<UCHAR>(2 * leading + 1);
      continue;
    }
    int at = 0, codes = 0;
    ULONG where = 0;
    while (codes < tessel::kMaxMultiCodes) {
      int k = 0;
      while (at + k < bits && ((pattern >> (bits - 1 - at - k)) & 1)) ++k;
      const int n = 2 * k + 1;
      if (at + n > bits) break;
      const ULONG v = (pattern >> (bits - at - n)) & ((1u << k) - 1);
      where |= ((1u << k) - 1 + v) << (8 * codes);  // categories up to 6 here: indices below 127
      at += n;
      ++codes;
    }
    p.where[pattern] = where;
    p.meta[pattern] = static_cast<UCHAR>((codes - 1) << 6 | at);
  }
  return p;
}

constexpr PatternCodes kPatternCodes = MakePatternCodes();

// The fast tables hold the step tables' low 8 bits: the decoders keep only those of their predictors.
void RebuildFastTables() {
  UCHAR* single = gFastTables.single;
  for (ULONG k = 0; k <= tessel::kMaxCategory; ++k)
    for (ULONG v = 0; v < (1u << k); ++v) single[(1u << k) - 1 + v] = static_cast<UCHAR>(kCodeTables[k][v]);
  std::memcpy(gFastTables.meta, kPatternCodes.meta.data(), sizeof gFastTables.meta);
  for (ULONG pattern = 0; pattern < (1u << tessel::kMultiBits); ++pattern) {
    const ULONG w = kPatternCodes.where[pattern];
    gFastTables.diffs[pattern] =
        static_cast<ULONG>(single[w & 0xFF]) | static_cast<ULONG>(single[(w >> 8) & 0xFF]) << 8 |
        static_cast<ULONG>(single[(w >> 16) & 0xFF]) << 16 | static_cast<ULONG>(single[w >> 24]) << 24;
  }
}

void ReleaseWorkBuffer() {
  if (pbTSWorkingBuffer != nullptr) ExFreePool(pbTSWorkingBuffer);
  pbTSWorkingBuffer = nullptr;
  ulTesselWorkSize = 0;
}

}  // namespace

LONG* const* tessel::CodeTables() { return kCodeTables; }
const tessel::FastTables& tessel::CurrentFastTables() { return gFastTables; }

LONG BuildTesselTables(LONG step) {
  if (step == nTesselTableStep) return 1;
  nTesselTableStep = step;
  for (int k = 1; k <= 8; ++k) FillStepTable(kStepTables[k - 1], k, step);
  RebuildFastTables();
  return 1;
}

LONG AllocTesselWorkBuffer(ULONG units, LONG step) {
  if (units == ulTesselCells && step == nTesselAllocStep && pbTSWorkingBuffer != nullptr) return 0;
  ulTesselCells = units;
  nTesselAllocStep = step;
  BuildTesselTables(step);
  ReleaseWorkBuffer();
  // Four bytes per unit; a request whose size does not fit the 32-bit size field cannot be met.
  const ULONGLONG bytes = 4ull * units;
  if (bytes > 0xFFFFFFFFull) {
    ORV_TRACE_ERROR(kIsp, "Tessel: a work buffer of %llu bytes is beyond a 32-bit size",
                    static_cast<unsigned long long>(bytes));
    return 1;
  }
  pbTSWorkingBuffer = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, bytes, POOL_TAG_WDM));
  if (pbTSWorkingBuffer == nullptr) {
    ORV_TRACE_ERROR(kIsp, "Tessel: no memory for the %llu-byte work buffer",
                    static_cast<unsigned long long>(bytes));
    return 1;
  }
  ulTesselWorkSize = static_cast<ULONG>(bytes);
  std::memset(pbTSWorkingBuffer, 0, bytes);
  return 0;
}

void FreeTesselWorkBuffer(void) {
  ReleaseWorkBuffer();
  ulTesselCells = 0;
  nTesselAllocStep = -1;
}

void ResetTesselState(void) {
  FreeTesselWorkBuffer();
  nTesselTableStep = -1;
  for (int k = 1; k <= 8; ++k) std::memset(kStepTables[k - 1], 0, sizeof(LONG) << k);
  RebuildFastTables();
}
