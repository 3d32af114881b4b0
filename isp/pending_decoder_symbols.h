// Stand-ins for symbols of the decoders that are not merged yet. Deleted with the .cpp when they are.
#pragma once

#include "platform/kernel/types.h"

extern LONG tsTable_1[2];  // category-1 step table: -s, s
LONG BuildTesselTables(LONG step);
