// Names of the stream class's request codes and stream states, for diagnostics.
#pragma once

#include "platform/kernel/types.h"

// "SRB_OPEN_STREAM"; "SRB_0x...." for a code without a name.
const char* SrbCommandName(ULONG command);
// "KSSTATE_RUN"; "KSSTATE_?" for a value without a name.
const char* KsStateName(LONG state);
