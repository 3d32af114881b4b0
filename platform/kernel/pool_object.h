// Pool allocation for driver classes: `new (tag) T(...)` takes the block from the non-paged pool and yields
// null (without constructing) when the pool refuses; `delete` returns it.
#pragma once

#include <new>

#include "platform/kernel/pool.h"

#define DECLARE_POOL_ALLOCATION()                                          \
  static void* operator new(std::size_t bytes, ULONG tag) noexcept {       \
    return ExAllocatePoolWithTag(NonPagedPool, bytes, tag);                \
  }                                                                        \
  static void operator delete(void* block) noexcept { ExFreePool(block); } \
  static void operator delete(void* block, ULONG) noexcept { ExFreePool(block); }
