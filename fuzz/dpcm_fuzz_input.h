// Shared driver of the Tessel and QXLite fuzz targets: the first four bytes choose the size, compression
// value and call form, the rest is the frame. Every output byte is touched so that the sanitizers see a
// bad write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "isp/clr_conv.h"

using DpcmDecoder = LONG (*)(UCHAR*, LONG, ULONG, ULONG, UCHAR**, ULONG*, ULONG);

inline int FuzzDpcmDecoder(DpcmDecoder decode, const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const ULONG width = 1 + data[0] % 128;  // odd widths too
  const ULONG height = 1 + data[1] % 64;
  const LONG ratio = data[2];
  const bool withLength = (data[3] & 1) != 0;
  const bool callerBuffer = (data[3] & 2) != 0;
  if (data[3] & 4) BuildTesselTables(data[3] >> 3);  // the ISP step parameter may rebuild the tables
  std::vector<UCHAR> frame(data + 4, data + size);   // exact size: any read past it is reported

  std::vector<UCHAR> own(width * height);
  UCHAR* out = callerBuffer ? own.data() : nullptr;
  ULONG length = withLength ? static_cast<ULONG>(frame.size()) : 0;
  const LONG status = decode(frame.empty() ? nullptr : frame.data(), ratio, width, height, &out,
                             withLength ? &length : nullptr, static_cast<ULONG>(frame.size()));
  if (status != 0 && status != 5) __builtin_trap();
  if (out != nullptr) {
    const ULONG bytes = callerBuffer ? static_cast<ULONG>(own.size()) : ulTesselWorkSize;
    volatile UCHAR sink = 0;
    for (ULONG i = 0; i < bytes; ++i) sink = sink + out[i];
  }
  return 0;
}
