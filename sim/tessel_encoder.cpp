// Tessel encoder: cells of three DPCM codes, cut into segments of at most 8192 bits.
#include "sim/tessel_encoder.h"

#include <algorithm>

#include "sim/dpcm_code.h"

namespace sim {
namespace {

constexpr ULONGLONG kMaxSegmentBits = 8192;
constexpr ULONGLONG kCellMaxBits = 3 * 17;  // three category-8 codes
constexpr USHORT kLastSegment = 0x4000;
constexpr USHORT kMoreSegments = 0x0000;

class TesselWriter {
 public:
  TesselWriter(std::vector<UCHAR>& out, LONG step)
      : m_out(out), m_codes(DpcmCodeTables::ForStep(step)), m_step(step) {}

  // Codes one cell against the decoder's predictors, which follow the decoder's reconstruction.
  void PutCell(UCHAR a, UCHAR green, UCHAR c) {
    // Before a cell the decoder requires its last loaded byte to lie at least 4 bytes before the input end.
    const ULONGLONG lastLoaded = m_segmentStart + 4 + m_fill.BytesLoaded() - 1;
    m_needed = std::max<ULONGLONG>(m_needed, lastLoaded + 4);
    Put(a, m_predA);
    Put(green, m_predB);
    Put(c, m_predC);
  }

  void EndOfRow() { m_predA = m_predB = m_predC = 0; }

  void BeginSegment() {
    m_segmentStart = m_out.size();
    m_out.insert(m_out.end(), 4, 0);
    m_payload.clear();
    m_fill.Restart();
    m_writer.Reset();
  }

  ULONGLONG SegmentBits() const { return m_writer.BitCount(); }

  // Closes the segment: header, payload, a pad byte to the next even offset.
  void EndSegment(bool last) {
    const ULONGLONG bits = m_writer.BitCount();
    m_writer.Flush();
    const USHORT head = last ? kLastSegment : kMoreSegments;
    m_out[m_segmentStart] = static_cast<UCHAR>(head >> 8);
    m_out[m_segmentStart + 1] = static_cast<UCHAR>(head);
    m_out[m_segmentStart + 2] = static_cast<UCHAR>(bits >> 8);
    m_out[m_segmentStart + 3] = static_cast<UCHAR>(bits);
    m_out.insert(m_out.end(), m_payload.begin(), m_payload.end());
    if (m_out.size() & 1) m_out.push_back(0);
    m_needed = std::max<ULONGLONG>(m_needed, m_out.size() + 4);
  }

  // Pads the frame so that every read the decoder's limits allow lies inside it.
  void Finish() {
    if (m_out.size() < m_needed) m_out.resize(m_needed, 0);
  }

 private:
  void Put(UCHAR target, ULONG& pred) {
    const DpcmCode code = m_codes.Choose(target, pred, m_fill.MaxLength());
    m_fill.Consume(code.length);
    m_writer.Put(code.bits, code.length);
    pred += static_cast<ULONG>(code.level * m_step);
  }

  std::vector<UCHAR>& m_out;
  std::vector<UCHAR> m_payload;
  const DpcmCodeTables& m_codes;
  BitWriter m_writer{m_payload};
  DecoderFill m_fill;
  LONG m_step;
  ULONG m_predA = 0, m_predB = 0, m_predC = 0;
  ULONGLONG m_segmentStart = 0;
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

  std::vector<UCHAR> out;
  TesselWriter w(out, step);
  w.BeginSegment();
  for (ULONGLONG r = 0; r < rows; ++r) {
    const UCHAR* top = mosaic + 2 * r * mosaicWidth;
    const UCHAR* bottom = top + mosaicWidth;
    for (ULONG x = 0; x < 2 * perRow; x += 2) {
      const UCHAR green = static_cast<UCHAR>((top[x + 1] + bottom[x] + 1) / 2);
      if (w.SegmentBits() + kCellMaxBits > kMaxSegmentBits) {
        w.EndSegment(false);
        w.BeginSegment();
      }
      w.PutCell(top[x], green, bottom[x + 1]);
    }
    w.EndOfRow();
  }
  w.EndSegment(true);
  w.Finish();
  return out;
}

}  // namespace sim
