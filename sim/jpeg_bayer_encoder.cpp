// JPEG-Bayer encoder for the simulated chip. Forward DCT in double precision, quantisation with the
// tables written as DQT, DC differences kept within category 7 (the decoder's limit), Annex K coding. A fast
// transform gives every block whose quotients all lie clear of a rounding point; the reference transform
// decides the rest, so the frames are those of the reference transform alone.
#include "sim/jpeg_bayer_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "isp/clr_conv.h"
#include "isp/jpeg_bayer_tables.h"
#include "sim/encoder_scratch.h"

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

// Entropy-coded bytes with 0xFF stuffing; the last byte is padded with one-bits. Bits gather in a 64-bit word
// and leave four bytes at a time, written through a pointer into a buffer the caller sized for them; a block
// is coded on a local copy (Block) so that the word and the count stay in registers.
class BitWriter {
 private:
  struct State {
    ULONGLONG acc;
    int count;  // bits in acc not written yet: below 32 between codes
    UCHAR* out;

    void Put(ULONG bits, int n) {
      acc = (acc << n) | bits;
      count += n;
      if (count >= 32) {
        count -= 32;
        const ULONG word = static_cast<ULONG>(acc >> count);
        Emit(static_cast<UCHAR>(word >> 24));
        Emit(static_cast<UCHAR>(word >> 16));
        Emit(static_cast<UCHAR>(word >> 8));
        Emit(static_cast<UCHAR>(word));
      }
    }
    // A byte, and a zero byte after it when it is 0xFF (written always, kept only then).
    void Emit(UCHAR byte) {
      out[0] = byte;
      out[1] = 0;
      out += 1 + (byte == 0xFF ? 1 : 0);
    }
  };

 public:
  explicit BitWriter(UCHAR* out) : m_state{0, 0, out} {}

  // More than the worst case of one block (a DC code, 63 AC codes of at most 26 bits, zero runs and the end
  // of block), every byte stuffed.
  static constexpr size_t kMaxBlockBytes = 2 * (70 * 26 / 8 + 8);

  class Block {
   public:
    explicit Block(BitWriter& writer) : m_writer(writer), m_state(writer.m_state) {}
    ~Block() { m_writer.m_state = m_state; }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // A code and the value bits after it: `bits` holds exactly n <= 26 bits.
    void Put(ULONG bits, int n) { m_state.Put(bits, n); }

   private:
    BitWriter& m_writer;
    State m_state;
  };

  // Pads the last byte with one-bits; returns the end of the bytes written.
  UCHAR* Flush() {
    State& s = m_state;
    while (s.count >= 8) {
      s.count -= 8;
      s.Emit(static_cast<UCHAR>(s.acc >> s.count));
    }
    if (s.count != 0) s.Emit(static_cast<UCHAR>((s.acc << (8 - s.count)) | ((1u << (8 - s.count)) - 1)));
    s.count = 0;
    return s.out;
  }

 private:
  State m_state;
};

int Category(int v) { return std::bit_width(static_cast<unsigned>(std::abs(v))); }

