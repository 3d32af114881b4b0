// QXLite decoder: one DPCM code per mosaic pixel in raster order, without framing.
#include <algorithm>
#include <climits>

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

// Codes decoded per fast stretch (a stack array's worth), and the marks a salvaging rerun may leave.
constexpr ULONG kStretchCodes = 4096;
constexpr ULONG kStretchMarks = kStretchCodes / 2 + 16;

// Adds `count` differences to the rows from code `first` on (counted from the top-left pixel of `out`):
// the two site predictors carry on from the row's last pixels, or start from 0 at its first.
void ApplyCodes(const UCHAR* diffs, ULONGLONG first, ULONG count, UCHAR* out, ULONG columns) {
  UCHAR* row = out + first / columns * columns;
  ULONG x = static_cast<ULONG>(first % columns);
  while (count != 0) {
    UCHAR pred[2] = {0, 0};
    if (x != 0) {
      pred[0] = row[x - 2];
      pred[1] = row[x - 1];
    }
    const ULONG n = std::min(count, columns - x);
    tessel::ApplyPairs(diffs, n & ~1u, row + x, pred);
    if (n & 1) row[x + n - 1] = static_cast<UCHAR>(pred[0] + diffs[n - 1]);
    diffs += n;
    count -= n;
    row += columns;
    x = 0;
  }
}

// After a stretch failed on a code the fast reader does not take: decodes it again from bit `pos`,
// recording where it stands, and returns how many codes before that code it keeps, up to an even column
// (`done` codes precede the stretch in its rows); sets `pos` after them. Apart so that the marks take
// stack space only here.
__attribute__((noinline)) ULONG DecodeUpToFailure(const UCHAR* frame, const tessel::FastTables& tables,
                                                  UCHAR* diffs, ULONG count, ULONGLONG done, ULONG columns,
                                                  LONGLONG& pos) {
  tessel::FastCodeReader again(frame, pos);
  tessel::FastMark marks[kStretchMarks];
  ULONG marked = 0;
  tessel::DecodeCodesMarked(again, tables, diffs, count, LLONG_MAX, marks, marked);
  ULONG j = marked - 1;
  while (j > 0 && (done + marks[j].codes) % columns & 1) --j;
  pos = marks[j].bitPos;
  return marks[j].codes;
}

// Decodes rows from the start of row `y` on with the fast reader while every byte it and the exact reader
// may load lies below the guard, stopping only at an even column (or a row's end); hands the position back
// to the exact reader. Returns the codes done.
ULONGLONG FastRows(QXLiteInput& input, const UCHAR* frame, UCHAR* out, ULONG columns, ULONG rows, ULONG y) {
  if (!input.in.FastReady()) return 0;
  const tessel::FastTables& tables = tessel::CurrentFastTables();
  UCHAR* const start = out + static_cast<ULONGLONG>(y) * columns;
  const ULONGLONG total = static_cast<ULONGLONG>(rows - y) * columns;
  LONGLONG pos = input.in.BitPosition();
  UCHAR diffs[kStretchCodes];
  ULONGLONG done = 0;
  for (;;) {
    // Codes whose reads stay below the guard: FastReadEnd(pos, count) <= guard.
    const LONGLONG readable = 8 * (input.guard - 16) - pos;
    if (readable < 2 * tessel::kMaxFastCodeBits) break;
    ULONG count = static_cast<ULONG>(std::min<ULONGLONG>(
        {kStretchCodes, total - done, static_cast<ULONGLONG>(readable / tessel::kMaxFastCodeBits)}));
    if ((done + count) % columns & 1) --count;
    if (count == 0) break;
    tessel::FastCodeReader reader(frame, pos);
    if (!tessel::DecodeCodes(reader, tables, diffs, count)) {
      const ULONG kept = DecodeUpToFailure(frame, tables, diffs, count, done, columns, pos);
      ApplyCodes(diffs, done, kept, start, columns);
      done += kept;
      break;
    }
    pos = reader.BitPosition();
    ApplyCodes(diffs, done, count, start, columns);
    done += count;
  }
  if (done != 0) {
    input.in.SyncTo(pos);
    input.loaded = input.in.Loaded();
  }
  return done;
}

// Decodes `rows` x `columns` codes into `out`. Predictor 0 serves even rows at even columns, 1 the two green
// sites, 2 odd rows at odd columns; all restart from 0 on every row, so a row needs only its two. A code is
// stored only after the bytes it needs were loaded within the input limit.
LONG DecodePixels(QXLiteInput& input, const UCHAR* frame, UCHAR* out, ULONG columns, ULONG rows) {
  if (columns == 0) return 0;
  LONG* const* tables = tessel::CodeTables();
  for (ULONG y = 0; y < rows; ++y) {
    const ULONGLONG done = FastRows(input, frame, out, columns, rows, y);
    y += static_cast<ULONG>(done / columns);
    if (y == rows) break;
    UCHAR* row = out + static_cast<ULONGLONG>(y) * columns;
    ULONG x = static_cast<ULONG>(done % columns);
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
