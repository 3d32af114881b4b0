// JPEG-Bayer block reconstruction: the frame entry, the scan decoder (DC prediction per mosaic phase,
// dequantisation, fixed-point inverse transform, full, reduced for coefficients in the top-left 4x4 or
// none for DC-only blocks, placement into the mosaic), the raw-tagged copy and the work buffer.
#include <cstring>

#include "isp/clr_conv.h"
#include "isp/jpeg_bayer_bits.h"
#include "isp/jpeg_bayer_fast.h"
#include "isp/jpeg_bayer_idct.h"
#include "isp/jpeg_bayer_transform.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/trace.h"

namespace {

using jpeg_bayer::V8;

// The stages of the MCU loop go into each build of it (see ScanMCUs).
#define ORVCAM_BLOCK_INLINE inline __attribute__((always_inline))

constexpr ULONG kHeaderLimit = 1000;  // the whole header must lie in the first 1000 bytes

// Extra right shift after the prescale multiplication, bringing the doubled (row 5 columns 4-7, row 6)
// and quadrupled (row 7) entries back to the common scale; and the rounding added to row 7's products.
// Also, for each zigzag index, its position in the rearranged (transposed) block: the transpose of its
// natural position.
struct PrescaleStep {
  UCHAR shift[64];
  UCHAR bias[64];
  UCHAR position[64];
};
constexpr PrescaleStep MakePrescaleStep() {
  PrescaleStep p{};
  for (int i = 0; i < 64; ++i) {
    const int r = i / 8, c = i % 8;
    p.shift[i] = static_cast<UCHAR>(r == 7 ? 2 : r == 6 || (r == 5 && c >= 4) ? 1 : 0);
    const LONG n = jpeg_bayer::kZigzagNatural[i];
    p.position[i] = static_cast<UCHAR>(8 * (n % 8) + n / 8);
  }
  p.bias[60] = 1;
  p.bias[61] = 1;
  p.bias[62] = 2;
  p.bias[63] = 5;
  return p;
}
constexpr PrescaleStep kPrescaleStep = MakePrescaleStep();

// Sample value of a block whose only coefficient is the dequantised DC `dc`: the transform reduces to
// the prescale by 16384 / 2^16, the shift between the passes and the final shift.
inline LONG DcOnlySample(LONG dc) {
  const LONG x = static_cast<SHORT>(static_cast<USHORT>(static_cast<ULONG>(dc)));
  return ((x * 16384) >> 16) >> 5;
}

inline UCHAR ClampSample(LONG v) { return static_cast<UCHAR>(v < 0 ? 0 : v > 255 ? 255 : v); }

void PutBlock(UCHAR* dst, const SHORT* samples, ULONG width) {
  for (int r = 0; r < 8; ++r, dst += 2 * width)
    for (int c = 0; c < 8; ++c) dst[2 * c] = ClampSample(samples[8 * r + c] + 128);
}

// Writes the four phase blocks of one MCU (16 x 16 mosaic pixels at `dst`). On SSE2 the two blocks of a
// mosaic row are interleaved byte by byte and stored as one 16-byte row.
ORVCAM_BLOCK_INLINE void PutMCU(UCHAR* dst, const SHORT (*blocks)[64], ULONG width) {
#if ORVCAM_IDCT_SSE2
  const __m128i bias = _mm_set1_epi16(128);
  for (int py = 0; py < 2; ++py) {
    const SHORT* left = blocks[2 * py];
    const SHORT* right = blocks[2 * py + 1];
    for (int r = 0; r < 8; ++r) {
      __m128i a = _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left + 8 * r)), bias);
      __m128i b = _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(right + 8 * r)), bias);
      __m128i bytes = _mm_packus_epi16(a, b);  // a0..a7 b0..b7, limited to 0..255
      __m128i row = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 8));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (2 * r + py) * width), row);
    }
  }
#else
  for (int b = 0; b < 4; ++b) PutBlock(dst + (b >> 1) * width + (b & 1), blocks[b], width);
#endif
}