void PutValue(BitWriter::Block& w, const HuffCodes& h, int symbol, int v, int s) {
  const ULONG value = static_cast<ULONG>(v < 0 ? v + (1 << s) - 1 : v) & ((1u << s) - 1);
  w.Put((static_cast<ULONG>(h.code[symbol]) << s) | value, h.size[symbol] + s);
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

const DctBasis& Basis() {
  static const DctBasis basis;
  return basis;
}

// The reference transform: the coefficients every frame is defined by.
void ForwardDct(const double in[64], double out[64]) {
  const DctBasis& basis = Basis();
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

// How a component's coefficients are quantised: the quantiser, its reciprocal and the clamp of each zigzag
// position. Dequantised x16 must stay a 16-bit value for the decoder's transform.
struct Quantiser {
  explicit Quantiser(const UCHAR q[64]) {
    for (int k = 0; k < 64; ++k) {
      const int n = zigzagrev[k];
      step[k] = q[n];
      reciprocal[k] = 1.0 / q[n];
      limit[k] = k == 0 ? 32767 / (16 * q[n]) : std::min(kMaxAcValue, 32767 / (16 * q[n]));
    }
  }
  int step[64];
  double reciprocal[64];
  int limit[64];
};

// Quantised coefficients in zigzag order from the reference transform.
void QuantiseExact(const double samples[64], const Quantiser& q, short zz[64], ULONGLONG* nonZero) {
  double coef[64];
  ForwardDct(samples, coef);
  ULONGLONG bits = 0;
  for (int k = 0; k < 64; ++k) {
    const int n = zigzagrev[k];
    zz[k] = static_cast<short>(
        Clamp(static_cast<int>(std::lround(coef[n] / q.step[k])), -q.limit[k], q.limit[k]));
    if (zz[k] != 0) bits |= 1ull << k;
  }
  *nonZero = bits;
}

// The fast transform: each 8-point pass splits into even and odd halves (the basis is symmetric and
// antisymmetric about the middle sample), 32 products instead of 64, and runs over the eight columns at once
// in vector registers. It sums in another order than the reference, so a coefficient may differ from the
// reference's in its last bits: far below kRoundingGuard.
// Eight doubles, one per column of a block (a GCC vector: arithmetic on it uses the widest vector unit).
typedef double Lanes __attribute__((vector_size(8 * sizeof(double))));

// out[u] = sum over y of c[u][y] in[y], lane by lane.
void ColumnPass(const Lanes in[8], Lanes out[8]) {
  const DctBasis& basis = Basis();
  Lanes sum[4], diff[4];
  for (int k = 0; k < 4; ++k) {
    sum[k] = in[k] + in[7 - k];
    diff[k] = in[k] - in[7 - k];
  }
  for (int u = 0; u < 8; ++u) {
    const Lanes* half = (u & 1) ? diff : sum;
    const double* c = basis.c[u];
    out[u] = c[0] * half[0] + c[1] * half[1] + c[2] * half[2] + c[3] * half[3];
  }
}

// Quotients this close to a rounding point (half an integer) are left to the reference transform: both
// transforms are within 1e-9 of the exact coefficient, so outside this band they round alike.
constexpr double kRoundingGuard = 1e-6;

// Where zigzag position k lies among the fast transform's coefficients: row u = n % 8, lane v = n / 8 of
// coefficient n = zigzagrev[k].
struct TransposedZigzag {
  TransposedZigzag() {
    for (int k = 0; k < 64; ++k) index[k] = 8 * (zigzagrev[k] & 7) + (zigzagrev[k] >> 3);
  }
  int index[64];
};

// Quantised coefficients in zigzag order from the fast transform, with a bit per non-zero one in `nonZero`;
// false when a quotient lies within the guard band of a rounding point, where only the reference transform
// decides.
bool QuantiseFast(const double samples[64], const Quantiser& q, short zz[64], ULONGLONG* nonZero) {
  static const TransposedZigzag zigzag;
  Lanes in[8], columns[8], transposed[8], rows[8];
  std::memcpy(in, samples, sizeof in);
  ColumnPass(in, columns);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) transposed[x][y] = columns[y][x];
  ColumnPass(transposed, rows);
  double coef[64];
  std::memcpy(coef, rows, sizeof coef);
  ULONGLONG bits = 0;
  for (int k = 0; k < 64; ++k) {
    const double quotient = coef[zigzag.index[k]] * q.reciprocal[k];
    const double magnitude = std::fabs(quotient);
    if (magnitude < 0.5 - kRoundingGuard) {
      zz[k] = 0;  // most coefficients: clear of the first rounding point
      continue;
    }
    // Away from a half, std::lround is the nearest integer: the truncation, one further out past a half.
    const int truncated = static_cast<int>(magnitude);
    const double fraction = magnitude - truncated;
    if (std::fabs(fraction - 0.5) < kRoundingGuard) return false;
    const int nearest = truncated + (fraction > 0.5 ? 1 : 0);
    zz[k] = static_cast<short>(Clamp(quotient < 0 ? -nearest : nearest, -q.limit[k], q.limit[k]));
    if (zz[k] != 0) bits |= 1ull << k;
  }
  *nonZero = bits;
  return true;
}

// Codes one block's quantised coefficients; pred is the phase's DC predictor in quantised units, as the
// decoder keeps it. `nonZero` has bit k set for each non-zero zz[k]: the AC runs are read from it.
void EncodeBlock(BitWriter& writer, const short zz[64], ULONGLONG nonZero, int& pred) {
  BitWriter::Block w(writer);
  const int dc = Clamp(zz[0], pred - kMaxDcDiff, pred + kMaxDcDiff);
  const int diff = dc - pred;
  pred = dc;
  PutValue(w, DcCodes(), Category(diff), diff, Category(diff));
  int k = 0;  // the last position coded
  for (ULONGLONG ac = nonZero & ~1ull; ac != 0; ac &= ac - 1) {
    const int next = std::countr_zero(ac);
    int run = next - k - 1;
    for (; run >= 16; run -= 16) PutValue(w, AcCodes(), 0xF0, 0, 0);
    const int s = Category(zz[next]);
    PutValue(w, AcCodes(), (run << 4) | s, zz[next], s);
    k = next;
  }
  if (k != 63) PutValue(w, AcCodes(), 0x00, 0, 0);
}

// The 8x8 samples (minus 128) of one phase block of an MCU: phase (px, py) of mosaic rows and columns from
// (16 mx, 16 my). Blocks inside the mosaic are read directly, blocks at its edges through the padding.
void GatherBlock(const UCHAR* mosaic, ULONG width, ULONG height, ULONG mx, ULONG my, ULONG px, ULONG py,
                 double samples[64]) {
  const ULONG left = 16 * mx + px, top = 16 * my + py;
  if (16 * mx + 16 <= width && 16 * my + 16 <= height) {
    for (int r = 0; r < 8; ++r) {
      const UCHAR* row = mosaic + static_cast<size_t>(top + 2 * r) * width + left;
      for (int c = 0; c < 8; ++c) samples[8 * r + c] = row[2 * c] - 128.0;
    }
    return;
  }
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      samples[8 * r + c] = PaddedPixel(mosaic, width, height, left + 2 * c, top + 2 * r) - 128.0;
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

// A minimum coded unit's quantised blocks with the 16x16 mosaic bytes they came from. Quantised coefficients
// are within +-2047 (the clamps above), so they keep as shorts.
struct QuantisedMcu {
  bool valid = false;
  UCHAR pixels[16][16];
  short zz[4][64];
  ULONGLONG nonZero[4];
};

// The quantised MCUs of the last frame this thread coded. The scene keeps much of a window still from one
// frame to the next (the detail and sky bands, most of the bars), and an MCU of the same bytes under the same
// tables quantises the same, so those are taken from here instead of being transformed again. Kept per
// thread: each simulated camera renders on the thread that reads its data pipe.
class QuantisedMcuCache {
 public:
  // The cache for frames of this size under these tables, emptied when either changed.
  static QuantisedMcuCache& For(ULONG width, ULONG height, const UCHAR (&tables)[2][64]) {
    thread_local QuantisedMcuCache cache;
    if (cache.m_width != width || cache.m_height != height ||
        std::memcmp(cache.m_tables, tables, sizeof cache.m_tables) != 0) {
      cache.m_width = width;
      cache.m_height = height;
      std::memcpy(cache.m_tables, tables, sizeof cache.m_tables);
      cache.m_columns = width / 16;
      cache.m_mcus.assign(static_cast<size_t>(width / 16) * (height / 16), QuantisedMcu{});
    }
    return cache;
  }

  // The entry of an MCU wholly inside the mosaic, else null (MCUs at the edges are padded: not kept).
  QuantisedMcu* At(ULONG mx, ULONG my) {
    if (mx >= m_columns || 16 * my + 16 > m_height) return nullptr;
    return &m_mcus[static_cast<size_t>(my) * m_columns + mx];
  }

  static bool Holds(const QuantisedMcu& mcu, const UCHAR* mosaic, ULONG width, ULONG mx, ULONG my) {
    if (!mcu.valid) return false;
    const UCHAR* corner = mosaic + static_cast<size_t>(16 * my) * width + 16 * mx;
    for (int r = 0; r < 16; ++r)
      if (std::memcmp(mcu.pixels[r], corner + static_cast<size_t>(r) * width, 16) != 0) return false;
    return true;
  }

  static void Keep(QuantisedMcu& mcu, const UCHAR* mosaic, ULONG width, ULONG mx, ULONG my) {
    const UCHAR* corner = mosaic + static_cast<size_t>(16 * my) * width + 16 * mx;
    for (int r = 0; r < 16; ++r) std::memcpy(mcu.pixels[r], corner + static_cast<size_t>(r) * width, 16);
    mcu.valid = true;
  }

 private:
  ULONG m_width = 0, m_height = 0, m_columns = 0;
  UCHAR m_tables[2][64] = {};
  std::vector<QuantisedMcu> m_mcus;
};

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
  const Quantiser redBlue(tables[1]), green(tables[0]);
  const Quantiser* q[4] = {&redBlue, &green, &green, &redBlue};
  int pred[4] = {0, 0, 0, 0};
  const size_t headerBytes = out.size();
  const size_t blocks = static_cast<size_t>(mcuCols) * mcuRows * 4;
  UCHAR* scan = EncoderScratch(headerBytes + blocks * BitWriter::kMaxBlockBytes + 2 * sizeof(ULONG));
  std::memcpy(scan, out.data(), headerBytes);
  BitWriter w(scan + headerBytes);
  QuantisedMcuCache& cache = QuantisedMcuCache::For(width, height, tables);
  QuantisedMcu edge;  // an MCU at the edge, not kept
  for (ULONG my = 0; my < mcuRows; ++my)
    for (ULONG mx = 0; mx < mcuCols; ++mx) {
      QuantisedMcu* kept = cache.At(mx, my);
      QuantisedMcu& mcu = kept ? *kept : edge;
      if (!kept || !QuantisedMcuCache::Holds(mcu, mosaic, width, mx, my)) {
        for (int b = 0; b < 4; ++b) {
          double samples[64];
          GatherBlock(mosaic, width, height, mx, my, b & 1, b >> 1, samples);
          if (!QuantiseFast(samples, *q[b], mcu.zz[b], &mcu.nonZero[b]))
            QuantiseExact(samples, *q[b], mcu.zz[b], &mcu.nonZero[b]);
        }
        if (kept) QuantisedMcuCache::Keep(mcu, mosaic, width, mx, my);
      }
      for (int b = 0; b < 4; ++b) EncodeBlock(w, mcu.zz[b], mcu.nonZero[b], pred[b]);
    }
  out.assign(scan, w.Flush());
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
