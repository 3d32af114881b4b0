// The kernel services the driver uses: types, status codes, pool, events, synchronous requests, work queue,
// registry, runtime.
#pragma once

#include "platform/kernel/event.h"
#include "platform/kernel/irp.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/rtl.h"
#include "platform/kernel/status.h"
#include "platform/kernel/types.h"
#include "platform/kernel/work_queue.h"
