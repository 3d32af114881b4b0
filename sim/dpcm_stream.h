// The per-pixel core shared by the Tessel and QXLite encoders: a code chosen from one table read that also
// gives the decoder's next predictor, bits gathered in a 64-bit word and stored a word at a time, and the
// decoder-fill model kept exactly but only worked out step by step around the longest codes.
#pragma once

#include <cstdint>

#include "platform/kernel/types.h"
#include "sim/dpcm_code.h"
#include "sim/encoder_scratch.h"

namespace sim {

// Every code ChooseCode gives for a step when any length is allowed, one word per (target, predictor low
// byte): the code's bits, its length and what the decoder adds to its predictor's low byte (level x step).
//
// Away from the ends of the byte range the choice depends only on target - predictor (mod 256), so most
// codes come from a 256-entry table by that difference, which stays in the first-level cache; a bit per
// (target, predictor) marks the pairs whose code differs from it, and those read the full 256 x 256 table.
class PackedCodeTable {
 public:
  // An entry: the code's length in bits 5..0, the predictor's delta in bits 13..6, the code in bits 30..14.
  static constexpr std::uint32_t kLengthMask = 63;
  static constexpr int kDeltaShift = 6;
  static constexpr int kCodeShift = 14;
  // Set in the codes of 17 bits (category 8), the only ones a decoder buffer holding 16 bits cannot take;
  // every entry of Trap() has it.
  static constexpr std::uint32_t kLongCode = 16;

  // The table of a step (0 gives level 0 everywhere); built on first use, kept for the process.
  static const PackedCodeTable& ForStep(LONG step);

  const std::uint32_t* ByDifference() const { return m_byDifference; }
  const std::uint32_t* Trap() const { return m_trap; }
  // Whether some predictor gives `target` a code other than the one by difference.
  bool MayBeIrregular(UCHAR target) const { return m_targetIrregular[target] != 0; }
  bool Irregular(UCHAR target, UCHAR pred) const {
    return ((m_irregular[(ULONG{target} << 2) | (pred >> 6)] >> (pred & 63)) & 1) != 0;
  }
  std::uint32_t Full(UCHAR target, UCHAR pred) const { return m_entries[(ULONG{target} << 8) | pred]; }
  const DpcmCodeTables& Codes() const { return m_codes; }
  LONG Step() const { return m_step; }

 private:
  explicit PackedCodeTable(LONG step);

  LONG m_step;
  const DpcmCodeTables& m_codes;
  std::uint32_t m_byDifference[256];
  std::uint32_t m_trap[256];
  UCHAR m_targetIrregular[256];
  std::uint64_t m_irregular[256 * 4];
  std::uint32_t m_entries[256 * 256];
};

// Writes DPCM codes most significant bit first into a buffer the caller sized for them (at most 17 bits a
// code, plus 16 bytes: whole words are stored past the last byte), modelling the decoder's 32-bit buffer so
// that no code is longer than the bits the buffer holds when the decoder reads it.
//
// The decoder's buffer starts with 32 bits (4 bytes loaded); after each code of `length` bits it holds
// held - length, and then loads 2 bytes when 16 or fewer remain, else 1 byte when 24 or fewer remain. A code
// may be at most `held` bits long. So the decoder holds `held` bits (16..32), has loaded `loaded` bytes, and
// held = 32 + 8 x (loaded - 4) - bits written, so the deficit d = 32 - held settles everything. While
// d < 8 every code up to 15 bits leaves d = (d + length) mod 8, so d follows from the bit count alone and a
// code costs one table read, a shift and an or. A 17-bit code can push d to 8 or beyond (held 24 or less,
// where a 17-bit code may no longer fit at held 16); from there codes go through the exact model one by one
// until d is below 8 again.
//
// Codes are written through a Run: a local copy of the writer's state for a stretch of codes, which the
// compiler keeps in registers; the writer takes the state back when the Run ends.
class DpcmStreamWriter {
 public:
  DpcmStreamWriter(const PackedCodeTable& table, UCHAR* out) : m_table(table), m_state{}, m_exactHeld(32) {
    m_state.start = m_state.out = out;
  }

