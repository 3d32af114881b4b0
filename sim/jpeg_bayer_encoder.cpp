// JPEG-Bayer encoder for the simulated chip. Forward DCT in double precision, quantisation with the
// tables written as DQT, DC differences kept within category 7 (the decoder's limit), Annex K coding.
#include "sim/jpeg_bayer_encoder.h"

#include <cmath>
#include <cstdlib>

#include "isp/clr_conv.h"
#include "isp/jpeg_bayer_tables.h"

namespace sim {
namespace {

constexpr int kMaxDcDiff = 127;    // category 7
constexpr int kMaxAcValue = 1023;  // category 10, the largest in the AC table

// Code words of one Annex K table by symbol (Annex C).
struct HuffCodes {
  USHORT code[256]{};
  UCHAR size[256]{};
};

HuffCodes BuildCodes(const jpeg_bayer::StdHuffTable& t) {
  HuffCodes h;
  ULONG code = 0, k = 0;
  for (int l = 1; l <= 16; ++l) {
    for (int i = 0; i < t.bits[l - 1]; ++i, ++k) {
      h.code[t.vals[k]] = static_cast<USHORT>(code++);
      h.size[t.vals[k]] = static_cast<UCHAR>(l);
    }
    code <<= 1;
  }
  return h;
}

const HuffCodes& DcCodes() {
  static const HuffCodes codes = BuildCodes(jpeg_bayer::kStdHuffTables[0]);
  return codes;
}
const HuffCodes& AcCodes() {
  static const HuffCodes codes = BuildCodes(jpeg_bayer::kStdHuffTables[2]);
  return codes;
}

// Entropy-coded bytes with 0xFF stuffing; the last byte is padded with one-bits.
class BitWriter {
 public:
  explicit BitWriter(std::vector<UCHAR>& out) : out_(out) {}
  void Put(ULONG bits, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc_ = (acc_ << 1) | ((bits >> i) & 1);
      if (++count_ == 8) Emit();
    }
  }
  void Flush() {
    while (count_ != 0) Put(1, 1);
  }

 private:
  void Emit() {
    out_.push_back(static_cast<UCHAR>(acc_));
    if (acc_ == 0xFF) out_.push_back(0x00);
    acc_ = 0;
    count_ = 0;
  }
  std::vector<UCHAR>& out_;
  ULONG acc_ = 0;
  int count_ = 0;
};

int Category(int v) {
  int a = std::abs(v), s = 0;
  while (a) {
    ++s;
    a >>= 1;
  }
  return s;
}

void PutValue(BitWriter& w, const HuffCodes& h, int symbol, int v, int s) {
  w.Put(h.code[symbol], h.size[symbol]);
  if (s) w.Put(static_cast<ULONG>(v < 0 ? v + (1 << s) - 1 : v), s);
}

void PutMarker(std::vector<UCHAR>& out, UCHAR marker, const std::vector<UCHAR>& payload) {
  const size_t length = payload.size() + 2;
  out.insert(out.end(), {0xFF, marker, static_cast<UCHAR>(length >> 8), static_cast<UCHAR>(length)});
  out.insert(out.end(), payload.begin(), payload.end());
}

// SOF0 and SOS for four components (phase blocks), red/blue on table `rbTable`.
void PutFrameAndScanHeaders(std::vector<UCHAR>& out, ULONG width, ULONG height, UCHAR rbTable) {
  std::vector<UCHAR> sof = {8,
                            static_cast<UCHAR>(height >> 8),
                            static_cast<UCHAR>(height),
                            static_cast<UCHAR>(width >> 8),
                            static_cast<UCHAR>(width),
                            4};
  const UCHAR tq[4] = {rbTable, 0, 0, rbTable};
  for (UCHAR c = 0; c < 4; ++c) sof.insert(sof.end(), {static_cast<UCHAR>(c + 1), 0x11, tq[c]});
  PutMarker(out, 0xC0, sof);
  const std::vector<UCHAR> sos = {4, 1, 0x00, 2, 0x00, 3, 0x00, 4, 0x00, 0, 63, 0};
  PutMarker(out, 0xDA, sos);
}

// Mosaic pixel of the padded image: positions beyond the edge repeat the last pixel of their phase.
UCHAR PaddedPixel(const UCHAR* mosaic, ULONG width, ULONG height, ULONG x, ULONG y) {
  auto fold = [](ULONG v, ULONG limit) -> ULONG {
    if (v < limit) return v;
    ULONG last = limit - 1;
    return ((last - v) & 1) == 0 ? last : (last >= 1 ? last - 1 : 0);
  };
  return mosaic[fold(y, height) * width + fold(x, width)];
}

// Orthonormal 8x8 forward DCT of samples - 128, separable; out[8v + u] (v vertical frequency).
struct DctBasis {
  double c[8][8];  // c[u][x] = C(u) / 2 cos((2x + 1) u pi / 16)
  DctBasis() {
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x)
        c[u][x] = (u ? 0.5 : 0.5 * M_SQRT1_2) * std::cos((2 * x + 1) * u * M_PI / 16.0);
  }
};

