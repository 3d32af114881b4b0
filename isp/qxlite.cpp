// QXLite decoder: one DPCM code per mosaic pixel in raster order, without framing.
#include "isp/clr_conv.h"
#include "isp/tessel_bits.h"

namespace {

constexpr LONG kDecodeFailed = 5;
constexpr LONG kNoBuffer = -1;

// Decodes `rows` x `columns` codes into `out`. Predictor 0 serves even rows at even columns, 1 the two green
// sites, 2 odd rows at odd columns; all restart from 0 on every row. A code is stored only after the bytes
// it needs were loaded within the input limit.
LONG DecodePixels(tessel::BitReader& in, LONGLONG inputLimit, UCHAR* out, ULONG columns, ULONG rows) {
  LONG* const* tables = tessel::CodeTables();
  for (ULONG y = 0; y < rows; ++y) {
    ULONG pred[3] = {0, 0, 0};
    ULONG* const even = &pred[(y & 1) ? 1 : 0];
    ULONG* const odd = &pred[(y & 1) ? 2 : 1];
    UCHAR* row = out + static_cast<ULONGLONG>(y) * columns;
    for (ULONG x = 0; x < columns; ++x) {
      ULONG diff;
      int length;
      const LONGLONG loadedBefore = in.next;
      if (!in.Decode(tables, diff, length)) return kDecodeFailed;
      if (in.next != loadedBefore && in.next > inputLimit) return kDecodeFailed;
      if (in.PastEnd()) return kDecodeFailed;
      ULONG& p = (x & 1) ? *odd : *even;
      p += diff;
      row[x] = static_cast<UCHAR>(p);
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
  if (4 * pixels > 0xFFFFFFFFull) return kDecodeFailed;
  const LONGLONG inputLimit = inputBytes != 0 ? inputBytes : static_cast<LONGLONG>(3 * pixels);

  AllocTesselWorkBuffer(static_cast<ULONG>(pixels), step);
  UCHAR* out = (ppBayer != nullptr && *ppBayer != nullptr) ? *ppBayer : pbTSWorkingBuffer;
  if (out == nullptr) return kNoBuffer;  // the allocation failed and the caller brought no buffer
  if (ppBayer != nullptr) *ppBayer = out;

  tessel::BitReader in{};
  in.frame = frame;
  in.end = frame != nullptr ? frameBytes : 0;
  in.Start(0);
  return DecodePixels(in, inputLimit, out, width, height);
}
