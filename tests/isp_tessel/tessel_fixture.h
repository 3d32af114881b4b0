// Shared pieces of the Tessel and QXLite decoder tests: a bit writer for hand-made streams, a Tessel frame
// builder, and a fixture that returns the decoder module's tables and work buffer to their state at load.
#pragma once

#include <string>
#include <vector>

#include "isp/clr_conv.h"
#include "support/fixtures.h"

// Appends bits given as text ("101 0 100", spaces ignored), most significant first.
class BitString {
 public:
  BitString& Put(const std::string& pattern) {
    for (char c : pattern) {
      if (c != '0' && c != '1') continue;
      if (used_ % 8 == 0) bytes_.push_back(0);
      if (c == '1') bytes_.back() |= static_cast<UCHAR>(0x80 >> (used_ % 8));
      ++used_;
    }
    return *this;
  }
  BitString& Repeat(const std::string& pattern, int times) {
    for (int i = 0; i < times; ++i) Put(pattern);
    return *this;
  }
  const std::vector<UCHAR>& Bytes() const { return bytes_; }
  size_t BitCount() const { return used_; }

 private:
  std::vector<UCHAR> bytes_;
  size_t used_ = 0;
};

// Builds Tessel frames segment by segment; each segment starts at an even offset.
class TesselFrame {
 public:
  static constexpr USHORT kLast = 0x4000;
  static constexpr USHORT kMore = 0x0000;

  // A segment whose payload holds `codes`; L is their bit count unless `payloadBits` is given.
  TesselFrame& Segment(USHORT head, const std::string& codes, int payloadBits = -1) {
    BitString bits;
    bits.Put(codes);
    Header(head, payloadBits >= 0 ? static_cast<USHORT>(payloadBits) : static_cast<USHORT>(bits.BitCount()));
    bytes_.insert(bytes_.end(), bits.Bytes().begin(), bits.Bytes().end());
    if (bytes_.size() & 1) bytes_.push_back(0);
    return *this;
  }
  TesselFrame& Filler(USHORT head = kMore) { return Header(head, 0); }
  TesselFrame& Header(USHORT head, USHORT payloadBits) {
    for (USHORT v : {head, payloadBits}) {
      bytes_.push_back(static_cast<UCHAR>(v >> 8));
      bytes_.push_back(static_cast<UCHAR>(v));
    }
    return *this;
  }
  TesselFrame& Pad(size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
  }
  std::vector<UCHAR>& Bytes() { return bytes_; }

 private:
  std::vector<UCHAR> bytes_;
};

// The decoders' module state starts as at load and nothing stays allocated after a test.
class TesselStateTest : public orvcam_test::PlatformTest {};

using DecoderFn = LONG (*)(UCHAR*, LONG, ULONG, ULONG, UCHAR**, ULONG*, ULONG);

// One decode into a caller buffer of the mosaic's size, from an exact-size heap copy of the frame so that
// AddressSanitizer sees any read past its end.
struct DecodeResult {
  LONG status;
  ULONG length;
  std::vector<UCHAR> mosaic;
};

inline DecodeResult DecodeInto(DecoderFn decoder, const std::vector<UCHAR>& frame, LONG ratio, ULONG width,
                               ULONG height, ULONG givenLength, size_t mosaicBytes, UCHAR fill = 0xAA) {
  std::vector<UCHAR> copy(frame);
  DecodeResult r{0, givenLength, std::vector<UCHAR>(mosaicBytes, fill)};
  UCHAR* out = r.mosaic.data();
  r.status = decoder(copy.empty() ? nullptr : copy.data(), ratio, width, height, &out, &r.length,
                     static_cast<ULONG>(copy.size()));
  return r;
}
