// QXLite encoder: one DPCM code per pixel in raster order.
#include "sim/qxlite_encoder.h"

#include "sim/dpcm_code.h"

namespace sim {

std::vector<UCHAR> EncodeQXLite(const UCHAR* mosaic, ULONG width, ULONG height, int compressionValue) {
  const LONG step = compressionValue & 0x7F;
  if (compressionValue & 0x80) {
    width /= 2;
    height /= 2;
  }
  const DpcmCodeTables& codes = DpcmCodeTables::ForStep(step);
  std::vector<UCHAR> out;
  out.reserve(static_cast<size_t>(width) * height);
  BitWriter writer(out);
  DecoderFill fill;
  for (ULONG y = 0; y < height; ++y) {
    // Predictors by Bayer site: even row even column, the green sites, odd row odd column.
    ULONG pred[3] = {0, 0, 0};
    const UCHAR* row = mosaic + static_cast<ULONGLONG>(y) * width;
    for (ULONG x = 0; x < width; ++x) {
      ULONG& p = pred[(y & 1) + (x & 1)];
      const DpcmCode code = codes.Choose(row[x], p, fill.MaxLength());
      fill.Consume(code.length);
      writer.Put(code.bits, code.length);
      p += static_cast<ULONG>(code.level * step);
    }
  }
  writer.Flush();
  if (out.size() < fill.BytesLoaded()) out.resize(fill.BytesLoaded(), 0);
  return out;
}

}  // namespace sim