// Transform input at rearranged position `pos` from a dequantised coefficient: its low 16 bits times the
// prescale factor, high 16 bits kept, brought to the common scale.
inline SHORT Prescale(LONG coef, int pos) {
  const LONG x = static_cast<SHORT>(static_cast<USHORT>(static_cast<ULONG>(coef)));
  return static_cast<SHORT>((x * IdctPrescale[pos] + kPrescaleStep.bias[pos]) >>
                            (16 + kPrescaleStep.shift[pos]));
}

// The two passes on prescaled input: down the columns (horizontal frequencies), a halving, a transpose,
// across (vertical frequencies), and the final shift by 4.
ORVCAM_BLOCK_INLINE void IdctPasses(const SHORT* in, SHORT* samples) {
  V8 m[8];
  for (int r = 0; r < 8; ++r) m[r] = jpeg_bayer::Load(in + 8 * r);
  jpeg_bayer::Idct8(m);
  for (int r = 0; r < 8; ++r) m[r] = jpeg_bayer::Shr<1>(m[r]);
  jpeg_bayer::Transpose(m);
  jpeg_bayer::Idct8(m);
  for (int r = 0; r < 8; ++r) jpeg_bayer::Store(samples + 8 * r, jpeg_bayer::Shr<4>(m[r]));
}

// The quantisers of one table in rearranged order, low 16 bits (all the transform input keeps).
void BuildRowQuantisers(const LONG* table, SHORT* q) {
  for (int k = 0; k < 64; ++k)
    q[kPrescaleStep.position[k]] = static_cast<SHORT>(static_cast<USHORT>(static_cast<ULONG>(table[k])));
}

// How a block's samples come about: flat (no AC coefficient, samples written at once), reduced (every
// coefficient within zigzag index 9, so within the top-left 4x4) or the full transform.
enum class BlockKind : UCHAR { kFlat, kReduced, kFull };
constexpr LONG kReducedLast = 9;

// One block's coefficients: DC difference (added to the phase's predictor), AC coefficients straight into
// the transform input `in` (all zero on entry: TransformMCU clears what it used). A flat block's samples
// are written at once. False when the reader stopped (r.term set).
ORVCAM_BLOCK_INLINE bool DecodeBlock(jpeg_bayer::BitReader& r, LONG id, LONG& pred, LONG dcQuantiser,
                                     SHORT* in, SHORT* samples, BlockKind& kind) {
  LONG diff;
  if (!jpeg_bayer::FastDC(r, static_cast<ULONG>(id), diff)) {
    diff = jpeg_bayer::DecodeDC(r, id);
    if (r.term) return false;
  }
  pred = static_cast<LONG>(static_cast<ULONG>(pred) + static_cast<ULONG>(diff));
  const LONG last = jpeg_bayer::DecodeACRaw(r, in, kPrescaleStep.position, id);
  if (r.term) return false;
  if (last == 0) {
    kind = BlockKind::kFlat;
    const LONG v =
        DcOnlySample(static_cast<LONG>(static_cast<ULONG>(pred) * static_cast<ULONG>(dcQuantiser)));
    for (int i = 0; i < 64; ++i) samples[i] = static_cast<SHORT>(v);
    return true;
  }
  kind = last <= kReducedLast ? BlockKind::kReduced : BlockKind::kFull;
  in[0] = static_cast<SHORT>(static_cast<USHORT>(static_cast<ULONG>(pred)));
  return true;
}

// Zeroes the rows of a transform input a block of that kind may have written, so the next block of its
// phase starts from zeros (a flat block writes none). Written out: as a loop the compiler makes it a
// string store, which costs more than the block's decode.
ORVCAM_BLOCK_INLINE void ClearInput(SHORT* in, BlockKind kind) {
  if (kind == BlockKind::kFlat) return;
  const V8 zero = jpeg_bayer::Zero();
  jpeg_bayer::Store(in, zero);
  jpeg_bayer::Store(in + 8, zero);
  jpeg_bayer::Store(in + 16, zero);
  jpeg_bayer::Store(in + 24, zero);
  if (kind == BlockKind::kReduced) return;
  jpeg_bayer::Store(in + 32, zero);
  jpeg_bayer::Store(in + 40, zero);
  jpeg_bayer::Store(in + 48, zero);
  jpeg_bayer::Store(in + 56, zero);
}

