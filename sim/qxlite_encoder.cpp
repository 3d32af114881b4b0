// QXLite encoder: one DPCM code per pixel in raster order.
#include "sim/qxlite_encoder.h"

#include "sim/dpcm_stream.h"

namespace sim {
namespace {

constexpr size_t kMaxCodeBits = 17;
constexpr size_t kWriterSlack = 16;  // the last partial word and its padding byte

}  // namespace

std::vector<UCHAR> EncodeQXLite(const UCHAR* mosaic, ULONG width, ULONG height, int compressionValue) {
  const LONG step = compressionValue & 0x7F;
  if (compressionValue & 0x80) {
    width /= 2;
    height /= 2;
  }
  const size_t pixels = static_cast<size_t>(width) * height;
  UCHAR* scratch = EncoderScratch(pixels * kMaxCodeBits / 8 + kWriterSlack);
  DpcmStreamWriter writer(PackedCodeTable::ForStep(step), scratch);
  for (ULONG y = 0; y < height; ++y) {
    // A row alternates between two Bayer sites, each with its own predictor starting at 0.
    const UCHAR* row = mosaic + static_cast<size_t>(y) * width;
    DpcmStreamWriter::Run run(writer);
    UCHAR even = 0, odd = 0;
    ULONG x = 0;
    for (; x + 1 < width; x += 2) {
      even = run.Code(row[x], even);
      odd = run.Code(row[x + 1], odd);
      run.Drain();
    }
    if (x < width) {
      run.Code(row[x], even);
      run.Drain();
    }
  }
  const ULONGLONG loaded = writer.BytesLoaded();
  std::vector<UCHAR> out(scratch, writer.Flush());
  if (out.size() < loaded) out.resize(loaded, 0);
  return out;
}

}  // namespace sim
