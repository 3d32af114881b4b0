// NT status codes with their published values: the public status header, shared with the program.
#pragma once

#include "include/orvcam/status.h"
#include "platform/kernel/types.h"
