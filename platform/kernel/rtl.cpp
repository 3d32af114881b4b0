/*
 * Stateless block compare, copy and fill helpers for the driver.
 */
#include "platform/kernel/rtl.h"

#include <cstring>

SIZE_T RtlCompareMemory(const void* first, const void* second, SIZE_T length) {
  auto* a = static_cast<const UCHAR*>(first);
  auto* b = static_cast<const UCHAR*>(second);
  // Comparing 1 2 3 with 1 2 4 gives 2; equal blocks give `length`.
  SIZE_T same = 0;
  while (same < length && a[same] == b[same]) ++same;
  return same;
}

void RtlZeroMemory(void* destination, SIZE_T length) {
  // The C library forbids null pointers even for zero bytes, hence the check.
  if (length) std::memset(destination, 0, length);
}

void RtlCopyMemory(void* destination, const void* source, SIZE_T length) {
  if (length) std::memcpy(destination, source, length);
}

void RtlFillMemory(void* destination, SIZE_T length, UCHAR fill) {
  if (length) std::memset(destination, fill, length);
}
