// The Tessel and QXLite decoders as they were before the fast code reader: one code at a time (two where
// both are short) on the exact 32-bit reader. Test-only reference for the decoders' bit-exactness.
#pragma once

#include <algorithm>

#include "isp/clr_conv.h"
#include "isp/tessel_bits.h"

namespace old_tessel {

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

inline CellGrid GridFor(LONG ratio, ULONG width, ULONG height) {
  const bool half = (ratio & 0x80) != 0;
  CellGrid g{};
  g.perRow = half ? width / 4 : width / 2;
  g.count = static_cast<ULONGLONG>(width) * height / (half ? 16 : 4);
  g.stride = 2ull * g.perRow;
  g.outBytes = 4ull * g.count;
  return g;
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
    ++cellsDone;
    outPos += 2;
    if (++column == grid.perRow) {
      column = 0;
      outPos += grid.stride;  // skip the cell row's second mosaic row
      predA = predB = predC = 0;
    }
    return true;
  }
};

enum class SegmentEnd { kMore, kFrameDone, kFailed };

// Decodes the payload of one segment starting at `start`; sets `next` to the following segment's offset.
inline SegmentEnd DecodeSegment(TesselDecode& d, LONGLONG start, ULONG payloadBits, LONGLONG& next) {
  d.in.Start(start + 4);
  ULONG consumed = 0;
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
inline LONG DecodeSegments(TesselDecode& d) {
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

}  // namespace old_tessel

inline LONG ReferenceTessel_Bayer(UCHAR* frame, LONG ratio, ULONG width, ULONG height, UCHAR** ppBayer,
                                  ULONG* pLength, ULONG frameBytes) {
  const LONG step = ratio & 0x7F;
  const old_tessel::CellGrid grid = old_tessel::GridFor(ratio, width, height);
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
  if (out == nullptr) return old_tessel::kNoBuffer;  // the allocation failed and the caller brought no buffer
  if (ppBayer != nullptr) *ppBayer = out;

  old_tessel::TesselDecode d(frame, frameBytes, out, grid, static_cast<LONGLONG>(inputBytes) - 4);
  const LONG result = old_tessel::DecodeSegments(d);
  if (pLength != nullptr) *pLength = static_cast<ULONG>(d.cellsDone);
  return result;
}

namespace old_qxlite {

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

// Decodes `rows` x `columns` codes into `out`. Predictor 0 serves even rows at even columns, 1 the two green
// sites, 2 odd rows at odd columns; all restart from 0 on every row, so a row needs only its two. A code is
// stored only after the bytes it needs were loaded within the input limit.
inline LONG DecodePixels(QXLiteInput& input, UCHAR* out, ULONG columns, ULONG rows) {
  LONG* const* tables = tessel::CodeTables();
  for (ULONG y = 0; y < rows; ++y) {
    ULONG first = 0, second = 0;
    UCHAR* row = out + static_cast<ULONGLONG>(y) * columns;
    ULONG x = 0;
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

}  // namespace old_qxlite

inline LONG ReferenceQXLite_Bayer(UCHAR* frame, LONG ratio, ULONG width, ULONG height, UCHAR** ppBayer,
                                  ULONG* pLength, ULONG frameBytes) {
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
  if (out == nullptr) return old_qxlite::kNoBuffer;  // the allocation failed and the caller brought no buffer
  if (ppBayer != nullptr) *ppBayer = out;

  old_qxlite::QXLiteInput input{tessel::BitReader(frame, frameBytes), inputLimit, 0, 0};
  input.in.Start(0);
  input.guard = std::min<LONGLONG>(inputLimit, input.in.FrameBytes());
  input.loaded = input.in.Loaded();
  return old_qxlite::DecodePixels(input, out, width, height);
}
