// The colour-matrix lookup tables: one 256-entry table per matrix term, entry i = i x coefficient / 256.
#include "isp/clr_conv.h"

namespace {

// The product wraps as 32-bit arithmetic does and the division truncates toward zero. Written as one
// independent expression per entry so that the compiler turns the loop into whole-vector multiplies.
void FillTermTable(LONG* table, LONG coefficient) {
  const ULONG c = static_cast<ULONG>(coefficient);
  for (ULONG i = 0; i < 256; ++i) table[i] = static_cast<LONG>(i * c) / 256;
}

}  // namespace

LONG BuildColorMatrixTables() {
  const BayerParams& p = *g_pParams;
  FillTermTable(mt_RtoR0, p.nRtoR);
  FillTermTable(mt_GtoR0, p.nGtoR);
  FillTermTable(mt_BtoR0, p.nBtoR);
  FillTermTable(mt_RtoG0, p.nRtoG);
  FillTermTable(mt_GtoG0, p.nGtoG);
  FillTermTable(mt_BtoG0, p.nBtoG);
  FillTermTable(mt_RtoB0, p.nRtoB);
  FillTermTable(mt_GtoB0, p.nGtoB);
  FillTermTable(mt_BtoB0, p.nBtoB);
  return 1;
}
