// Non-paged pool stand-in: tagged allocations with live-block accounting and failure injection.
#pragma once

#include "platform/kernel/types.h"

enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };

// "Wdm " as the pool shows it (bytes in memory order W, d, m, space).
constexpr ULONG POOL_TAG_WDM = 0x206D6457u;

PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag);
PVOID ExAllocatePool(POOL_TYPE type, SIZE_T bytes);  // tag 0
void ExFreePool(PVOID block);

// Test and host controls. All are thread-safe.
namespace pool {
// Fail the n-th allocation from now (1 = the next one); 0 cancels.
void FailNthAllocation(ULONG n);
// Fail every allocation with this tag until cleared.
void FailTag(ULONG tag);
void ClearFailures();
// Live blocks with a tag, and in all.
SIZE_T LiveBlocks(ULONG tag);
SIZE_T LiveBlocks();
// Allocations attempted since start (successful or not); lets a test find every allocation point.
ULONGLONG AllocationCount();
}  // namespace pool
