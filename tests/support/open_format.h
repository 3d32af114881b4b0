// Stores an open format on the stream as the stream's open does: a pool copy of the video info header.
#pragma once

#include <gtest/gtest.h>

#include "stream/usbvc_stream.h"
#include "support/driver_test_access.h"

inline void StoreOpenFormat(VideoOutStream& stream, ULONG fourcc, LONG width, LONG height, USHORT bitCount) {
  auto* info = static_cast<KS_VIDEOINFOHEADER*>(
      ExAllocatePoolWithTag(NonPagedPool, sizeof(KS_VIDEOINFOHEADER), POOL_TAG_WDM));
  ASSERT_NE(info, nullptr);
  *info = {};
  info->bmiHeader.biSize = sizeof(KS_BITMAPINFOHEADER);
  info->bmiHeader.biWidth = width;
  info->bmiHeader.biHeight = height;
  info->bmiHeader.biBitCount = bitCount;
  info->bmiHeader.biCompression = fourcc;
  if (DriverTestAccess::m_pVideoInfo(stream)) ExFreePool(DriverTestAccess::m_pVideoInfo(stream));
  DriverTestAccess::m_pVideoInfo(stream) = info;
}
