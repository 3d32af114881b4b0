// Stand-ins for symbols of the decoders that are not merged yet. Deleted with the header when they are.
#include "isp/pending_decoder_symbols.h"

#include "isp/clr_conv.h"

LONG DecTagValue = 0;    // 16-bit value of the last JPEG-Bayer APP2 segment
LONG tsTable_1[2] = {};  // filled like the decoder's own table

LONG BuildTesselTables(LONG step) {
  tsTable_1[0] = -step;
  tsTable_1[1] = step;
  return 1;
}
