/*
 * Chooses the compressed format from the chip's revision and product id; the name is derived from
 * that same choice, so the two cannot disagree.
 */
#include "sim/identity.h"

namespace sim {

CompressedFormat CompressedFormatOf(USHORT revision, USHORT productId) {
  // Tested first, so product 0x2207 gives kQXLite even with revision 0x0A12.
  if (revision == kRevisionQXLite || productId == kProductIdQXLite) return CompressedFormat::kQXLite;
  if (revision == kRevisionJpegBayer) return CompressedFormat::kJpegBayer;
  return CompressedFormat::kTessel;
}

const char* CompressedFormatName(USHORT revision, USHORT productId) {
  switch (CompressedFormatOf(revision, productId)) {
    case CompressedFormat::kQXLite:
      return "LBYR";
    case CompressedFormat::kJpegBayer:
      return "OJPG";
    case CompressedFormat::kTessel:
      break;
  }
  return "TBYR";
}

}  // namespace sim
