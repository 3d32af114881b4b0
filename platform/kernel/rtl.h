// Runtime library helpers the driver uses.
#pragma once

#include "platform/kernel/types.h"

// Number of leading bytes that are equal in the two blocks.
SIZE_T RtlCompareMemory(const void* first, const void* second, SIZE_T length);
void RtlZeroMemory(void* destination, SIZE_T length);
void RtlCopyMemory(void* destination, const void* source, SIZE_T length);
void RtlFillMemory(void* destination, SIZE_T length, UCHAR fill);
