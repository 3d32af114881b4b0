// Helpers for the JPEG-Bayer tests: a bit writer for entropy-coded data, the standard code words, a
// fixture that puts the decoder back into its load state, and frames from the simulated encoder.
#pragma once

#include <vector>

#include "isp/clr_conv.h"
#include "isp/jpeg_bayer_tables.h"
#include "sim/jpeg_bayer_encoder.h"
#include "sim/scene.h"
#include "support/fixtures.h"

namespace jpeg_test {

// Entropy-coded bytes: bits first-most-significant, 0xFF stuffed, the last byte padded with one-bits.
class BitWriter {
 public:
  BitWriter& Put(ULONG bits, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc_ = (acc_ << 1) | ((bits >> i) & 1);
      if (++count_ == 8) Emit();
    }
    return *this;
  }
  // Code word of `symbol` in standard table t (0 DC lum, 1 DC chrom, 2 AC lum, 3 AC chrom).
  BitWriter& Code(int t, int symbol) {
    const auto& std = jpeg_bayer::kStdHuffTables[t];
    ULONG code = 0, k = 0;
    for (int l = 1; l <= 16; ++l, code <<= 1)
      for (int i = 0; i < std.bits[l - 1]; ++i, ++k, ++code)
        if (std.vals[k] == symbol) return Put(code, l);
    ADD_FAILURE() << "no code for symbol " << symbol;
    return *this;
  }
  // A coefficient: its category's code word (DC) or run/size code word (AC), then the magnitude bits.
  BitWriter& Dc(int v) { return Value(0, 0, v); }
  BitWriter& Ac(int run, int v) { return Value(2, run, v); }
  BitWriter& Eob() { return Code(2, 0x00); }
  BitWriter& Marker(UCHAR code) {
    Pad();
    bytes_.push_back(0xFF);
    bytes_.push_back(code);
    return *this;
  }
  std::vector<UCHAR> Bytes() {
    Pad();
    return bytes_;
  }

 private:
  static int Category(int v) {
    int a = v < 0 ? -v : v, s = 0;
    for (; a; a >>= 1) ++s;
    return s;
  }
  BitWriter& Value(int t, int run, int v) {
    const int s = Category(v);
    Code(t, (run << 4) | s);
    if (s) Put(static_cast<ULONG>(v < 0 ? v + (1 << s) - 1 : v), s);
    return *this;
  }
  void Pad() {
    while (count_ != 0) Put(1, 1);
  }
  void Emit() {
    bytes_.push_back(static_cast<UCHAR>(acc_));
    if (acc_ == 0xFF) bytes_.push_back(0x00);
    acc_ = 0;
    count_ = 0;
  }
  std::vector<UCHAR> bytes_;
  ULONG acc_ = 0;
  int count_ = 0;
};

// Every test starts and ends with the decoder as loaded, and leaves no pool block behind.
class JpegBayerTest : public orvcam_test::PlatformTest {};

inline std::vector<UCHAR> SceneMosaic(ULONG width, ULONG height, ULONG frame = 0) {
  std::vector<UCHAR> m(width * height);
  sim::RenderMosaic(frame, 0, 0, width, height, 1, 3, m.data());
  return m;
}

// Decodes `frame` from an exactly sized heap copy (so a read past its end is caught) into the work
// buffer; returns the result and the mosaic (rounded stride) in `mosaic`.
inline LONG DecodeExact(const std::vector<UCHAR>& frame, ULONG width, ULONG height,
                        std::vector<UCHAR>* mosaic) {
  std::vector<UCHAR> copy(frame);
  UCHAR* out = nullptr;
  LONG rc = OrvJPEG_Bayer(copy.empty() ? nullptr : copy.data(), width, height, &out,
                          static_cast<ULONG>(copy.size()));
  if (mosaic && out) mosaic->assign(out, out + ulJPEGWorkSize);
  return rc;
}

}  // namespace jpeg_test
