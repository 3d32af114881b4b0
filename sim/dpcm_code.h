// Shared pieces of the Tessel and QXLite encoders: the difference codes and the choice of a code that keeps
// the decoder's reconstruction close to the scene (sim/dpcm_stream.h writes them).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/kernel/types.h"

namespace sim {

// One difference code: `length` bits (k one-bits, a zero, k extra bits) and the step multiple it adds.
struct DpcmCode {
  ULONG bits = 0;
  int length = 1;
  LONG level = 0;  // the decoder adds level x step to its predictor
};

// The code for `level` (-255 .. 255).
DpcmCode CodeForLevel(LONG level);

// Chooses the code of at most `maxLength` bits whose reconstruction (pred + level x step, low 8 bits) is
// nearest to `target`; ties go to the shorter code. `pred` is the decoder's predictor; the level may wrap
// through 0/255 when that lands nearer. With step 0 every code adds nothing and level 0 is chosen.
DpcmCode ChooseCode(UCHAR target, ULONG pred, LONG step, int maxLength);

// ChooseCode answered from tables. A choice depends on the target, the predictor's low byte, the step and the
// longest category the allowed length admits (at most 8), so one 256 x 256 table per step and category holds
// every answer ChooseCode gives. A table is built by ChooseCode itself the first time it is needed and kept
// for the process; tables are shared by every thread.
class DpcmCodeTables {
 public:
  // The tables of a step of at least 1.
  static const DpcmCodeTables& ForStep(LONG step);

  DpcmCode Choose(UCHAR target, ULONG pred, int maxLength) const {
    // A length that admits no code at all is left to ChooseCode.
    if (maxLength < 1) return ChooseCode(target, pred, m_step, maxLength);
    const int category = (maxLength - 1) / 2 < kCategories - 1 ? (maxLength - 1) / 2 : kCategories - 1;
    const std::uint32_t entry = Table(category)[(static_cast<ULONG>(target) << 8) | (pred & 0xFF)];
    DpcmCode code;
    code.bits = entry & kBitsMask;
    code.length = static_cast<int>((entry >> kLengthShift) & kLengthMask);
    code.level = static_cast<LONG>(entry >> kLevelShift) - kLevelBias;
    return code;
  }

 private:
  static constexpr int kCategories = 9;  // 0..8; a category of 8 admits every level
  static constexpr std::uint32_t kBitsMask = (1u << 17) - 1;
  static constexpr int kLengthShift = 17;
  static constexpr std::uint32_t kLengthMask = 31;
  static constexpr int kLevelShift = 22;
  static constexpr LONG kLevelBias = 255;

  explicit DpcmCodeTables(LONG step) : m_step(step) {}
  const std::uint32_t* Table(int category) const {
    const std::uint32_t* table = m_tables[category].load(std::memory_order_acquire);
    return table ? table : Build(category);
  }
  const std::uint32_t* Build(int category) const;

  const LONG m_step;
  // Built once under the tables' lock and published with a release store, so a reader that sees the pointer
  // sees the whole table.
  mutable std::atomic<const std::uint32_t*> m_tables[kCategories] = {};
  mutable std::vector<std::uint32_t> m_storage[kCategories];
};

}  // namespace sim
