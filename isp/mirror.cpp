// In-place horizontal mirrors of a mosaic: bytewise (every pixel changes column parity) and by groups of
// four bytes (column parity, and so the Bayer phase, is kept).
#include <cstring>

#include "isp/clr_conv.h"

namespace {

using Word = ULONGLONG;

Word Load(const UCHAR* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

void Store(UCHAR* p, Word w) { std::memcpy(p, &w, sizeof w); }

Word SwapHalves(Word w) { return (w << 32) | (w >> 32); }

Word ReverseByteOrder(Word w) { return __builtin_bswap64(w); }

// While 16 or more bytes remain between the ends, exchanges an 8-byte word from each end, each passed
// through Reorder; leaves left and right at the unexchanged middle.
template <Word (*Reorder)(Word)>
void ExchangeWordsFromBothEnds(UCHAR*& left, UCHAR*& right) {
  while (right - left >= 16) {
    right -= 8;
    const Word l = Load(left), r = Load(right);
    Store(left, Reorder(r));
    Store(right, Reorder(l));
    left += 8;
  }
}

// Reverses a row: whole words from both ends, then the middle (under 16 bytes) byte by byte.
void ReverseBytes(UCHAR* row, ULONG n) {
  UCHAR* left = row;
  UCHAR* right = row + n;
  ExchangeWordsFromBothEnds<ReverseByteOrder>(left, right);
  while (right - left >= 2) {
    --right;
    const UCHAR t = *left;
    *left = *right;
    *right = t;
    ++left;
  }
}

// Reverses the order of a row's four-byte groups: two groups from each end per step while four or more
// remain, then single groups.
void ReverseQuads(UCHAR* row, ULONG groups) {
  UCHAR* left = row;
  UCHAR* right = row + 4 * static_cast<SIZE_T>(groups);
  ExchangeWordsFromBothEnds<SwapHalves>(left, right);
  while (right - left >= 8) {
    right -= 4;
    UCHAR group[4];
    std::memcpy(group, left, 4);
    std::memcpy(left, right, 4);
    std::memcpy(right, group, 4);
    left += 4;
  }
}

}  // namespace

void MirrorRowBytes(UCHAR* buffer, ULONG rowBytes, ULONG rows) {
  for (ULONG r = 0; r < rows; ++r) ReverseBytes(buffer + static_cast<SIZE_T>(r) * rowBytes, rowBytes);
}

void MirrorRowQuads(UCHAR* buffer, ULONG rowBytes, ULONG rows) {
  const ULONG groups = rowBytes / 4;
  const SIZE_T stride = 4 * static_cast<SIZE_T>(groups);
  for (ULONG r = 0; r < rows; ++r) ReverseQuads(buffer + r * stride, groups);
}
