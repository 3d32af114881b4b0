// Difference codes of the Tessel and QXLite decoders and the bit reader both take them from.
// Internal to the decoder module.
#pragma once

#include <array>
#include <bit>

#include "isp/clr_conv.h"

namespace tessel {

// A code is k one-bits, a zero bit and k extra bits v (k = 0..8); it stands for tsTable_k[v], or 0 for k = 0.
// Nine leading one-bits are invalid.
constexpr int kMaxCategory = 8;

// The tables by category; category 0 is the single zero difference.
LONG* const* CodeTables();

// The first two codes of every 12-bit pattern, when both end within it (`first` > 8 when they do not).
struct CodePair {
  UCHAR first, firstBits, second, secondBits;  // categories and extra bits
};
constexpr int kPairBits = 12;

constexpr std::array<CodePair, 1u << kPairBits> MakePairTable() {
  std::array<CodePair, 1u << kPairBits> table{};
  for (ULONG pattern = 0; pattern < table.size(); ++pattern) {
    CodePair pair{0xFF, 0, 0, 0};
    int at = 0;  // bits of the pattern used so far
    UCHAR categories[2] = {}, extras[2] = {};
    bool fits = true;
    for (int code = 0; code < 2 && fits; ++code) {
      int k = 0;
      while (at + k < kPairBits && ((pattern >> (kPairBits - 1 - at - k)) & 1)) ++k;
      const int n = 2 * k + 1;
      if (k > kMaxCategory || at + n > kPairBits) {
        fits = false;
        break;
      }
      categories[code] = static_cast<UCHAR>(k);
      extras[code] = static_cast<UCHAR>((pattern >> (kPairBits - at - n)) & ((1u << k) - 1));
      at += n;
    }
    if (fits) pair = CodePair{categories[0], extras[0], categories[1], extras[1]};
    table[pattern] = pair;
  }
  return table;
}

inline constexpr std::array<CodePair, 1u << kPairBits> kCodePairs = MakePairTable();

// The decoders read codes from a 32-bit buffer whose top holds the next bits and whose `empty` low bits are
// free. After a code of n bits the buffer is shifted by n and topped up with at most two bytes, placed just
// below the bits it still holds: two when 16 or more bits are empty, one when 8 to 15 are. Fewer than 8 bits
// are empty after a top-up unless category-8 codes (17 bits each) come in a run, which drains the buffer by
// one bit per code; a code longer than what is left reads its missing low bits as zero while the top bits of
// the bytes loaded after it fall off the buffer, which keeps the reader on the stream's bit positions.
// Bytes at or beyond the end of the frame load as zero and are never touched.
class BitReader {
 public:
  BitReader(const UCHAR* frame, ULONG frameBytes) : frame_(frame), end_(frame != nullptr ? frameBytes : 0) {}

  // Begins afresh at byte `offset`: loads four bytes, most significant first.
  void Start(LONGLONG offset) {
    next_ = offset;
    ULONG b = 0;
    for (int i = 0; i < 4; ++i) b = (b << 8) | Byte(next_ + i);
    next_ += 4;
    bits_ = b;
    empty_ = 0;
  }

  // Decodes one code into `diff` (as an unsigned 32-bit addend) and its bit count; false for nine leading
  // one-bits, which consume nothing.
  bool Decode(LONG* const* tables, ULONG& diff, int& length) {
    const ULONG b = bits_;
    const int k = std::countl_one(b);
    if (k > kMaxCategory) return false;
    const int n = 2 * k + 1;
    diff = static_cast<ULONG>(tables[k][(b >> (32 - n)) & ((1u << k) - 1)]);
    length = n;
    Consume(n);
    return true;
  }

  // Decodes the next two codes at once when both are short, the buffer has fewer than 8 empty bits (its
  // usual state) and the bytes it may load stay below `guard`. The one top-up for both then leaves the
  // buffer as the two per-code top-ups would. Counting leading ones is the serial part of decoding; one
  // lookup for two codes halves it on the short codes that most frames are made of. False consumes nothing.
  bool DecodePair(LONGLONG guard, LONG* const* tables, ULONG& first, ULONG& second, int& length) {
    if (empty_ >= 8 || next_ + 2 > guard) return false;
    const CodePair pair = kCodePairs[bits_ >> (32 - kPairBits)];
    if (pair.first > kMaxCategory) return false;
    first = static_cast<ULONG>(tables[pair.first][pair.firstBits]);
    second = static_cast<ULONG>(tables[pair.second][pair.secondBits]);
    length = 2 * (pair.first + pair.second) + 2;
    Consume(length);
    return true;
  }

  // True when fewer than 8 bits are empty: the buffer holds the stream's next 32 - (position mod 8) bits and
  // the fast reader may take over at BitPosition().
  bool FastReady() const { return empty_ < 8; }
  // Stream bit position of the next code: the buffer holds 32 - empty bits loaded up to `next_`.
  LONGLONG BitPosition() const { return 8 * next_ - 32 + empty_; }
  // Takes over from the fast reader at `bitPos`: the state this reader would have reached there decoding the
  // same codes of at most 16 bits each, with fewer than 8 bits empty.
  void SyncTo(LONGLONG bitPos) {
    const LONGLONG at = bitPos >> 3;
    ULONG b = 0;
    for (int i = 0; i < 4; ++i) b = (b << 8) | Byte(at + i);
    empty_ = static_cast<int>(bitPos & 7);
    bits_ = b << empty_;
    next_ = at + 4;
  }

  // Offset of the last byte loaded, and the count of bytes up to it.
  LONGLONG LastLoaded() const { return next_ - 1; }
  LONGLONG Loaded() const { return next_; }
  LONGLONG FrameBytes() const { return end_; }
  // True when the bits consumed so far reach beyond the end of the frame.
  bool PastEnd() const { return next_ > end_ && (next_ - end_) * 8 > 32 - empty_; }

 private:
  UCHAR Byte(LONGLONG at) const { return at < end_ ? frame_[at] : 0; }

  void Consume(int n) {
    ULONG b = bits_ << n;
    int e = empty_ + n;
    if (e >= 8) {
      ULONGLONG b0, b1;
      if (next_ + 2 <= end_) [[likely]] {
        b0 = frame_[next_];
        b1 = frame_[next_ + 1];
      } else {
        b0 = Byte(next_);
        b1 = Byte(next_ + 1);
      }
      if (e >= 16) {
        // Bits placed above bit 31 fall off the buffer.
        b |= static_cast<ULONG>(b0 << (e - 8)) | static_cast<ULONG>(b1 << (e - 16));
        next_ += 2;
        e -= 16;
      } else {
        b |= static_cast<ULONG>(b0 << (e - 8));
        next_ += 1;
        e -= 8;
      }
    }
    bits_ = b;
    empty_ = e;
  }

  const UCHAR* frame_;
  LONGLONG end_;       // readable bytes of the frame
  LONGLONG next_ = 0;  // offset of the next byte to load
  ULONG bits_ = 0;
  int empty_ = 0;
};

}  // namespace tessel
