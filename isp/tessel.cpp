// Tessel decoder: segments of DPCM codes, three per 2 x 2 cell, into a Bayer mosaic.
#include <algorithm>

#include "isp/clr_conv.h"
#include "isp/tessel_apply.h"
#include "isp/tessel_bits.h"
#include "isp/tessel_fast.h"

namespace {

constexpr LONG kNoBuffer = -1;
constexpr ULONG kMaxSegmentBits = 8192;
constexpr int kMaxFillersInARow = 2;

// The cell grid of a frame and where its pixels go.
struct CellGrid {
  ULONG perRow;        // cells per row of cells
  ULONGLONG count;     // cells in the frame
  ULONGLONG stride;    // mosaic row stride: two bytes per cell of a row
  ULONGLONG outBytes;  // bytes the cells may occupy: four per cell
};

CellGrid GridFor(LONG ratio, ULONG width, ULONG height) {
  const bool half = (ratio & 0x80) != 0;
  CellGrid g{};
  g.perRow = half ? width / 4 : width / 2;
  g.count = static_cast<ULONGLONG>(width) * height / (half ? 16 : 4);
  g.stride = 2ull * g.perRow;
  g.outBytes = 4ull * g.count;
  return g;
}

// Cells from `first` on whose four pixels CellMayStart accepts: the cell offsets only grow, so they are
// the cells below the first one it refuses.
ULONGLONG CellsWithRoom(const CellGrid& g, ULONGLONG first) {
  auto fits = [&g](ULONGLONG cell) {
    const ULONGLONG pos = (cell / g.perRow) * 2 * g.stride + 2 * (cell % g.perRow);
    return g.outBytes >= 4 && pos <= g.outBytes - 4 && pos + g.stride + 1 < g.outBytes;
  };
  if (g.perRow == 0) return 0;
  ULONGLONG lo = first, hi = g.count;  // cells below lo fit; the answer lies in [lo, hi]
  while (lo < hi) {
    const ULONGLONG mid = lo + (hi - lo + 1) / 2;
    if (fits(mid - 1))
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo - first;
}

// State of one frame's decode.
struct TesselDecode {
  TesselDecode(const UCHAR* f, ULONG bytes, UCHAR* o, const CellGrid& g, LONGLONG limit)
      : frame(f), frameBytes(f != nullptr ? bytes : 0), in(f, bytes), out(o), grid(g), inputLimit(limit) {}

  const UCHAR* frame;
  LONGLONG frameBytes;
  tessel::BitReader in;
  LONG* const* tables = tessel::CodeTables();
  UCHAR* out;
  CellGrid grid;
  ULONGLONG roomEnd = CellsWithRoom(grid, 0);  // the cells CellMayStart lets start, counted from the first
  LONGLONG inputLimit;  // last offset a cell may start reading from, and a segment may start at
  ULONGLONG cellsDone = 0;
  ULONGLONG outPos = 0;  // offset of the current cell's top-left pixel
  ULONG column = 0;      // cell column within the row
  ULONG predA = 0, predB = 0, predC = 0;

  // A cell may start only when its four pixels lie inside the output and its input has not run ahead.
  bool CellMayStart() const {
    if (grid.outBytes < 4 || outPos > grid.outBytes - 4) return false;
    if (outPos + grid.stride + 1 >= grid.outBytes) return false;
    return in.LastLoaded() <= inputLimit;
  }

  // Decodes one code and adds it to `pred`; false on an invalid code or one reaching beyond the frame.
  bool Sample(ULONG& pred, ULONG& consumed) {
    ULONG diff;
    int length;
    if (!in.Decode(tables, diff, length)) return false;
    if (in.PastEnd()) return false;
    consumed += static_cast<ULONG>(length);
    pred += diff;
    return true;
  }

  // One cell: A to the top-left pixel, B to the top-right and bottom-left ones, C to the bottom-right one.
  // A pixel is written as soon as its code is read, so a failing code leaves the earlier ones in place.
  bool Cell(ULONG& consumed) {
    UCHAR* top = out + outPos;
    UCHAR* bottom = top + grid.stride;
    ULONG diffA, diffB;
    int length;
    if (in.DecodePair(frameBytes, tables, diffA, diffB, length)) {
      consumed += static_cast<ULONG>(length);
      predA += diffA;
      predB += diffB;
      top[0] = static_cast<UCHAR>(predA);
    } else {
      if (!Sample(predA, consumed)) return false;
      top[0] = static_cast<UCHAR>(predA);
      if (!Sample(predB, consumed)) return false;
    }
    top[1] = static_cast<UCHAR>(predB);
    bottom[0] = static_cast<UCHAR>(predB);
    if (!Sample(predC, consumed)) return false;
    bottom[1] = static_cast<UCHAR>(predC);
    NextCell();
    return true;
  }

  // `cells` cells from their differences, three per cell, all known to fit the output: runs within rows of
  // cells, the predictors restarting at each new row.
  void FastCells(const UCHAR* diffs, ULONG cells) {
    while (cells != 0) {
      const ULONG run = std::min(cells, grid.perRow - column);
      UCHAR pred[3] = {static_cast<UCHAR>(predA), static_cast<UCHAR>(predB), static_cast<UCHAR>(predC)};
      UCHAR* top = out + outPos;
      tessel::ApplyCells(diffs, run, top, top + grid.stride, pred);
      predA = pred[0];
      predB = pred[1];
      predC = pred[2];
      diffs += 3 * run;
      cells -= run;
      cellsDone += run;
      outPos += 2ull * run;
      column += run;
      if (column == grid.perRow) {
        column = 0;
        outPos += grid.stride;
        predA = predB = predC = 0;
      }
    }
  }

  void NextCell() {
    ++cellsDone;
    outPos += 2;
    if (++column == grid.perRow) {
      column = 0;
      outPos += grid.stride;  // skip the cell row's second mosaic row
      predA = predB = predC = 0;
    }
  }
};

// Cells per fast stretch (three codes each), and the marks a stretch may leave.
constexpr ULONG kStretchCells = 256;
constexpr ULONG kStretchMarks = 3 * kStretchCells / 2 + 16;
constexpr ULONG kMaxFastCellBits = 3 * tessel::kMaxFastCodeBits;

// The last mark at a cell boundary at or before `stop`: the cells before it all start below `stop`. The
// first mark (the stretch's start, below `stop`) always qualifies.
const tessel::FastMark& CellMark(const tessel::FastMark* marks, ULONG marked, LONGLONG stop) {
  ULONG j = marked - 1;
  while (j > 0 && (marks[j].codes % 3 != 0 || marks[j].bitPos > stop)) --j;
  return marks[j];
}

// Decodes the cells of the segment whose payload starts at byte `payload` with the fast reader, in
// stretches, as long as nothing it reads reaches past the frame and the payload lies below the input
// limit; only cells that start within the payload are kept. Hands the position back to the exact reader,
// which finishes the segment (its last cell or two, a category-8 code, or all of it where the fast reader
// may not go). Returns the bits consumed.
ULONG FastCells(TesselDecode& d, LONGLONG payload, ULONG payloadBits) {
  const LONGLONG start = 8 * payload, stop = start + payloadBits;
  // The exact reader checks the input limit before each cell; a cell starts below the payload's end.
  if ((stop + 32) / 8 - 1 > d.inputLimit) return 0;
  // A marked stretch reads below FastReadEnd(stop, 2) at most: it stops within two lookups of `stop`.
  // Short of that, each stretch is held to what its codes may read.
  const bool payloadInFrame = tessel::FastReadEnd(stop, 2) <= d.frameBytes;
  const tessel::FastTables& tables = tessel::CurrentFastTables();
  ULONGLONG room = d.roomEnd > d.cellsDone ? d.roomEnd - d.cellsDone : 0;
  LONGLONG pos = start;
  UCHAR diffs[3 * kStretchCells];
  tessel::FastMark marks[kStretchMarks];
  while (pos < stop) {
    ULONGLONG cells = std::min<ULONGLONG>(kStretchCells, room);
    if (!payloadInFrame) {
      const LONGLONG readable = 8 * (d.frameBytes - 16) - pos;  // bits the codes may span
      cells =
          readable > 0 ? std::min<ULONGLONG>(cells, static_cast<ULONGLONG>(readable) / kMaxFastCellBits) : 0;
    }
    if (cells == 0) break;
    tessel::FastCodeReader reader(d.frame, pos);
    ULONG marked = 0;
    const bool ok =
        tessel::DecodeCodesMarked(reader, tables, diffs, static_cast<ULONG>(3 * cells), stop, marks, marked);
    const tessel::FastMark& end = marks[marked - 1];
    if (ok && end.codes == 3 * cells && end.bitPos <= stop) {
      d.FastCells(diffs, static_cast<ULONG>(cells));
      room -= cells;
      pos = end.bitPos;
      continue;
    }
    const tessel::FastMark& cut = CellMark(marks, marked, stop);
    d.FastCells(diffs, cut.codes / 3);
    pos = cut.bitPos;
    break;
  }
  if (pos != start) d.in.SyncTo(pos);
  return static_cast<ULONG>(pos - start);
}

enum class SegmentEnd { kMore, kFrameDone, kFailed };

// Decodes the payload of one segment starting at `start`; sets `next` to the following segment's offset.
SegmentEnd DecodeSegment(TesselDecode& d, LONGLONG start, ULONG payloadBits, LONGLONG& next) {
  d.in.Start(start + 4);
  ULONG consumed = FastCells(d, start + 4, payloadBits);
  while (consumed < payloadBits) {
    if (d.cellsDone == d.grid.count) return SegmentEnd::kFrameDone;
    if (!d.CellMayStart()) return SegmentEnd::kFailed;
    if (!d.Cell(consumed)) return SegmentEnd::kFailed;
  }
  next = start + 4 + (consumed + 7) / 8;
  if (next & 1) ++next;
  return next > d.inputLimit ? SegmentEnd::kFailed : SegmentEnd::kMore;
}

// The segment loop: headers, fillers, payloads, until the last segment or the last cell.
LONG DecodeSegments(TesselDecode& d) {
  LONGLONG pos = 0;
  int fillers = 0;
  for (;;) {
    // A header must lie wholly inside the frame.
    if (pos + 4 > d.frameBytes) return BAYER_DECODE_FAILED;
    const UCHAR* h = d.frame + pos;
    const ULONG head = (static_cast<ULONG>(h[0]) << 8) | h[1];
    const ULONG payloadBits = (static_cast<ULONG>(h[2]) << 8) | h[3];
    LONGLONG next = pos + 4;
    if ((head & 0x3FFF) == 0 && payloadBits == 0) {
      if (++fillers > kMaxFillersInARow) return BAYER_DECODE_FAILED;
    } else {
      if (pos + 4 > d.inputLimit || payloadBits > kMaxSegmentBits) return BAYER_DECODE_FAILED;
      fillers = 0;
      switch (DecodeSegment(d, pos, payloadBits, next)) {
        case SegmentEnd::kFrameDone:
          return 0;
        case SegmentEnd::kFailed:
          return BAYER_DECODE_FAILED;
        case SegmentEnd::kMore:
          break;
      }
    }
    if ((head & 0xC000) == 0x4000) return 0;  // last segment of the frame
    pos = next;
  }
}

}  // namespace

LONG Tessel_Bayer(UCHAR* frame, LONG ratio, ULONG width, ULONG height, UCHAR** ppBayer, ULONG* pLength,
                  ULONG frameBytes) {
  const LONG step = ratio & 0x7F;
  const CellGrid grid = GridFor(ratio, width, height);
  ULONG inputBytes = 0;
  if (pLength != nullptr) {
    inputBytes = *pLength;
    *pLength = 0;
  }
  // A frame this large cannot exist; its buffer size would not fit the 32-bit size field.
  if (grid.outBytes > 0xFFFFFFFFull) return BAYER_DECODE_FAILED;
  if (inputBytes == 0) inputBytes = static_cast<ULONG>(3 * grid.count);

  AllocTesselWorkBuffer(static_cast<ULONG>(grid.count), step);
  UCHAR* out = (ppBayer != nullptr && *ppBayer != nullptr) ? *ppBayer : pbTSWorkingBuffer;
  if (out == nullptr) return kNoBuffer;  // the allocation failed and the caller brought no buffer
  if (ppBayer != nullptr) *ppBayer = out;

  TesselDecode d(frame, frameBytes, out, grid, static_cast<LONGLONG>(inputBytes) - 4);
  const LONG result = DecodeSegments(d);
  if (pLength != nullptr) *pLength = static_cast<ULONG>(d.cellsDone);
  return result;
}
