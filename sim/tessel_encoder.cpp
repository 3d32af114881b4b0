// Tessel encoder: cells of three DPCM codes, cut into segments of at most 8192 bits.
#include "sim/tessel_encoder.h"

#include <algorithm>

#include "sim/dpcm_stream.h"

namespace sim {
namespace {

constexpr ULONGLONG kMaxSegmentBits = 8192;
constexpr ULONGLONG kCellMaxBits = 3 * 17;  // three category-8 codes
constexpr USHORT kLastSegment = 0x4000;
constexpr USHORT kMoreSegments = 0x0000;
constexpr size_t kSegmentHeaderBytes = 4;
// A segment holds at least this many cells; it adds at most a header, a partial byte and a pad byte.
constexpr ULONGLONG kMinCellsPerSegment = (kMaxSegmentBits - kCellMaxBits) / kCellMaxBits;
constexpr size_t kSegmentOverheadBytes = kSegmentHeaderBytes + 2;
constexpr size_t kWriterSlack = 16;  // whole words stored past the last byte

// Writes segments straight into a buffer sized for the worst case of `cells` cells.
class TesselWriter {
 public:
  TesselWriter(UCHAR* out, LONG step)
      : m_base(out), m_writer(PackedCodeTable::ForStep(step), out + kSegmentHeaderBytes) {}

  static size_t BufferBytes(ULONGLONG cells) {
    return static_cast<size_t>(cells * ((kCellMaxBits + 7) / 8) +
                               (cells / kMinCellsPerSegment + 2) * kSegmentOverheadBytes + kWriterSlack);
  }

  // Codes one row of cells (top-left, the mean of the two greens, bottom-right), starting new segments where
  // the next cell might not fit. Predictors follow the decoder's reconstruction and start at 0 on each row.
  void PutRow(const UCHAR* top, const UCHAR* bottom, ULONG cells) {
    UCHAR predA = 0, predB = 0, predC = 0;
    ULONG cell = 0;
    while (cell < cells) {
      {
        DpcmStreamWriter::Run run(m_writer);
        for (; cell < cells; ++cell) {
          if (run.BitCount() + kCellMaxBits > kMaxSegmentBits) break;
          // Before a cell the decoder requires its last loaded byte to lie at least 4 bytes before the input
          // end.
          const ULONGLONG lastLoaded = m_segmentStart + kSegmentHeaderBytes + run.BytesLoaded() - 1;
          m_needed = std::max<ULONGLONG>(m_needed, lastLoaded + 4);
          const ULONG x = 2 * cell;
          const UCHAR green = static_cast<UCHAR>((top[x + 1] + bottom[x] + 1) / 2);
          predA = run.Code(top[x], predA);
          predB = run.Code(green, predB);
          predC = run.Code(bottom[x + 1], predC);
          run.Drain();
        }
      }
      if (cell < cells) {
        EndSegment(false);
        BeginSegment();
      }
    }
  }

  // Closes the segment: header, payload, a pad byte to the next even offset.
  void EndSegment(bool last) {
    const ULONGLONG bits = m_writer.BitCount();
    UCHAR* end = m_writer.Flush();
    const USHORT head = last ? kLastSegment : kMoreSegments;
    UCHAR* header = m_base + m_segmentStart;
    header[0] = static_cast<UCHAR>(head >> 8);
    header[1] = static_cast<UCHAR>(head);
    header[2] = static_cast<UCHAR>(bits >> 8);
    header[3] = static_cast<UCHAR>(bits);
    if ((end - m_base) & 1) *end++ = 0;
    m_size = static_cast<size_t>(end - m_base);
    m_needed = std::max<ULONGLONG>(m_needed, m_size + 4);
  }

  void BeginSegment() {
    m_segmentStart = m_size;
    m_writer.Restart(m_base + m_segmentStart + kSegmentHeaderBytes);
  }

  // The frame, padded so that every read the decoder's limits allow lies inside it.
  std::vector<UCHAR> Finish() const {
    std::vector<UCHAR> out(m_base, m_base + m_size);
    if (out.size() < m_needed) out.resize(m_needed, 0);
    return out;
  }

 private:
  UCHAR* m_base;
  DpcmStreamWriter m_writer;
  size_t m_segmentStart = 0;
  size_t m_size = 0;
  ULONGLONG m_needed = 0;
};

}  // namespace

std::vector<UCHAR> EncodeTessel(const UCHAR* mosaic, ULONG width, ULONG height, int compressionValue) {
  const LONG step = compressionValue & 0x7F;
  const bool half = (compressionValue & 0x80) != 0;
  const ULONG mosaicWidth = half ? width / 2 : width;
  const ULONG mosaicHeight = half ? height / 2 : height;
  const ULONG perRow = half ? width / 4 : width / 2;
  const ULONGLONG cells = static_cast<ULONGLONG>(width) * height / (half ? 16 : 4);
  const ULONGLONG rows = perRow == 0 ? 0 : std::min<ULONGLONG>(cells / perRow, mosaicHeight / 2);

  TesselWriter w(EncoderScratch(TesselWriter::BufferBytes(rows * perRow)), step);
  for (ULONGLONG r = 0; r < rows; ++r) {
    const UCHAR* top = mosaic + 2 * r * mosaicWidth;
    w.PutRow(top, top + mosaicWidth, perRow);
  }
  w.EndSegment(true);
  return w.Finish();
}

}  // namespace sim