ORVCAM_BLOCK_INLINE void TransformOne(const SHORT* in, const SHORT* q, BlockKind kind, SHORT* samples) {
  if (kind == BlockKind::kReduced)
    jpeg_bayer::TransformBlock<true>(in, q, IdctPrescale, samples);
  else if (kind == BlockKind::kFull)
    jpeg_bayer::TransformBlock<false>(in, q, IdctPrescale, samples);
}

// Runs the transform of the blocks that are not flat (two at a time where the build allows, reduced where
// both allow) and clears their inputs.
template <bool kPairs>
ORVCAM_BLOCK_INLINE void TransformMCU(SHORT (*in)[64], const SHORT* const* q, const BlockKind* kind,
                                      SHORT (*samples)[64], int blocks) {
  int b = 0;
#if ORVCAM_IDCT_SSE2
  if constexpr (kPairs) {
    for (; b + 1 < blocks; b += 2) {
      const BlockKind k0 = kind[b], k1 = kind[b + 1];
      if (k0 == BlockKind::kFlat || k1 == BlockKind::kFlat) {
        TransformOne(in[b], q[b], k0, samples[b]);
        TransformOne(in[b + 1], q[b + 1], k1, samples[b + 1]);
      } else if (k0 == BlockKind::kReduced && k1 == BlockKind::kReduced) {
        jpeg_bayer::TransformPair<true>(in[b], q[b], in[b + 1], q[b + 1], IdctPrescale, samples[b],
                                        samples[b + 1]);
      } else {
        jpeg_bayer::TransformPair<false>(in[b], q[b], in[b + 1], q[b + 1], IdctPrescale, samples[b],
                                         samples[b + 1]);
      }
    }
  }
#endif
  for (; b < blocks; ++b) TransformOne(in[b], q[b], kind[b], samples[b]);
  for (b = 0; b < blocks; ++b) ClearInput(in[b], kind[b]);
}

}  // namespace

void DeQuant(LONG* block, const LONG* table, LONG last) {
  // 32-bit arithmetic that wraps like the hardware's: only the low 16 bits reach the transform.
  for (LONG k = 0; k <= last && k < 64; ++k)
    block[k] = static_cast<LONG>(static_cast<ULONG>(block[k]) * static_cast<ULONG>(table[k]));
}

void Idct(const LONG* block, SHORT* samples) {
  alignas(16) SHORT in[64];
  for (int i = 0; i < 64; ++i) in[i] = Prescale(block[zz_transpose[i]], i);
  IdctPasses(in, samples);
}

ULONG PutBayerData(UCHAR* dst, const SHORT* samples, ULONG width) {
  PutBlock(dst, samples, width);
  ULONG sum = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) sum += dst[2 * r * width + 2 * c];
  return sum;
}

LONG ReorderBayer(const UCHAR* src, UCHAR* dst, ULONG count) {
  for (ULONG i = 0; i + 4 <= count; i += 4) {
    dst[i] = src[i];
    dst[i + 1] = src[i + 2];
    dst[i + 2] = src[i + 1];
    dst[i + 3] = src[i + 3];
  }
  return 0;
}

void LoadDefaultQTables() {
  if (bDefaultQTablesLoaded) return;
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 64; ++k) DecQTable[t][k] = DefQTable[t][zigzagrev[k]] * 16;
  bDefaultQTablesLoaded = 1;
}

LONG AllocJPEGWorkBuffer(ULONG size) {
  LoadDefaultQTables();
  if (size == ulJPEGWorkSize && pbJPEGWorkingBuffer) return 0;
  FreeJPEGWorkBuffer();
  ulJPEGWorkSize = size;
  pbJPEGWorkingBuffer = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, size, POOL_TAG_WDM));
  if (!pbJPEGWorkingBuffer) {
    ORV_TRACE_ERROR(kIsp, "JPEG-Bayer: no memory for the %lu-byte work buffer",
                    static_cast<unsigned long>(size));
    return 1;
  }
  std::memset(pbJPEGWorkingBuffer, 0, size);
  return 0;
}

