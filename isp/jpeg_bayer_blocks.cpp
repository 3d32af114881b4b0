// JPEG-Bayer block reconstruction: the frame entry, the scan decoder (DC prediction per mosaic phase,
// dequantisation, fixed-point inverse transform, placement into the mosaic), the raw-tagged copy and
// the work buffer.
#include <cstring>

#include "isp/clr_conv.h"
#include "isp/jpeg_bayer_bits.h"
#include "isp/jpeg_bayer_idct.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/trace.h"

namespace {

using jpeg_bayer::V8;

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
void PutMCU(UCHAR* dst, const SHORT (*blocks)[64], ULONG width) {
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
void IdctPasses(const SHORT* in, SHORT* samples) {
  V8 m[8];
  for (int r = 0; r < 8; ++r) m[r] = jpeg_bayer::Load(in + 8 * r);
  jpeg_bayer::Idct8(m);
  for (int r = 0; r < 8; ++r) m[r] = jpeg_bayer::Shr<1>(m[r]);
  jpeg_bayer::Transpose(m);
  jpeg_bayer::Idct8(m);
  for (int r = 0; r < 8; ++r) jpeg_bayer::Store(samples + 8 * r, jpeg_bayer::Shr<4>(m[r]));
}

// Dequantises, transforms and clears the coefficients 0..last of `zz` (the rest are zero), giving the
// same samples as DeQuant followed by Idct. Only the non-zero coefficients are visited; a DC-only block
// reduces to one value.
inline void Reconstruct(LONG* zz, const LONG* table, LONG last, SHORT* samples) {
  if (last == 1 && zz[1] == 0) {
    const LONG v = DcOnlySample(static_cast<LONG>(static_cast<ULONG>(zz[0]) * static_cast<ULONG>(table[0])));
    for (int i = 0; i < 64; ++i) samples[i] = static_cast<SHORT>(v);
    return;
  }
  alignas(16) SHORT in[64] = {};
  for (LONG k = 0; k <= last; ++k) {
    if (zz[k] == 0) continue;
    const int pos = kPrescaleStep.position[k];
    in[pos] = Prescale(static_cast<LONG>(static_cast<ULONG>(zz[k]) * static_cast<ULONG>(table[k])), pos);
    zz[k] = 0;
  }
  IdctPasses(in, samples);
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

UCHAR ScanDecodeBayer(UCHAR* data, UCHAR* bayer, ULONG width, ULONG height, ULONG dataBytes) {
  ResetBitReader(data, dataBytes);
  DecRBQTable = FrmHdr.Comp[0].Tq;
  if (DecRBQTable != 0 && DecRBQTable != 1) {
    DecTerminateCode = jpeg_bayer::kDecodeError;  // only two quantisation tables exist
    return DecTerminateCode;
  }
  // Phase blocks in coding order (0,0), (0,1), (1,0), (1,1): red/blue, green, green, red/blue.
  const LONG* qtables[4] = {DecQTable[DecRBQTable], DecQTable[0], DecQTable[0], DecQTable[DecRBQTable]};
  const LONG htables[4] = {DecRBHTable, 0, 0, DecRBHTable};
  LONG pred[4] = {0, 0, 0, 0};
  alignas(16) SHORT samples[4][64];
  std::memset(DecZZCoeff, 0, sizeof(DecZZCoeff));  // kept zero between blocks by Reconstruct
  jpeg_bayer::BitReader r{data, data + dataBytes, 0, 0, 0};

  for (ULONG my = 0; my < height / 16; ++my) {
    for (ULONG mx = 0; mx < width / 16; ++mx) {
      UCHAR* mcu = bayer + 16 * my * width + 16 * mx;
      for (int b = 0; b < 4; ++b) {
        const LONG diff = jpeg_bayer::DecodeDC(r, htables[b]);
        LONG last = 0;
        if (!r.term) {
          pred[b] = static_cast<LONG>(static_cast<ULONG>(pred[b]) + static_cast<ULONG>(diff));
          DecZZCoeff[0] = pred[b];
          last = jpeg_bayer::DecodeAC<true>(r, DecZZCoeff, htables[b]);
        }
        if (r.term) {
          // Keep the blocks of this MCU decoded before the stop.
          for (int done = 0; done < b; ++done)
            PutBlock(mcu + (done >> 1) * width + (done & 1), samples[done], width);
          pDecCurrent = const_cast<UCHAR*>(r.cur);
          bd = r.buf;
          DecBitCount = r.count;
          DecTerminateCode = r.term;
          return DecTerminateCode;
        }
        Reconstruct(DecZZCoeff, qtables[b], last, samples[b]);
      }
      PutMCU(mcu, samples, width);
    }
  }
  std::memcpy(DecData, samples[3], sizeof(DecData));
  pDecCurrent = const_cast<UCHAR*>(r.cur);
  bd = r.buf;
  DecBitCount = r.count;
  DecTerminateCode = r.term;
  return DecTerminateCode;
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
  return ScanDecodeBayer(frame + offset, *ppBayer, roundedWidth, roundedHeight, dataBytes) ? BAYER_DECODE_FAILED : 0;
}
