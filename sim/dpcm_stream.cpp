// The table-driven DPCM code writer shared by the Tessel and QXLite encoders.
#include "sim/dpcm_stream.h"

#include <memory>

#include "sim/per_step.h"

namespace sim {

PackedCodeTable::PackedCodeTable(LONG step)
    : m_step(step),
      m_codes(DpcmCodeTables::ForStep(step)),
      m_byDifference{},
      m_targetIrregular{},
      m_irregular{} {
  constexpr int kAnyLength = 17;  // the longest code: every level allowed
  for (ULONG target = 0; target < 256; ++target)
    for (ULONG pred = 0; pred < 256; ++pred) {
      const DpcmCode code = m_codes.Choose(static_cast<UCHAR>(target), pred, kAnyLength);
      const ULONG delta = static_cast<ULONG>(code.level * step) & 0xFF;
      m_entries[(target << 8) | pred] =
          (code.bits << kCodeShift) | (delta << kDeltaShift) | static_cast<std::uint32_t>(code.length);
    }
  // The codes by difference as a predictor in the middle of the range sees them.
  constexpr ULONG kMiddle = 128;
  for (ULONG difference = 0; difference < 256; ++difference) {
    m_byDifference[difference] = m_entries[(((kMiddle + difference) & 0xFF) << 8) | kMiddle];
    m_trap[difference] = kLongCode;
  }
  for (ULONG target = 0; target < 256; ++target)
    for (ULONG pred = 0; pred < 256; ++pred) {
      if (m_entries[(target << 8) | pred] == m_byDifference[(target - pred) & 0xFF]) continue;
      m_targetIrregular[target] = 1;
      m_irregular[(target << 2) | (pred >> 6)] |= std::uint64_t{1} << (pred & 63);
    }
}

const PackedCodeTable& PackedCodeTable::ForStep(LONG step) {
  return OncePerStep<PackedCodeTable>(
      step, [](LONG each) { return std::unique_ptr<PackedCodeTable>(new PackedCodeTable(each)); });
}

void DpcmStreamWriter::Restart(UCHAR* out) {
  m_state = State{};
  m_state.start = m_state.out = out;
  m_exactHeld = 32;
}

UCHAR* DpcmStreamWriter::Flush() {
  State& s = m_state;
  s.Drain();
  if (s.pending > 0) *s.out++ = static_cast<UCHAR>(s.acc << (8 - s.pending));
  s.pending = 0;
  s.acc = 0;
  return s.out;
}

// One code through the exact model of the decoder's buffer, held bits and all.
UCHAR DpcmStreamWriter::CodeExactly(UCHAR target, UCHAR pred) {
  State& s = m_state;
  int held = 32 - s.Deficit(m_exactHeld);
  const DpcmCode code = m_table.Codes().Choose(target, pred, held);
  held -= code.length;
  if (held <= 16)
    held += 16;
  else if (held <= 24)
    held += 8;
  s.Put(code.bits, code.length);
  if (held > 24) {
    s.exact = 0;
    s.anchor = (s.BitCount() - static_cast<ULONGLONG>(32 - held)) & 7;
  } else {
    s.exact = 1;
    m_exactHeld = held;
  }
  return static_cast<UCHAR>(pred + static_cast<ULONG>(code.level * m_table.Step()));
}

}  // namespace sim
