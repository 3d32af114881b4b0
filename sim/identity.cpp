#include "sim/identity.h"

namespace sim {

const char* CompressedFormatName(USHORT revision, USHORT productId) {
  if (revision == kRevisionQXLite || productId == kProductIdQXLite) return "LBYR";
  if (revision == kRevisionJpegBayer) return "OJPG";
  return "TBYR";
}

}  // namespace sim
