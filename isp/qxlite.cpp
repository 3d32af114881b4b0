// QXLite decoder: one DPCM code per mosaic pixel in raster order, without framing.
#include <algorithm>

#include "isp/clr_conv.h"
#include "isp/tessel_apply.h"
#include "isp/tessel_bits.h"
#include "isp/tessel_fast.h"

namespace {

constexpr LONG kNoBuffer = -1;

// Checks after each code: a refill that loaded a byte at or beyond the input limit, or a code whose bits
// reach beyond the frame, fails. Both can happen only once the loaded bytes pass `guard`.
struct QXLiteInput {
  tessel::BitReader in;
  LONGLONG inputLimit;
  LONGLONG guard;
  LONGLONG loaded;

  bool Code(LONG* const* tables, ULONG& diff) {
    int length;
    if (!in.Decode(tables, diff, length)) return false;
    const LONGLONG now = in.Loaded();
    if (now > guard) [[unlikely]] {
      if (now > inputLimit && now != loaded) return false;
      if (in.PastEnd()) return false;
    }
    loaded = now;
    return true;
  }
};

// Codes decoded per fast stretch: a stack array's worth, even so that a stretch ends where the pair loop
// below starts.
constexpr ULONG kStretchCodes = 1024;

// Decodes the start of a row with the fast reader while every byte it and the exact reader may load lies
// below the guard; hands the position back to the exact reader. Returns the columns done (even).
ULONG FastRowStart(QXLiteInput& input, const UCHAR* frame, UCHAR* row, ULONG columns) {
  if (!input.in.FastReady()) return 0;
  const tessel::FastTables& tables = tessel::CurrentFastTables();
  LONGLONG pos = input.in.BitPosition();
  UCHAR diffs[kStretchCodes];
  UCHAR pred[2] = {0, 0};
  ULONG x = 0;
  for (;;) {
    // Codes whose reads stay below the guard: FastReadEnd(pos, count) <= guard.
    const LONGLONG readable = 8 * (input.guard - 16) - pos;
    if (readable < 2 * tessel::kMaxFastCodeBits) break;
    const ULONG count = static_cast<ULONG>(
        std::min<LONGLONG>({kStretchCodes, columns - x, readable / tessel::kMaxFastCodeBits}) & ~1ll);
    if (count == 0) break;
    tessel::FastCodeReader reader(frame, pos);
    if (!tessel::DecodeCodes(reader, tables, diffs, count)) break;
    pos = reader.BitPosition();
    tessel::ApplyPairs(diffs, count, row + x, pred);
    x += count;
  }
  if (x != 0) {
    input.in.SyncTo(pos);
    input.loaded = input.in.Loaded();
  }
  return x;
}

// Decodes `rows` x `columns` codes into `out`. Predictor 0 serves even rows at even columns, 1 the two green
// sites, 2 odd rows at odd columns; all restart from 0 on every row, so a row needs only its two. A code is
// stored only after the bytes it needs were loaded within the input limit.
LONG DecodePixels(QXLiteInput& input, const UCHAR* frame, UCHAR* out, ULONG columns, ULONG rows) {
  LONG* const* tables = tessel::CodeTables();
  for (ULONG y = 0; y < rows; ++y) {
    UCHAR* row = out + static_cast<ULONGLONG>(y) * columns;
    ULONG x = FastRowStart(input, frame, row, columns);
    // The predictors carry on from the last pixels of their sites (only their low 8 bits count).
    ULONG first = x != 0 ? row[x - 2] : 0, second = x != 0 ? row[x - 1] : 0;
    ULONG diff;
    for (; x + 1 < columns; x += 2) {
      ULONG diff2;
      int length;
      if (input.in.DecodePair(input.guard, tables, diff, diff2, length)) {
        first += diff;
        second += diff2;
        row[x] = static_cast<UCHAR>(first);
        row[x + 1] = static_cast<UCHAR>(second);
        input.loaded = input.in.Loaded();
        continue;
      }
      if (!input.Code(tables, diff)) return BAYER_DECODE_FAILED;
      first += diff;
      row[x] = static_cast<UCHAR>(first);
      if (!input.Code(tables, diff)) return BAYER_DECODE_FAILED;
      second += diff;
      row[x + 1] = static_cast<UCHAR>(second);
    }
    if (x < columns) {
      if (!input.Code(tables, diff)) return BAYER_DECODE_FAILED;
      first += diff;
      row[x] = static_cast<UCHAR>(first);
    }
  }
  return 0;
}

}  // namespace

LONG QXLite_Bayer(UCHAR* frame, LONG ratio, ULONG width, ULONG height, UCHAR** ppBayer, ULONG* pLength,
                  ULONG frameBytes) {
  const LONG step = ratio & 0x7F;
  if (ratio & 0x80) {
    width /= 2;
    height /= 2;
  }
  const ULONGLONG pixels = static_cast<ULONGLONG>(width) * height;
  ULONG inputBytes = 0;
  if (pLength != nullptr) {
    inputBytes = *pLength;
    *pLength = 0;
  }
  // A frame this large cannot exist; its buffer size would not fit the 32-bit size field.
  if (4 * pixels > 0xFFFFFFFFull) return BAYER_DECODE_FAILED;
  const LONGLONG inputLimit = inputBytes != 0 ? inputBytes : static_cast<LONGLONG>(3 * pixels);

  AllocTesselWorkBuffer(static_cast<ULONG>(pixels), step);
  UCHAR* out = (ppBayer != nullptr && *ppBayer != nullptr) ? *ppBayer : pbTSWorkingBuffer;
  if (out == nullptr) return kNoBuffer;  // the allocation failed and the caller brought no buffer
  if (ppBayer != nullptr) *ppBayer = out;

  QXLiteInput input{tessel::BitReader(frame, frameBytes), inputLimit, 0, 0};
  input.in.Start(0);
  input.guard = std::min<LONGLONG>(inputLimit, input.in.FrameBytes());
  input.loaded = input.in.Loaded();
  return DecodePixels(input, frame, out, width, height);
}
