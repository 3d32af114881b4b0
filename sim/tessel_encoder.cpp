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
      : out_(out), codes_(DpcmCodeTables::ForStep(step)), step_(step) {}

  // Codes one cell against the decoder's predictors, which follow the decoder's reconstruction.
  void PutCell(UCHAR a, UCHAR green, UCHAR c) {
    // Before a cell the decoder requires its last loaded byte to lie at least 4 bytes before the input end.
    const ULONGLONG lastLoaded = segmentStart_ + 4 + fill_.BytesLoaded() - 1;
    needed_ = std::max<ULONGLONG>(needed_, lastLoaded + 4);
    Put(a, predA_);
    Put(green, predB_);
    Put(c, predC_);
  }

  void EndOfRow() { predA_ = predB_ = predC_ = 0; }

  void BeginSegment() {
    segmentStart_ = out_.size();
    out_.insert(out_.end(), 4, 0);
    payload_.clear();
    fill_.Restart();
    writer_.Reset();
  }

  ULONGLONG SegmentBits() const { return writer_.BitCount(); }

  // Closes the segment: header, payload, a pad byte to the next even offset.
  void EndSegment(bool last) {
    const ULONGLONG bits = writer_.BitCount();
    writer_.Flush();
    const USHORT head = last ? kLastSegment : kMoreSegments;
    out_[segmentStart_] = static_cast<UCHAR>(head >> 8);
    out_[segmentStart_ + 1] = static_cast<UCHAR>(head);
    out_[segmentStart_ + 2] = static_cast<UCHAR>(bits >> 8);
    out_[segmentStart_ + 3] = static_cast<UCHAR>(bits);
    out_.insert(out_.end(), payload_.begin(), payload_.end());
    if (out_.size() & 1) out_.push_back(0);
    needed_ = std::max<ULONGLONG>(needed_, out_.size() + 4);
  }

  // Pads the frame so that every read the decoder's limits allow lies inside it.
  void Finish() {
    if (out_.size() < needed_) out_.resize(needed_, 0);
  }

 private:
  void Put(UCHAR target, ULONG& pred) {
    const DpcmCode code = codes_.Choose(target, pred, fill_.MaxLength());
    fill_.Consume(code.length);
    writer_.Put(code.bits, code.length);
    pred += static_cast<ULONG>(code.level * step_);
  }

  std::vector<UCHAR>& out_;
  std::vector<UCHAR> payload_;
  const DpcmCodeTables& codes_;
  BitWriter writer_{payload_};
  DecoderFill fill_;
  LONG step_;
  ULONG predA_ = 0, predB_ = 0, predC_ = 0;
  ULONGLONG segmentStart_ = 0;
  ULONGLONG needed_ = 0;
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
