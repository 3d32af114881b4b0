// Names of the stream class's request codes, for diagnostics.
#pragma once

#include "platform/kernel/types.h"

// "SRB_OPEN_STREAM"; "SRB_0x...." for a code without a name.
const char* SrbCommandName(ULONG command);