  // Starts a new stream for a freshly filled decoder (a Tessel segment) at `out`.
  void Restart(UCHAR* out);
  // Pads the last byte with zero bits; returns the end of the bytes written.
  UCHAR* Flush();
  ULONGLONG BitCount() const { return m_state.BitCount(); }
  ULONGLONG BytesLoaded() const { return m_state.BytesLoaded(m_exactHeld); }

 private:
  struct State {
    std::uint64_t acc;    // the latest bits, the last `pending` of them not stored yet
    int pending;          // bits not stored yet: 0..7 after Drain, at most 7 + 3 x 17 before it
    UCHAR* start;         // where the stream began
    UCHAR* out;           // where the next whole byte goes
    std::uint32_t exact;  // non-zero while d >= 8: codes go through the exact model
    ULONGLONG anchor;     // while `exact` is clear, d = (bits written - anchor) mod 8

    ULONGLONG BitCount() const {
      return static_cast<ULONGLONG>(out - start) * 8 + static_cast<ULONGLONG>(pending);
    }
    int Deficit(int exactHeld) const {
      return exact != 0 ? 32 - exactHeld : static_cast<int>((BitCount() - anchor) & 7);
    }
    ULONGLONG BytesLoaded(int exactHeld) const {
      return 4 + (BitCount() - static_cast<ULONGLONG>(Deficit(exactHeld))) / 8;
    }
    void Put(std::uint32_t bits, int length) {
      acc = (acc << length) | bits;
      pending += length;
    }
    // Stores the whole bytes among the pending bits with one 8-byte store (the bytes after them are
    // rewritten later), so no branch depends on the code lengths.
    void Drain() {
      const std::uint64_t word = __builtin_bswap64((acc << (63 - pending)) << 1);
      __builtin_memcpy(out, &word, sizeof word);
      out += pending >> 3;
      pending &= 7;
    }
  };

 public:
  class Run {
   public:
    explicit Run(DpcmStreamWriter& writer)
        : m_writer(writer), m_table(writer.m_table), m_state(writer.m_state), m_codes(Codes()) {}
    ~Run() { m_writer.m_state = m_state; }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Codes `target` against the decoder's predictor low byte; returns the predictor's next low byte. At most
    // three codes between two Drain calls.
    UCHAR Code(UCHAR target, UCHAR pred) {
      std::uint32_t entry = m_codes[static_cast<UCHAR>(target - pred)];
      if (m_table.MayBeIrregular(target)) [[unlikely]]
        entry = RegularOrFull(entry, target, pred);
      if (entry & PackedCodeTable::kLongCode) [[unlikely]] {
        m_writer.m_state = m_state;
        const UCHAR next = m_writer.CodeExactly(target, pred);
        m_state = m_writer.m_state;
        m_codes = Codes();
        return next;
      }
      m_state.Put(entry >> PackedCodeTable::kCodeShift,
                  static_cast<int>(entry & PackedCodeTable::kLengthMask));
      return static_cast<UCHAR>(pred + (entry >> PackedCodeTable::kDeltaShift));
    }
    void Drain() { m_state.Drain(); }
    ULONGLONG BitCount() const { return m_state.BitCount(); }
    ULONGLONG BytesLoaded() const { return m_state.BytesLoaded(m_writer.m_exactHeld); }

   private:
    // While the exact model runs every entry traps into it.
    const std::uint32_t* Codes() const {
      return m_state.exact != 0 ? m_table.Trap() : m_table.ByDifference();
    }
    std::uint32_t RegularOrFull(std::uint32_t entry, UCHAR target, UCHAR pred) const {
      return m_state.exact == 0 && m_table.Irregular(target, pred) ? m_table.Full(target, pred) : entry;
    }

    DpcmStreamWriter& m_writer;
    const PackedCodeTable& m_table;
    State m_state;
    const std::uint32_t* m_codes;
  };

 private:
  UCHAR CodeExactly(UCHAR target, UCHAR pred);

  const PackedCodeTable& m_table;
  State m_state;
  int m_exactHeld;  // the decoder's held bits while m_state.exact is set
};

}  // namespace sim