namespace {

// What the MCU loop needs of a scan; the loop is compiled four times (below) from one body.
struct ScanSetup {
  const SHORT* quantisers[4];  // rearranged order, low 16 bits
  LONG dcQuantiser[4];
  LONG htables[4];
};

// The MCU loop on the reader `r`; returns the terminate code. kLuminanceOnly: every block uses Huffman
// tables 0 (the red/blue table id is 0, as it always is), so the tables' addresses are constants and the
// coefficient loop keeps one register more.
template <bool kPairs, bool kLuminanceOnly>
ORVCAM_BLOCK_INLINE UCHAR ScanMCULoop(const ScanSetup& s, jpeg_bayer::BitReader& r, UCHAR* bayer, ULONG width,
                                      ULONG height) {
  LONG pred[4] = {0, 0, 0, 0};
  alignas(32) SHORT in[4][64] = {};  // kept zero between blocks
  alignas(16) SHORT samples[4][64];
  BlockKind kind[4];
  for (ULONG my = 0; my < height / 16; ++my) {
    for (ULONG mx = 0; mx < width / 16; ++mx) {
      UCHAR* mcu = bayer + 16 * my * width + 16 * mx;
      for (int b = 0; b < 4; ++b) {
        const LONG id = kLuminanceOnly ? 0 : s.htables[b];
        if (!DecodeBlock(r, id, pred[b], s.dcQuantiser[b], in[b], samples[b], kind[b])) {
          // Keep the blocks of this MCU decoded before the stop.
          TransformMCU<kPairs>(in, s.quantisers, kind, samples, b);
          for (int done = 0; done < b; ++done)
            PutBlock(mcu + (done >> 1) * width + (done & 1), samples[done], width);
          return r.term;
        }
      }
      TransformMCU<kPairs>(in, s.quantisers, kind, samples, 4);
      PutMCU(mcu, samples, width);
    }
  }
  std::memcpy(DecData, samples[3], sizeof(DecData));
  return r.term;
}

// The MCU loop on a local copy of the reader, which stays in registers (the mosaic's byte stores could
// otherwise alias the caller's reader and force it through memory on every step); the caller's reader
// gets the final state.
template <bool kPairs, bool kLuminanceOnly>
ORVCAM_BLOCK_INLINE UCHAR ScanMCUs(const ScanSetup& s, jpeg_bayer::BitReader& reader, UCHAR* bayer,
                                   ULONG width, ULONG height) {
  jpeg_bayer::BitReader r = reader;
  const UCHAR term = ScanMCULoop<kPairs, kLuminanceOnly>(s, r, bayer, width, height);
  reader = r;
  return term;
}

// The same loop built for processors with AVX2 and BMI2 (three-operand vector forms, shifts by a register
// without flags), and the plain SSE2 build; one of them is chosen at the first scan. Each in two forms: for
// luminance tables only and for any tables.
using ScanFn = UCHAR (*)(const ScanSetup&, jpeg_bayer::BitReader&, UCHAR*, ULONG, ULONG);
template <bool kLuminanceOnly>
UCHAR ScanMCUsBaseline(const ScanSetup& s, jpeg_bayer::BitReader& r, UCHAR* bayer, ULONG width,
                       ULONG height) {
  return ScanMCUs<false, kLuminanceOnly>(s, r, bayer, width, height);
}
// Flattened: the pair transform, built for AVX2 like this loop, goes into it too.
template <bool kLuminanceOnly>
__attribute__((target("avx2,bmi,bmi2,lzcnt"), flatten)) UCHAR ScanMCUsAvx2(const ScanSetup& s,
                                                                           jpeg_bayer::BitReader& r,
                                                                           UCHAR* bayer, ULONG width,
                                                                           ULONG height) {
  return ScanMCUs<true, kLuminanceOnly>(s, r, bayer, width, height);
}

bool Avx2Available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
}

}  // namespace