void ForwardDct(const double in[64], double out[64]) {
  static const DctBasis basis;
  double rows[64];
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u) {
      double sum = 0;
      for (int x = 0; x < 8; ++x) sum += in[8 * y + x] * basis.c[u][x];
      rows[8 * y + u] = sum;
    }
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double sum = 0;
      for (int y = 0; y < 8; ++y) sum += rows[8 * y + u] * basis.c[v][y];
      out[8 * v + u] = sum;
    }
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Codes one block; pred is the phase's DC predictor in quantised units, as the decoder keeps it.
void EncodeBlock(BitWriter& w, const double coef[64], const UCHAR q[64], int& pred) {
  int zz[64];
  for (int k = 0; k < 64; ++k) {
    const int n = zigzagrev[k];
    // Dequantised x16 must stay a 16-bit value for the decoder's transform.
    const int limit = k == 0 ? 32767 / (16 * q[n]) : std::min(kMaxAcValue, 32767 / (16 * q[n]));
    zz[k] = Clamp(static_cast<int>(std::lround(coef[n] / q[n])), -limit, limit);
  }
  const int dc = Clamp(zz[0], pred - kMaxDcDiff, pred + kMaxDcDiff);
  const int diff = dc - pred;
  pred = dc;
  PutValue(w, DcCodes(), Category(diff), diff, Category(diff));
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    if (zz[k] == 0) {
      ++run;
      continue;
    }
    for (; run >= 16; run -= 16) PutValue(w, AcCodes(), 0xF0, 0, 0);
    const int s = Category(zz[k]);
    PutValue(w, AcCodes(), (run << 4) | s, zz[k], s);
    run = 0;
  }
  if (run) PutValue(w, AcCodes(), 0x00, 0, 0);
}

void PutTables(std::vector<UCHAR>& out, const UCHAR (&tables)[2][64]) {
  for (UCHAR t = 0; t < 2; ++t) {
    std::vector<UCHAR> dqt = {t};
    for (int k = 0; k < 64; ++k) dqt.push_back(tables[t][zigzagrev[k]]);
    PutMarker(out, 0xDB, dqt);
  }
  const UCHAR ids[2] = {0x00, 0x10};  // DC and AC luminance
  const jpeg_bayer::StdHuffTable* std[2] = {&jpeg_bayer::kStdHuffTables[0], &jpeg_bayer::kStdHuffTables[2]};
  for (int i = 0; i < 2; ++i) {
    std::vector<UCHAR> dht = {ids[i]};
    dht.insert(dht.end(), std[i]->bits, std[i]->bits + 16);
    dht.insert(dht.end(), std[i]->vals, std[i]->vals + std[i]->count);
    PutMarker(out, 0xC4, dht);
  }
}

}  // namespace

void JpegBayerQuantTables(int compressionValue, UCHAR (&tables)[2][64]) {
  const int k = std::min(compressionValue & 0x7F, 16);
  for (int t = 0; t < 2; ++t)
    for (int n = 0; n < 64; ++n) {
      const long scaled = (static_cast<long>(DefQTable[t][n]) * (1L << k) + 4) / 8;
      tables[t][n] = static_cast<UCHAR>(Clamp(static_cast<int>(std::min(scaled, 255L)), 1, 255));
    }
  // A DC quantiser of at least 17 keeps every DC difference (at most 2040) within category 7.
  for (int t = 0; t < 2; ++t) tables[t][0] = std::max<UCHAR>(tables[t][0], 17);
}

std::vector<UCHAR> EncodeJpegBayer(const UCHAR* mosaic, ULONG width, ULONG height, int compressionValue) {
  UCHAR tables[2][64];
  JpegBayerQuantTables(compressionValue, tables);
  std::vector<UCHAR> out = {0xFF, 0xD8};
  PutTables(out, tables);
  PutFrameAndScanHeaders(out, width, height, 1);
  const ULONG mcuCols = (width + 15) / 16, mcuRows = (height + 15) / 16;
  const UCHAR* q[4] = {tables[1], tables[0], tables[0], tables[1]};
  int pred[4] = {0, 0, 0, 0};
  BitWriter w(out);
  for (ULONG my = 0; my < mcuRows; ++my)
    for (ULONG mx = 0; mx < mcuCols; ++mx)
      for (int b = 0; b < 4; ++b) {
        const ULONG py = b >> 1, px = b & 1;
        double samples[64], coef[64];
        for (int r = 0; r < 8; ++r)
          for (int c = 0; c < 8; ++c)
            samples[8 * r + c] =
                PaddedPixel(mosaic, width, height, 16 * mx + 2 * c + px, 16 * my + 2 * r + py) - 128.0;
        ForwardDct(samples, coef);
        EncodeBlock(w, coef, q[b], pred[b]);
      }
  w.Flush();
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

std::vector<UCHAR> EncodeJpegBayerRaw(const UCHAR* mosaic, ULONG width, ULONG height, USHORT tagValue) {
  std::vector<UCHAR> out = {0xFF, 0xD8};
  PutMarker(
      out, 0xE2,
      {'R', 'A', 'W', 'B', 'Y', 'R', 0, 0, static_cast<UCHAR>(tagValue >> 8), static_cast<UCHAR>(tagValue)});
  PutFrameAndScanHeaders(out, width, height, 0);
  const ULONG count = width * height;
  const size_t start = out.size();
  out.insert(out.end(), mosaic, mosaic + count);
  ReorderBayer(mosaic, out.data() + start, count);  // exchanging the middle bytes is its own inverse
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

}  // namespace sim