UCHAR jpeg_bayer::ScanDecodeBayerBuild(bool avx2, UCHAR* data, UCHAR* bayer, ULONG width, ULONG height,
                                       ULONG dataBytes) {
  ResetBitReader(data, dataBytes);
  DecRBQTable = FrmHdr.Comp[0].Tq;
  if (DecRBQTable != 0 && DecRBQTable != 1) {
    DecTerminateCode = jpeg_bayer::kDecodeError;  // only two quantisation tables exist
    return DecTerminateCode;
  }
  // Phase blocks in coding order (0,0), (0,1), (1,0), (1,1): red/blue, green, green, red/blue.
  alignas(16) SHORT greenQ[64], redBlueQ[64];
  BuildRowQuantisers(DecQTable[0], greenQ);
  BuildRowQuantisers(DecQTable[DecRBQTable], redBlueQ);
  const LONG greenDc = DecQTable[0][0], redBlueDc = DecQTable[DecRBQTable][0];
  const ScanSetup setup{{redBlueQ, greenQ, greenQ, redBlueQ},
                        {redBlueDc, greenDc, greenDc, redBlueDc},
                        {DecRBHTable, 0, 0, DecRBHTable}};
  std::memset(DecZZCoeff, 0, sizeof(DecZZCoeff));  // the scan decodes into the transform input instead
  jpeg_bayer::BitReader r{data, data + dataBytes, 0, 0, 0};
  const bool luminanceOnly = DecRBHTable == 0;
  const ScanFn scan = avx2 && Avx2Available()
                          ? (luminanceOnly ? ScanMCUsAvx2<true> : ScanMCUsAvx2<false>)
                          : (luminanceOnly ? ScanMCUsBaseline<true> : ScanMCUsBaseline<false>);
  scan(setup, r, bayer, width, height);
  pDecCurrent = const_cast<UCHAR*>(r.cur);
  bd = r.buf;
  DecBitCount = r.count;
  DecTerminateCode = r.term;
  return DecTerminateCode;
}

UCHAR ScanDecodeBayer(UCHAR* data, UCHAR* bayer, ULONG width, ULONG height, ULONG dataBytes) {
  static const bool avx2 = Avx2Available();  // the build of the MCU loop is chosen once
  return jpeg_bayer::ScanDecodeBayerBuild(avx2, data, bayer, width, height, dataBytes);
}

LONG OrvJPEG_Bayer(UCHAR* frame, ULONG width, ULONG height, UCHAR** ppBayer, ULONG frameBytes) {
  if (!ppBayer) return -1;
  const ULONG roundedWidth = (width + 15) & ~15u;
  const ULONG roundedHeight = (height + 15) & ~15u;
  const LONG allocFailed = AllocJPEGWorkBuffer(roundedWidth * roundedHeight);
  if (!*ppBayer) {
    if (allocFailed) return -1;
    *ppBayer = pbJPEGWorkingBuffer;
  }

  JPEG_FRAME_HEADER frameHeader;
  JPEG_SCAN_HEADER scanHeader;
  const ULONG headerBytes = frameBytes < kHeaderLimit ? frameBytes : kHeaderLimit;
  LONG offset = DecodeJPEGHeader(frame, static_cast<LONG>(headerBytes), &frameHeader, &scanHeader);
  if (offset == 0) return BAYER_DECODE_FAILED;
  if (offset == -1) {
    // No SOI: the whole frame is entropy-coded data for the tables in force.
    offset = 0;
    frameHeader.X = static_cast<LONG>(width);
    frameHeader.Y = static_cast<LONG>(height);
  }
  if (static_cast<ULONG>(frameHeader.X) != width) return BAYER_DECODE_FAILED;

  const ULONG dataBytes = static_cast<ULONG>(offset) < frameBytes ? frameBytes - offset : 0;
  if (DecRawTagFound) {
    const ULONG mosaicBytes = width * height;
    ReorderBayer(frame + offset, *ppBayer, mosaicBytes <= dataBytes ? mosaicBytes : dataBytes);
    return mosaicBytes <= dataBytes ? 0 : BAYER_DECODE_FAILED;
  }
  return ScanDecodeBayer(frame + offset, *ppBayer, roundedWidth, roundedHeight, dataBytes)
             ? BAYER_DECODE_FAILED
             : 0;
}
